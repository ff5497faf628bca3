#include "responsequeue.h"

#include "waitwithoutdraining.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(ResponseQueueTest, RunsWorkOfEveryFeedOnTheUiThreadInArrivalOrder)
{
    QObject receiver;
    ResponseQueue *queue = ResponseQueue::Of(&receiver);
    EXPECT_EQ(ResponseQueue::Of(&receiver), queue);
    auto first = queue->OpenFeed();
    auto second = queue->OpenFeed();
    std::vector<int> ran;
    bool onUiThread = true;
    const std::thread::id ui = std::this_thread::get_id();
    std::thread stream([&] {
        for (int i = 0; i < 1000; ++i) {
            (i % 2 ? second : first)->Push([&, i] {
                onUiThread = onUiThread && std::this_thread::get_id() == ui;
                ran.push_back(i);
            });
        }
    });
    stream.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 1000; }, 5000));
    EXPECT_TRUE(onUiThread);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(ran[size_t(i)], i);
}

TEST(ResponseQueueTest, AClosedFeedDropsWhatItQueuedAndLaterWork)
{
    QObject receiver;
    ResponseQueue *queue = ResponseQueue::Of(&receiver);
    auto cancelled = queue->OpenFeed();
    auto live = queue->OpenFeed();
    std::vector<int> ran;
    cancelled->Push([&] { ran.push_back(1); });
    live->Push([&] { ran.push_back(2); });
    cancelled->Close();
    EXPECT_FALSE(cancelled->Push([&] { ran.push_back(3); }));
    live->Push([&] { ran.push_back(4); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->Pending() == 0; }, 5000));
    EXPECT_EQ(ran, std::vector<int>({ 2, 4 }));
}

TEST(ResponseQueueTest, ADrainYieldsToTheEventLoopOnceItsBudgetIsSpent)
{
    QObject receiver;
    ResponseQueue *queue = ResponseQueue::Of(&receiver);
    auto feed = queue->OpenFeed();
    int ran = 0;
    for (int i = 0; i < 5; ++i) {
        feed->Push([&] {
            QElapsedTimer busy;
            busy.start();
            while (busy.elapsed() <= ResponseQueue::BatchBudgetMs) { }
            ++ran;
        });
    }
    // One pass of the event loop runs one batch, which here is a single slow item.
    QCoreApplication::sendPostedEvents(queue);
    EXPECT_GE(ran, 1);
    EXPECT_LT(ran, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran == 5; }, 5000));
}

// While a drain runs batch after batch, the timers that fall due (and so the window system's
// events and painting, which take the same turns) run between two batches, not every few
// batches.
TEST(ResponseQueueTest, DueTimersRunBetweenTwoBatches)
{
    QObject receiver;
    ResponseQueue *queue = ResponseQueue::Of(&receiver);
    auto feed = queue->OpenFeed();
    constexpr int Items = 8;
    int ran = 0;
    std::vector<int> ranAtTick;
    QEventLoop loop;
    for (int i = 0; i < Items; ++i) {
        // Each item spends a whole budget, so each batch is one item.
        feed->Push([&] {
            QElapsedTimer busy;
            busy.start();
            while (busy.elapsed() <= ResponseQueue::BatchBudgetMs) { }
            if (++ran == Items)
                loop.quit();
        });
    }
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { ranAtTick.push_back(ran); });
    tick.start(1);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(ran, Items);
    for (int batches = 1; batches < Items; ++batches) {
        EXPECT_NE(std::find(ranAtTick.begin(), ranAtTick.end(), batches), ranAtTick.end())
            << "no tick after batch " << batches;
    }
}

// A full queue holds the stream thread until the UI thread has drained part of it, whether
// the bound is reached in items or in bytes; nothing is lost and the order is kept.
TEST(ResponseQueueTest, AFullQueueHoldsTheProducerUntilTheUiThreadDrains)
{
    struct Case
    {
        const char *name;
        size_t itemCapacity;
        size_t byteCapacity;
        size_t itemBytes;
        size_t mostPending; // the most items the queue may hold
    };
    const std::vector<Case> cases = {
        { "items", 8, 1 << 20, 10, 8 },
        { "bytes", 1000, 1000, 100, 10 },
    };
    for (const Case &c : cases) {
        QObject receiver;
        ResponseQueue *queue = ResponseQueue::Of(&receiver);
        queue->SetCapacity(c.itemCapacity, c.byteCapacity);
        auto feed = queue->OpenFeed();
        constexpr int Total = 200;
        std::atomic<int> pushed = 0;
        std::vector<int> ran;
        size_t mostPending = 0;
        std::thread stream([&] {
            for (int i = 0; i < Total; ++i) {
                feed->Push([&, i] { ran.push_back(i); }, c.itemBytes);
                mostPending = std::max(mostPending, queue->Pending());
                ++pushed;
            }
        });
        // Without a drain the producer stops at the bound and waits.
        ASSERT_TRUE(WaitWithoutDraining([&] { return queue->WaitingProducers() == 1; })) << c.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(size_t(pushed.load()), c.mostPending) << c.name;
        EXPECT_EQ(queue->Pending(), c.mostPending) << c.name;
        EXPECT_EQ(queue->PendingBytes(), c.mostPending * c.itemBytes) << c.name;
        // The UI thread's drains let it go on until everything has run, in order.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == size_t(Total); }, 5000)) << c.name;
        stream.join();
        EXPECT_LE(mostPending, c.mostPending) << c.name;
        for (int i = 0; i < int(ran.size()); ++i)
            ASSERT_EQ(ran[size_t(i)], i) << c.name;
        EXPECT_EQ(queue->PendingBytes(), 0u) << c.name;
    }
}

// A producer that waits for room lets go at once when its feed is closed (a cancel) or the
// window is gone, and what it queued is freed without running.
TEST(ResponseQueueTest, AWaitingProducerLetsGoWhenItsFeedClosesOrTheWindowGoes)
{
    for (const bool closeFeed : { true, false }) {
        auto receiver = std::make_unique<QObject>();
        ResponseQueue *queue = ResponseQueue::Of(receiver.get());
        queue->SetCapacity(4, 1 << 20);
        auto feed = queue->OpenFeed();
        auto held = std::make_shared<int>(0);
        std::atomic<bool> ran = false;
        std::atomic<bool> refused = false;
        std::thread stream([&] {
            for (int i = 0; i < 100; ++i) {
                if (!feed->Push([&ran, held] { ran = true; })) {
                    refused = true;
                    return;
                }
            }
        });
        ASSERT_TRUE(WaitWithoutDraining([&] { return queue->WaitingProducers() == 1; }));
        EXPECT_EQ(queue->Pending(), 4u);
        if (closeFeed) {
            feed->Close();
            EXPECT_EQ(queue->Pending(), 0u);
        } else {
            receiver.reset();
        }
        EXPECT_TRUE(WaitWithoutDraining([&] { return refused.load(); }, 2000)) << closeFeed;
        stream.join();
        // The queued work and what it held are gone.
        EXPECT_EQ(held.use_count(), 1) << closeFeed;
        QCoreApplication::processEvents();
        EXPECT_FALSE(ran) << closeFeed;
    }
}

TEST(ResponseQueueTest, NothingRunsOnceTheReceiverIsGone)
{
    auto receiver = std::make_unique<QObject>();
    auto feed = ResponseQueue::Of(receiver.get())->OpenFeed();
    bool ran = false;
    feed->Push([&] { ran = true; });
    receiver.reset();
    feed->Push([&] { ran = true; });
    QCoreApplication::processEvents();
    QTest::qWait(10);
    EXPECT_FALSE(ran);
}

} // namespace
