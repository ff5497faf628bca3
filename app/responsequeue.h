#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

// Carries the work of subscription streams from their stream threads to the UI thread: one
// queue per receiving window (made on first use as a child of it), run in arrival order and
// drained in bounded batches, so that a fast stream never starves the UI thread of input and
// painting. Because the streams of every session share the one queue, whatever a replaced
// stream queued has run before anything of the stream that follows it.
//
// Each stream pushes through a Feed of its own; a stream thread keeps the feed and never waits
// for the UI thread. Closing a feed (the subscription was cancelled) drops what it has queued
// and everything it pushes later. Once the window is gone, nothing queued runs.
//
//     std::shared_ptr<ResponseQueue::Feed> feed = ResponseQueue::Of(results)->OpenFeed();
//     // stream thread:
//     feed->Push([=] { /* UI thread, in order */ });
class ResponseQueue : public QObject
{
    Q_OBJECT
public:
    // How long one drain may run before it yields to the event loop (at least one item runs).
    static constexpr int BatchBudgetMs = 8;

    class Feed
    {
    public:
        // Queues work for the UI thread; false when the feed is closed (the work is dropped).
        // Safe from any thread.
        bool Push(std::function<void()> work);
        // Drops this feed's queued and later work. Safe from any thread; work already running
        // finishes.
        void Close();
        bool isOpen() const { return open->load(); }

    private:
        friend class ResponseQueue;
        struct Core;
        std::shared_ptr<Core> core;
        std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(true);
    };

    // The queue of receiver, made as its child on first use. Call on the UI thread.
    static ResponseQueue *Of(QObject *receiver);

    std::shared_ptr<Feed> OpenFeed();
    // Items queued and not yet run or dropped.
    size_t Pending() const;

    ~ResponseQueue() override;

private:
    explicit ResponseQueue(QObject *receiver);

    std::shared_ptr<Feed::Core> core;
};
