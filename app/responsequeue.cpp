/*
 * Moves work from stream threads to the UI thread through one Core shared by the queue and all its
 * feeds. Push appends an item under the lock and posts a drain only when none is outstanding, so
 * at most one drain callback is pending at a time. Drain takes items one by one, runs those whose
 * feed is still open, and posts itself again when its time budget runs out. Items of all feeds run
 * in the order they were pushed, and each item's open flag is read just before it would run.
 */
#include "responsequeue.h"

#include "uichannel.h"

#include <QElapsedTimer>

#include <deque>
#include <mutex>

using kestravo::platform::UiChannel;

struct ResponseQueue::Feed::Core : std::enable_shared_from_this<Core>
{
    struct Item
    {
        // The flag of the feed that pushed the item, shared with that feed, so a later Close drops
        // the item here.
        std::shared_ptr<std::atomic<bool>> open;
        std::function<void()> work;
    };

    void Push(const std::shared_ptr<std::atomic<bool>> &feedOpen, std::function<void()> work)
    {
        {
            std::lock_guard guard(lock);
            items.push_back({ feedOpen, std::move(work) });
            // The drain already posted takes items until it finds the queue empty under this lock,
            // so it will reach this item.
            if (drainPosted)
                return;
            drainPosted = true;
        }
        PostDrain();
    }

    void PostDrain()
    {
        // The callback holds the Core only weakly, so a drain delivered after the Core is gone
        // does nothing.
        std::weak_ptr<Core> weak = weak_from_this();
        if (!channel->Post([weak] {
                if (std::shared_ptr<Core> self = weak.lock())
                    self->Drain();
            })) {
            // The window is gone: nothing will run, so nothing is kept.
            std::lock_guard guard(lock);
            items.clear();
            drainPosted = false;
        }
    }

    // UI thread. Runs items until the queue is empty or the budget is spent; what is left
    // waits for the next turn of the event loop.
    void Drain()
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            Item item;
            {
                std::lock_guard guard(lock);
                if (items.empty()) {
                    drainPosted = false;
                    return;
                }
                item = std::move(items.front());
                items.pop_front();
            }
            // Run outside the lock, so work that pushes again does not deadlock on the
            // non-recursive mutex; a closed feed's item is dropped unrun.
            if (item.open->load())
                item.work();
            // Checked after the item, so each drain runs at least one item even when that item
            // alone exceeds BatchBudgetMs.
            if (clock.elapsed() >= BatchBudgetMs)
                break;
        }
        {
            std::lock_guard guard(lock);
            // Items pushed while the last ones ran saw drainPosted still true and posted nothing;
            // the repost below picks them up.
            if (items.empty()) {
                drainPosted = false;
                return;
            }
        }
        PostDrain();
    }

    size_t Pending() const
    {
        std::lock_guard guard(lock);
        return items.size();
    }

    std::shared_ptr<UiChannel> channel;
    mutable std::mutex lock;
    std::deque<Item> items;
    bool drainPosted = false;
};

bool ResponseQueue::Feed::Push(std::function<void()> work)
{
    // A closed feed refuses work at once; a feed closed after this check still drops the item when
    // it comes to run.
    if (!open->load())
        return false;
    core->Push(open, std::move(work));
    return true;
}

void ResponseQueue::Feed::Close()
{
    open->store(false);
}

ResponseQueue *ResponseQueue::Of(QObject *receiver)
{
    if (ResponseQueue *queue
        = receiver->findChild<ResponseQueue *>(QString(), Qt::FindDirectChildrenOnly))
        return queue;
    return new ResponseQueue(receiver);
}

ResponseQueue::ResponseQueue(QObject *receiver)
    : QObject(receiver)
    , core(std::make_shared<Feed::Core>())
{
    core->channel = UiChannel::Create(this);
}

ResponseQueue::~ResponseQueue()
{
    // The channel is closed before the items left queued are dropped; feeds may still hold the
    // Core after this.
    core->channel->Close();
    std::lock_guard guard(core->lock);
    core->items.clear();
}

std::shared_ptr<ResponseQueue::Feed> ResponseQueue::OpenFeed()
{
    // Each feed shares the queue's Core but gets an open flag of its own, so closing one feed
    // leaves the others running.
    auto feed = std::make_shared<Feed>();
    feed->core = core;
    return feed;
}

size_t ResponseQueue::Pending() const
{
    return core->Pending();
}
