// What each call of a client reports as its own outcome: its result and its failure text,
// whatever else runs on the same client, before or beside it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "faketarget.h"
#include "gnmiclient.h"
#include "textdump.h"

using kestravo::gNMIClient;
using kestravo::testsupport::CallScript;
using kestravo::testsupport::FakeTarget;
using kestravo::testsupport::SubscribeScript;

namespace {

gnmi::CapabilityResponse JsonIetf()
{
    gnmi::CapabilityResponse answer;
    answer.add_supported_encodings(gnmi::JSON_IETF);
    return answer;
}

gnmi::SubscribeResponse Counter(int64_t value)
{
    gnmi::SubscribeResponse response;
    gnmi::Update *update = response.mutable_update()->add_update();
    update->mutable_path()->add_elem()->set_name("counter");
    update->mutable_val()->set_int_val(value);
    return response;
}

std::unique_ptr<gNMIClient> ConnectedClient(const FakeTarget &target)
{
    auto client = std::make_unique<gNMIClient>("127.0.0.1", target.Port(), 0, "", "", "", "", "");
    EXPECT_TRUE(client->Connect());
    return client;
}

// The request calls of the client, each reporting whether it succeeded.
struct RequestCall
{
    const char *name;
    const char *method; // as the target records it
    std::function<bool(gNMIClient &)> run;
};

const std::vector<RequestCall> &RequestCalls()
{
    static const std::vector<RequestCall> calls = {
        { "Get", "Get", [](gNMIClient &c) { return !c.Get("ALL", "interfaces", false).empty(); } },
        { "raw Get", "Get",
            [](gNMIClient &c) { return !c.Get("ALL", "interfaces", true).empty(); } },
        { "Set", "Set", [](gNMIClient &c) { return c.Set("UPDATE", "system/config", "\"a\":1"); } },
    };
    return calls;
}

// A stream that starts, delivers and ends with a failure races a failing Set on the same
// client, many times over. Each reads the text of its own outcome at once, as the request
// dialogs and the Subscribe dialog do: neither may find the other's text, nor an empty one.
TEST(RequestOutcomeTest, AStreamAndAFailingSetEachReportTheirOwnText)
{
    FakeTarget target;
    target.SetCapabilities(JsonIetf());
    auto client = ConnectedClient(target);
    client->Capabilities(); // chosen now: no Capabilities call runs in front of the race

    std::mt19937 random(1412);
    constexpr int iterations = 200;
    int setFailures = 0;
    int streamFailures = 0;
    for (int i = 0; i < iterations; ++i) {
        SubscribeScript stream;
        stream.responses = { Counter(i) };
        stream.streamResponse = Counter(i + 1);
        stream.interval = std::chrono::microseconds(random() % 300);
        stream.streamCount = 1 + random() % 3;
        stream.endStatus = grpc::Status(grpc::StatusCode::UNAVAILABLE, "stream lost");
        target.SetSubscribe(stream);
        target.SetScript("Set",
            CallScript { grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "set refused"),
                std::chrono::milliseconds(random() % 3) });

        const auto setDelay = std::chrono::microseconds(random() % 500);
        std::atomic<bool> go = false;
        std::string streamText = "unread";
        std::string setText = "unread";
        bool setResult = true;
        std::thread streamThread([&] {
            while (!go) {
                std::this_thread::yield();
            }
            client->Subscribe(
                "STREAM", "counter", "SAMPLE", 1,
                [](gNMIClient *, gnmi::SubscribeResponse, bool) {}, nullptr, "");
            streamText = client->StreamErrorText();
        });
        std::thread setThread([&] {
            while (!go) {
                std::this_thread::yield();
            }
            std::this_thread::sleep_for(setDelay);
            setResult = client->Set("UPDATE", "system/config", "\"mtu\":1500");
            setText = client->LastErrorText();
        });
        go = true;
        streamThread.join();
        setThread.join();

        EXPECT_FALSE(setResult) << "iteration " << i;
        setFailures += setText == "set refused" ? 0 : 1;
        streamFailures += streamText == "stream lost" ? 0 : 1;
        if (setText != "set refused" || streamText != "stream lost") {
            ADD_FAILURE() << "iteration " << i << ": Set read \"" << setText
                          << "\", the stream read \"" << streamText << "\"";
        }
    }
    EXPECT_EQ(setFailures, 0);
    EXPECT_EQ(streamFailures, 0);
}

