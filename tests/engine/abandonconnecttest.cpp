/*
 * Checks that AbandonConnect ends a Connect that is stuck on an unanswering address. It also
 * checks that calling it first keeps Connect from ever creating a channel.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "faketarget.h"
#include "gnmiclient.h"

using kestravo::gNMIClient;

namespace {

TEST(AbandonConnectTest, EndsAWaitForADeviceThatNeverAnswers)
{
    // Nothing listens on port 1: the channel never becomes ready within its 600 s.
    gNMIClient client("127.0.0.1", 1, 600, "", "", "", "", "");
    std::future<bool> connected = std::async(std::launch::async, [&] { return client.Connect(); });
    // Still pending after 1.5 s shows that Connect is blocked, not failing fast.
    EXPECT_EQ(connected.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
    client.AbandonConnect();
    ASSERT_EQ(connected.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(connected.get());
}

TEST(AbandonConnectTest, AnAbandonedClientDoesNotStartToConnect)
{
    kestravo::testsupport::FakeTarget target;
    gNMIClient client("127.0.0.1", target.Port(), 20, "", "", "", "", "");
    client.AbandonConnect();
    EXPECT_FALSE(client.Connect());
    // No channel was created at all.
    EXPECT_EQ(client.channel, nullptr);
}

} // namespace
