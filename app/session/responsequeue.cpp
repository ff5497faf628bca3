#include "responsequeue.h"

#include "uichannel.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using kestravo::platform::UiChannel;

struct ResponseQueue::Feed::Core : std::enable_shared_from_this<Core>
{
    struct Item
    {
        std::shared_ptr<std::atomic<bool>> open;
        std::function<void()> work;
        size_t bytes = 0;
    };

    // Under lock. A full queue takes nothing more; an empty one always takes one item.
    bool isFull() const
    {
        return !items.empty() && (items.size() >= itemCapacity || bytes >= byteCapacity);
    }
    // Under lock. A waiting producer goes on only once a quarter of the queue has drained,
    // so that it is woken once per batch rather than once per item.
    bool hasRoomToResume() const
    {
        return items.empty()
            || (items.size() < itemCapacity - itemCapacity / 4
                && bytes < byteCapacity - byteCapacity / 4);
    }

    bool Push(
        const std::shared_ptr<std::atomic<bool>> &feedOpen, std::function<void()> work, size_t size)
    {
        {
            std::unique_lock guard(lock);
            if (isFull() && std::this_thread::get_id() != uiThread) {
                ++waiting;
                room.wait(guard, [&] { return gone || !feedOpen->load() || hasRoomToResume(); });
                --waiting;
            }
            if (gone || !feedOpen->load())
                return false;
            items.push_back({ feedOpen, std::move(work), size });
            bytes += size;
            if (drainPosted)
                return true;
            drainPosted = true;
        }
        PostDrain();
        return true;
    }

    // Under lock: the item leaves the queue.
    void Release(const Item &item)
    {
        bytes -= item.bytes;
        if (waiting > 0 && hasRoomToResume())
            room.notify_all();
    }

    void Drop(const std::shared_ptr<std::atomic<bool>> &feedOpen)
    {
        std::vector<Item> dropped;
        {
            std::lock_guard guard(lock);
            std::deque<Item> kept;
            for (Item &item : items) {
                if (item.open == feedOpen)
                    dropped.push_back(std::move(item));
                else
                    kept.push_back(std::move(item));
            }
            items.swap(kept);
            for (const Item &item : dropped)
                bytes -= item.bytes;
            // A producer of this feed waits for its feed as well as for room.
            room.notify_all();
        }
        // The work (and the responses it holds) is freed outside the lock.
    }

    void PostDrain()
    {
        std::weak_ptr<Core> weak = weak_from_this();
        if (!channel->Post([weak] {
                if (std::shared_ptr<Core> self = weak.lock())
                    self->Drain();
            })) {
            // The window is gone: nothing will run, so nothing is kept.
            Shut();
        }
    }

    // Nothing runs any more: what is queued is freed and every waiting producer lets go.
    void Shut()
    {
        std::deque<Item> dropped;
        {
            std::lock_guard guard(lock);
            gone = true;
            dropped.swap(items);
            bytes = 0;
            drainPosted = false;
            room.notify_all();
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
                Release(item);
            }
            if (item.open->load())
                item.work();
            if (clock.elapsed() >= BatchBudgetMs)
                break;
        }
        {
            std::lock_guard guard(lock);
            if (items.empty()) {
                drainPosted = false;
                return;
            }
        }
        // The rest goes on from a zero-time timer rather than a posted call: posted calls run
        // ahead of the window system's events and of due timers, so a drain that posted its
        // own continuation would hold those off for several batches in a row.
        if (resume)
            resume->start();
        else
            PostDrain();
    }

    std::shared_ptr<UiChannel> channel;
    std::thread::id uiThread;
    QTimer *resume = nullptr; // UI thread only; the queue's child, unset when the queue goes
    mutable std::mutex lock;
    std::condition_variable room;
    std::deque<Item> items;
    size_t bytes = 0;
    size_t itemCapacity = ResponseQueue::DefaultItemCapacity;
    size_t byteCapacity = ResponseQueue::DefaultByteCapacity;
    size_t waiting = 0;
    bool drainPosted = false;
    bool gone = false;
};

bool ResponseQueue::Feed::Push(std::function<void()> work, size_t bytes)
{
    if (!open->load())
        return false;
    return core->Push(open, std::move(work), bytes);
}

void ResponseQueue::Feed::Close()
{
    open->store(false);
    core->Drop(open);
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
    core->uiThread = std::this_thread::get_id();
    core->resume = new QTimer(this);
    core->resume->setSingleShot(true);
    core->resume->setInterval(0);
    std::weak_ptr<Feed::Core> weak = core;
    connect(core->resume, &QTimer::timeout, this, [weak] {
        if (std::shared_ptr<Feed::Core> self = weak.lock())
            self->Drain();
    });
}

ResponseQueue::~ResponseQueue()
{
    core->resume = nullptr;
    core->channel->Close();
    core->Shut();
}

std::shared_ptr<ResponseQueue::Feed> ResponseQueue::OpenFeed()
{
    auto feed = std::make_shared<Feed>();
    feed->core = core;
    return feed;
}

size_t ResponseQueue::Pending() const
{
    std::lock_guard guard(core->lock);
    return core->items.size();
}

size_t ResponseQueue::PendingBytes() const
{
    std::lock_guard guard(core->lock);
    return core->bytes;
}

size_t ResponseQueue::WaitingProducers() const
{
    std::lock_guard guard(core->lock);
    return core->waiting;
}

void ResponseQueue::SetCapacity(size_t items, size_t bytes)
{
    std::lock_guard guard(core->lock);
    core->itemCapacity = std::max<size_t>(items, 1);
    core->byteCapacity = std::max<size_t>(bytes, 1);
    core->room.notify_all();
}