// A Set or Get that succeeds while a stream of the same client fails reads an empty text.
TEST(RequestOutcomeTest, AStreamEndingBesideASucceedingCallLeavesItsTextEmpty)
{
    FakeTarget target;
    target.SetCapabilities(JsonIetf());
    auto client = ConnectedClient(target);
    client->Capabilities();
    target.SetScript("Set", CallScript { grpc::Status::OK, {}, true });
    SubscribeScript stream;
    stream.failBeforeFirst = true;
    stream.endStatus = grpc::Status(grpc::StatusCode::UNAVAILABLE, "stream lost");
    target.SetSubscribe(stream);

    bool setResult = false;
    std::thread setThread([&] { setResult = client->Set("DELETE", "system/config", ""); });
    ASSERT_TRUE(target.WaitForHeld(1));
    // The stream starts and fails while the Set is in flight.
    client->Subscribe(
        "STREAM", "counter", "SAMPLE", 1, [](gNMIClient *, gnmi::SubscribeResponse, bool) {},
        nullptr, "");
    EXPECT_EQ(client->StreamErrorText(), "stream lost");
    EXPECT_EQ(client->LastErrorText(), "");
    target.Release();
    setThread.join();
    EXPECT_TRUE(setResult);
    EXPECT_EQ(client->LastErrorText(), "");
    EXPECT_EQ(client->StreamErrorText(), "stream lost");
}

// A cancel while the Capabilities call in front of a Get or a Set is still running ends the
// request cancelled, and the request itself never reaches the device.
TEST(RequestOutcomeTest, CancelDuringTheCapabilitiesInFrontEndsTheRequest)
{
    for (const RequestCall &call : RequestCalls()) {
        SCOPED_TRACE(call.name);
        FakeTarget target;
        target.SetCapabilities(JsonIetf());
        target.SetScript("Capabilities", CallScript { grpc::Status::OK, {}, true });
        auto client = ConnectedClient(target);
        ASSERT_EQ(client->encoding, -1);

        bool succeeded = true;
        std::thread caller([&] { succeeded = call.run(*client); });
        ASSERT_TRUE(target.WaitForHeld(1));
        client->CancelActiveCall();
        caller.join();

        EXPECT_FALSE(succeeded);
        EXPECT_FALSE(client->LastErrorText().empty());
        EXPECT_EQ(client->activeContext, nullptr);
        EXPECT_TRUE(target.Calls(call.method).empty()) << "nothing reaches the device";
        ASSERT_TRUE(target.WaitForEnded(0));
        EXPECT_TRUE(target.Calls()[0].cancelled);
    }
}

// Every call of a client that never connected fails with "Not connected", sends nothing and
// calls no callback.
TEST(RequestOutcomeTest, CallsOnANeverConnectedClientFailWithNotConnected)
{
    FakeTarget target;
    gNMIClient client("127.0.0.1", target.Port(), 0, "", "", "", "", "");

    const kestravo::CapabilitiesResult capabilities = client.Capabilities();
    EXPECT_TRUE(capabilities.encodings.empty());
    EXPECT_EQ(client.LastErrorText(), "Not connected") << "Capabilities";
    for (const RequestCall &call : RequestCalls()) {
        client.lastError.clear();
        EXPECT_FALSE(call.run(client)) << call.name;
        EXPECT_EQ(client.LastErrorText(), "Not connected") << call.name;
    }
    int callbacks = 0;
    client.Subscribe(
        "POLL", "counter", "SAMPLE", 1,
        [&](gNMIClient *, gnmi::SubscribeResponse, bool) { ++callbacks; },
        [&](const std::string &, const std::string &, bool) { ++callbacks; }, "out.txt");
    EXPECT_EQ(client.StreamErrorText(), "Not connected") << "Subscribe";
    EXPECT_EQ(callbacks, 0);
    EXPECT_FALSE(client.streamActive);
    EXPECT_FALSE(client.WritePoll());
    EXPECT_EQ(client.encoding, -1);
    EXPECT_TRUE(target.Calls().empty());
}

// Restores protobuf's own printer when a test that replaced it ends.
struct FailingTextDump
{
    FailingTextDump()
    {
        kestravo::SetTextDumpPrinter(
            [](const google::protobuf::Message &, std::string &) { return false; });
    }
    ~FailingTextDump() { kestravo::SetTextDumpPrinter(nullptr); }
};

// A raw Get whose answer cannot be printed returns nothing and says why; a stream's response
// that cannot be printed is not written, and its response callback still gets it.
TEST(RequestOutcomeTest, AnAnswerThatCannotBePrintedIsReported)
{
    FakeTarget target;
    target.SetCapabilities(JsonIetf());
    gnmi::GetResponse answer;
    answer.add_notification()->add_update()->mutable_path()->add_elem()->set_name("a");
    target.SetGetResponse(answer);
    SubscribeScript stream;
    stream.responses = { Counter(1) };
    target.SetSubscribe(stream);
    auto client = ConnectedClient(target);

    const FailingTextDump failing;
    EXPECT_TRUE(client->Get("ALL", "a", true).empty());
    EXPECT_EQ(client->LastErrorText(), "The answer could not be printed as text.");
    // The update texts do not depend on the printer.
    EXPECT_EQ(client->Get("ALL", "a", false).size(), 1u);
    EXPECT_EQ(client->LastErrorText(), "");

    int texts = 0;
    int responses = 0;
    client->Subscribe(
        "ONCE", "counter", "SAMPLE", 1,
        [&](gNMIClient *, gnmi::SubscribeResponse, bool) { ++responses; },
        [&](const std::string &, const std::string &, bool) { ++texts; }, "out.txt");
    EXPECT_EQ(texts, 0);
    EXPECT_EQ(responses, 2); // the value and the sync response
    EXPECT_EQ(client->StreamErrorText(), "");
}

