#pragma once

#include <QObject>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

// Carries the work of subscription streams from their stream threads to the UI thread: one
// queue per receiving window (made on first use as a child of it), run in arrival order and
// drained in bounded batches, so that a fast stream never starves the UI thread of input and
// painting: after a batch that spent its budget, the input, timers and painting that wait run
// before the next batch. Because the streams of every session share the one queue, whatever a
// replaced stream queued has run before anything of the stream that follows it.
//
// The queue is bounded, in items and in bytes: while it is full a pushing stream thread waits
// until the UI thread has drained some of it. The stream then stops reading, so the RPC's flow
// control slows the device down to the pace at which the UI draws; nothing is dropped and
// memory stays at what the tree holds plus one full queue. The wait ends as soon as the feed
// is closed or the window is gone, so a cancel, a tab close or the program's exit is never held
// up by a full queue (the UI thread closes the feed before it joins the stream thread).
//
// Each stream pushes through a Feed of its own. Closing a feed (the subscription was cancelled)
// frees what it has queued and drops everything it pushes later. Once the window is gone,
// nothing queued runs.
//
//     std::shared_ptr<ResponseQueue::Feed> feed = ResponseQueue::Of(results)->OpenFeed();
//     // stream thread:
//     feed->Push([=] { /* UI thread, in order */ }, bytes);
class ResponseQueue : public QObject
{
    Q_OBJECT
public:
    // How long one drain may run before it yields to the event loop (at least one item runs).
    static constexpr int BatchBudgetMs = 8;
    // Default bounds of the queue. One item is always taken when the queue is empty, so an
    // item larger than the byte bound still passes, alone.
    static constexpr size_t DefaultItemCapacity = 1024;
    static constexpr size_t DefaultByteCapacity = size_t(16) << 20;

    class Feed
    {
    public:
        // Queues work for the UI thread, bytes being what it holds; waits while the queue is
        // full. False when the feed is closed or the window gone, before or during the wait
        // (the work is dropped). Safe from any thread; on the UI thread itself it never waits.
        bool Push(std::function<void()> work, size_t bytes = 0);
        // Frees this feed's queued work and drops later work; wakes a Push that waits. Safe
        // from any thread; work already running finishes.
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
    // Items queued and not yet run or dropped, and the bytes they hold.
    size_t Pending() const;
    size_t PendingBytes() const;
    // Pushes that are waiting for room.
    size_t WaitingProducers() const;
    // The bounds; a smaller bound takes effect at the next push.
    void SetCapacity(size_t items, size_t bytes);

    ~ResponseQueue() override;

private:
    explicit ResponseQueue(QObject *receiver);

    std::shared_ptr<Feed::Core> core;
};
