#include "resultsession.h"

#include "gnmiclient.h"
#include "responsequeue.h"
#include "siterecord.h"

#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A session whose client never dials: the stream bodies below wait for their feed to close,
// which every stop does first, so no call needs to be cancelled.
class ResultSessionTest : public ::testing::Test
{
protected:
    QObject receiver;
    ResponseQueue *queue = ResponseQueue::Of(&receiver);
    std::atomic<int> bodiesBegun = 0;
    std::atomic<int> bodiesEnded = 0;
    std::atomic<bool> bodyTimedOut = false;
    // Last, so that it ends (and joins) before what its bodies use.
    ResultSession session { 1, std::make_unique<SiteRecord>(),
        std::make_unique<kestravo::gNMIClient>("127.0.0.1", 9, 20, "", "", "", "", ""), nullptr };

    // Starts a body that runs until its feed is closed (or, should no stop ever close it,
    // for at most a few seconds, which fails the test); ended is set when it returns.
    bool Start(std::shared_ptr<ResponseQueue::Feed> feed, std::atomic<bool> *ended = nullptr)
    {
        return session.StartStreamThread(
            [this, feed, ended] {
                ++bodiesBegun;
                const auto deadline = Clock::now() + std::chrono::seconds(5);
                while (feed->isOpen() && !(bodyTimedOut = Clock::now() > deadline))
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                ++bodiesEnded;
                if (ended)
                    *ended = true;
            },
            feed);
    }
    bool Start() { return Start(queue->OpenFeed()); }
};

// Threads released together, so that their calls overlap as often as the machine lets them.
template <typename... Calls> void RunTogether(Calls... calls)
{
    std::atomic<bool> go = false;
    const auto held = [&go](auto call) {
        return std::thread([&go, call] {
            while (!go)
                std::this_thread::yield();
            call();
        });
    };
    std::thread threads[] = { held(calls)... };
    go = true;
    for (std::thread &thread : threads)
        thread.join();
}

TEST_F(ResultSessionTest, StopRacingStartLeavesNoThreadRunning)
{
    for (int round = 0; round < 300; ++round) {
        const std::shared_ptr<ResponseQueue::Feed> feed = queue->OpenFeed();
        std::atomic<bool> ended = false;
        bool started = false;
        bool stoppedWhileRunning = false;
        RunTogether([&] { started = Start(feed, &ended); },
            [&] {
                session.StopStreamThread();
                // A stop that came first leaves the stream to start after it; one that found
                // the stream (and closed its feed) has also joined its thread.
                stoppedWhileRunning = !feed->isOpen() && !ended;
            });
        ASSERT_TRUE(started);
        ASSERT_FALSE(stoppedWhileRunning) << round;
        session.StopStreamThread();
        ASSERT_FALSE(session.isStreamThreadRunning()) << round;
        ASSERT_EQ(bodiesEnded, bodiesBegun) << round;
    }
    EXPECT_FALSE(bodyTimedOut);
}

TEST_F(ResultSessionTest, EveryOneOfConcurrentStopsReturnsAfterTheThreadEnded)
{
    for (int round = 0; round < 300; ++round) {
        ASSERT_TRUE(Start());
        const int begunBefore = round + 1;
        std::atomic<int> endedTooSoon = 0;
        const auto stop = [&] {
            session.StopStreamThread();
            // The body may not have begun before the stop, but it has ended after it.
            if (bodiesEnded != begunBefore || bodiesBegun != begunBefore)
                ++endedTooSoon;
        };
        RunTogether(stop, stop);
        ASSERT_EQ(endedTooSoon, 0) << round;
        ASSERT_FALSE(session.isStreamThreadRunning()) << round;
    }
    EXPECT_FALSE(bodyTimedOut);
}

} // namespace