// An answer that is not a valid message (here a string field holding invalid UTF-8, which
// the target sends as it is) fails its call with a text that says so, for each of the unary
// calls; the next valid answer succeeds and clears it.
TEST(RequestOutcomeTest, AnAnswerThatCannotBeParsedSaysSo)
{
    const std::string invalid = "dev\xff\xfe";
    struct Case
    {
        const char *name;
        std::function<void(FakeTarget &, bool valid)> answer;
        std::function<bool(gNMIClient &)> run;
        const char *text;
    };
    const Case cases[] = {
        { "Capabilities",
            [&](FakeTarget &target, bool valid) {
                gnmi::CapabilityResponse answer = JsonIetf();
                answer.add_supported_models()->set_name(valid ? "m" : invalid);
                target.SetCapabilities(answer);
            },
            [](gNMIClient &c) { return !c.Capabilities().models.empty(); },
            kestravo::UnparsableCapabilitiesAnswerText },
        { "Get",
            [&](FakeTarget &target, bool valid) {
                gnmi::GetResponse answer;
                gnmi::Update *update = answer.add_notification()->add_update();
                update->mutable_path()->add_elem()->set_name("hostname");
                update->mutable_val()->set_string_val(valid ? "dev01" : invalid);
                target.SetGetResponse(answer);
            },
            [](gNMIClient &c) { return !c.Get("ALL", "hostname", false).empty(); },
            kestravo::UnparsableGetAnswerText },
        { "Set",
            [&](FakeTarget &target, bool valid) {
                gnmi::SetResponse answer;
                gnmi::UpdateResult *result = answer.add_response();
                result->mutable_path()->add_elem()->set_name(valid ? "hostname" : invalid);
                result->set_op(gnmi::UpdateResult::UPDATE);
                target.SetSetResponse(answer);
            },
            [](gNMIClient &c) { return c.Set("UPDATE", "system/config", "\"hostname\":\"a\""); },
            kestravo::UnparsableSetAnswerText },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeTarget target;
        target.SetCapabilities(JsonIetf());
        auto client = ConnectedClient(target);
        client->Capabilities(); // chosen now: only the call of the case follows

        c.answer(target, false);
        EXPECT_FALSE(c.run(*client));
        EXPECT_EQ(client->LastErrorText(), c.text);
        EXPECT_EQ(client->encoding, gnmi::JSON_IETF) << "a failed call keeps the choice";

        c.answer(target, true);
        EXPECT_TRUE(c.run(*client));
        EXPECT_EQ(client->LastErrorText(), "");
    }
}

// Answers of a large device run to tens of MB: a 20 MB Get answer and a 20 MB stream
// response arrive whole.
TEST(RequestOutcomeTest, AnswersLargerThanTheLibrarysDefaultLimitArriveWhole)
{
    constexpr int updates = 20000;
    const std::string value(1000, 'x');
    gnmi::GetResponse answer;
    gnmi::Notification *notification = answer.add_notification();
    for (int i = 0; i < updates; ++i) {
        gnmi::Update *update = notification->add_update();
        update->mutable_path()->add_elem()->set_name("leaf");
        update->mutable_val()->set_string_val(value + std::to_string(i));
    }
    ASSERT_GT(answer.ByteSizeLong(), 20u * 1000 * 1000);
    FakeTarget target;
    target.SetCapabilities(JsonIetf());
    target.SetGetResponse(answer);
    gnmi::SubscribeResponse big;
    big.mutable_update()->add_update()->mutable_val()->set_string_val(
        std::string(20 * 1000 * 1000, 'y'));
    SubscribeScript stream;
    stream.responses = { big };
    stream.syncResponse = false;
    target.SetSubscribe(stream);
    auto client = ConnectedClient(target);

    const std::vector<std::string> texts = client->Get("ALL", "", false);
    EXPECT_EQ(client->LastErrorText(), "");
    ASSERT_EQ(texts.size(), static_cast<size_t>(updates));
    for (int i : { 0, updates / 2, updates - 1 }) {
        EXPECT_NE(texts[i].find(value + std::to_string(i)), std::string::npos) << i;
    }
    const std::vector<std::string> raw = client->Get("ALL", "", true);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_GT(raw.front().size(), 20u * 1000 * 1000);

    size_t delivered = 0;
    client->Subscribe(
        "ONCE", "", "SAMPLE", 1,
        [&](gNMIClient *, gnmi::SubscribeResponse response, bool) {
            delivered = response.update().update(0).val().string_val().size();
        },
        nullptr, "");
    EXPECT_EQ(client->StreamErrorText(), "");
    EXPECT_EQ(delivered, 20u * 1000 * 1000);
}

} // namespace
