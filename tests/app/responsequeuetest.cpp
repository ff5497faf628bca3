/*
 * Tests ResponseQueue. Of gives the queue for a receiver QObject, and the queue's feeds Push work
 * to run later on the UI thread. Work is pushed from another thread or from the test, and the test
 * then waits in the event loop with QTest::qWaitFor. The checks are: order by arrival across
 * feeds, dropping by Close, a batch that stops once BatchBudgetMs is spent, and nothing running
 * once the receiver is destroyed.
 */
#include "responsequeue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(ResponseQueueTest, RunsWorkOfEveryFeedOnTheUiThreadInArrivalOrder)
{
    QObject receiver;
    ResponseQueue *queue = ResponseQueue::Of(&receiver);
    // Of returns the same queue for the same receiver.
    EXPECT_EQ(ResponseQueue::Of(&receiver), queue);
    auto first = queue->OpenFeed();
    auto second = queue->OpenFeed();
    std::vector<int> ran;
    bool onUiThread = true;
    const std::thread::id ui = std::this_thread::get_id();
    std::thread stream([&] {
        for (int i = 0; i < 1000; ++i) {
            (i % 2 ? second : first)->Push([&, i] {
                // The pushes come from the stream thread, yet every item must run on the thread
                // that started the test.
                onUiThread = onUiThread && std::this_thread::get_id() == ui;
                // Even items go to the first feed and odd ones to the second, so 0..999 in order
                // means arrival order is kept across both feeds.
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
    // Push reports false once its feed is closed, and the work is never run.
    EXPECT_FALSE(cancelled->Push([&] { ran.push_back(3); }));
    live->Push([&] { ran.push_back(4); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->Pending() == 0; }, 5000));
    // Item 1 was queued before Close and is dropped anyway, while the live feed runs both of its
    // items.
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
            // Each item busy-waits just past the budget, so a batch runs one item and then yields.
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

TEST(ResponseQueueTest, NothingRunsOnceTheReceiverIsGone)
{
    auto receiver = std::make_unique<QObject>();
    auto feed = ResponseQueue::Of(receiver.get())->OpenFeed();
    bool ran = false;
    feed->Push([&] { ran = true; });
    // The receiver is destroyed while one item is still queued.
    receiver.reset();
    feed->Push([&] { ran = true; });
    QCoreApplication::processEvents();
    QTest::qWait(10);
    // Neither the item queued before the receiver died nor the one pushed after must run.
    EXPECT_FALSE(ran);
}

} // namespace
