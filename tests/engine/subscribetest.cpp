/*
 * Exercises gNMIClient::Subscribe against a scripted fake target: the SubscribeRequest it builds,
 * the Capabilities call that precedes it until an encoding is chosen, the order and flags of
 * deliveries for ONCE, POLL and STREAM, how an end status or an unparsable response becomes
 * StreamErrorText, and cancels from other threads. SubscribeFixture connects with credentials and
 * can run Subscribe on a thread of its own, since Subscribe returns only when the stream ends.
 * Receiver records each delivery under a lock, together with the client's flags at that moment.
 * TearDown cancels and joins, so no stream thread outlives its test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/text_format.h>

#include "faketarget.h"
#include "gnmiclient.h"

using kestravo::gNMIClient;
using kestravo::SubscribeResponseCallback;
using kestravo::SubscribeTextCallback;
using kestravo::testsupport::CallScript;
using kestravo::testsupport::FakeTarget;
using kestravo::testsupport::RecordedCall;
using kestravo::testsupport::SubscribeScript;

// Lets gtest print any case struct that has a name member by that name rather than its raw bytes;
// the requires clause keeps this overload away from types without one.
template <typename Case>
requires requires(Case c)
{
    c.name;
}
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// Names each parameterized instance after its case, so case names must be unique and valid
// identifiers, hence the CamelCase names in the tables.
template <typename Case> std::string CaseName(const testing::TestParamInfo<Case> &param)
{
    return param.param.name;
}

namespace {

// Waits for a condition that another thread makes true; false after the timeout.
bool WaitUntil(const std::function<bool()> &condition,
    std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    // Polls once a millisecond against a steady-clock deadline, so a wall-clock change can neither
    // stretch nor cut the wait.
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Adding the value to the timestamp gives each response built with a different value its own
// timestamp.
gnmi::SubscribeResponse Update(const std::string &leaf, int64_t value)
{
    gnmi::SubscribeResponse response;
    gnmi::Notification *notification = response.mutable_update();
    notification->set_timestamp(1700000000000000000 + value);
    gnmi::Update *update = notification->add_update();
    update->mutable_path()->add_elem()->set_name("system");
    update->mutable_path()->add_elem()->set_name(leaf);
    update->mutable_val()->set_int_val(value);
    return response;
}

// Offers JSON before JSON_IETF; the request test expects JSON_IETF in the list, so the choice is
// not just the first encoding offered.
gnmi::CapabilityResponse IetfCapabilities()
{
    gnmi::CapabilityResponse answer;
    answer.add_supported_encodings(gnmi::JSON);
    answer.add_supported_encodings(gnmi::JSON_IETF);
    answer.set_gnmi_version("0.10.0");
    return answer;
}

// What the response callback saw, one entry per call, with the client's flags at the time.
struct Delivery
{
    gnmi::SubscribeResponse response;
    bool first = false;
    bool streamActive = false;
    bool pollActive = false;
    // The client the callback received, compared with the fixture's client to show that Subscribe
    // passes itself.
    gNMIClient *client = nullptr;
};

class Receiver
{
public:
    // Appends under the lock because Subscribe calls this on the stream thread while the test
    // thread reads Count or Deliveries; the flags are read during the call, not after it. The
    // lambda captures this, so the Receiver must outlive every stream that uses it.
    SubscribeResponseCallback Callback()
    {
        return [this](gNMIClient *client, gnmi::SubscribeResponse response, bool first) {
            std::lock_guard guard(lock);
            deliveries.push_back(
                { std::move(response), first, client->streamActive, client->pollActive, client });
        };
    }
    size_t Count()
    {
        std::lock_guard guard(lock);
        return deliveries.size();
    }
    // True once at least count deliveries have arrived; false after WaitUntil's ten-second
    // default.
    bool WaitFor(size_t count)
    {
        return WaitUntil([&] { return Count() >= count; });
    }
    // Returns a copy taken under the lock, so a caller can inspect it while the stream keeps
    // delivering.
    std::vector<Delivery> Deliveries()
    {
        std::lock_guard guard(lock);
        return deliveries;
    }

private:
    std::mutex lock;
    std::vector<Delivery> deliveries;
};

class SubscribeFixture : public testing::Test
{
protected:
    // The admin and pw credentials are what the request test reads back as call metadata.
    void SetUp() override
    {
        target.SetCapabilities(IetfCapabilities());
        client = std::make_unique<gNMIClient>(
            "127.0.0.1", target.Port(), 0, "admin", "pw", "", "", "");
        ASSERT_TRUE(client->Connect());
    }
    // Cancelling before the join keeps a test that stopped midway, with a stream still open, from
    // blocking forever on the join.
    void TearDown() override
    {
        if (client) {
            client->CancelStream();
        }
        if (streamThread.joinable()) {
            streamThread.join();
        }
    }

    // Runs Subscribe on a stream thread of its own, as the application does.
    void StartSubscribe(const std::string &listMode, const std::string &path = "system",
        const std::string &subscriptionMode = "SAMPLE", uint32_t interval = 10)
    {
        // One stream thread at a time: a second start before WaitForReturn joined the first fails
        // here.
        ASSERT_FALSE(streamThread.joinable());
        returned = false;
        // The arguments are captured by value, since the caller's strings may be gone when the
        // thread runs.
        streamThread = std::thread([this, listMode, path, subscriptionMode, interval] {
            client->Subscribe(
                listMode, path, subscriptionMode, interval, receiver.Callback(), nullptr, "");
            returned = true;
        });
    }
    // Joins only once returned is seen, so a Subscribe that hangs fails the test instead of
    // blocking it; TearDown then cancels and joins.
    bool WaitForReturn()
    {
        bool done = WaitUntil([&] { return returned.load(); });
        if (done) {
            streamThread.join();
        }
        return done;
    }
    // The Subscribe call as the target saw it (the Capabilities call in front comes first).
    RecordedCall SubscribeCall(size_t n = 0)
    {
        // An out-of-range n gives an empty RecordedCall, so later checks fail instead of reading
        // past the list.
        std::vector<RecordedCall> calls = target.Calls("Subscribe");
        return n < calls.size() ? calls[n] : RecordedCall();
    }
    // Index of the nth Subscribe in the list of all calls, as WaitForEnded takes it. Example: for
    // Capabilities, Subscribe, Subscribe and n = 1, i = 1 tests 1 == 0 and leaves n at 0, then i =
    // 2 tests 0 == 0 and returns 2. With no such call it returns calls.size().
    size_t SubscribeIndex(size_t n = 0)
    {
        std::vector<RecordedCall> calls = target.Calls();
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].method == "Subscribe" && n-- == 0) {
                return i;
            }
        }
        return calls.size();
    }

    FakeTarget target;
    std::unique_ptr<gNMIClient> client;
    Receiver receiver;
    std::thread streamThread;
    // Atomic because the stream thread writes it while WaitUntil reads it on the test thread.
    std::atomic<bool> returned = false;
};

} // namespace

// --- The request ----------------------------------------------------------------------------

struct RequestCase
{
    const char *name;
    std::string listMode;
    std::string subscriptionMode;
    uint32_t interval;
    std::string path;
    gnmi::SubscriptionList::Mode expectedListMode;
    gnmi::SubscriptionMode expectedMode;
    // In nanoseconds, while the interval argument is in seconds: 10 becomes 10000000000.
    uint64_t expectedInterval;
    size_t expectedElements;
};

class SubscribeRequestTest : public SubscribeFixture,
                             public testing::WithParamInterface<RequestCase>
{
};

TEST_P(SubscribeRequestTest, BuildsTheSubscriptionList)
{
    const RequestCase &c = GetParam();
    SubscribeScript script;
    script.failBeforeFirst = true; // read the request, then end OK without a response
    target.SetSubscribe(script);

    client->Subscribe(
        c.listMode, c.path, c.subscriptionMode, c.interval, receiver.Callback(), nullptr, "");
    // An OK end before any response leaves no stream error, so the checks below look at a clean
    // request.
    EXPECT_TRUE(client->streamError.empty()) << client->streamError;

    ASSERT_EQ(SubscribeCall().requests.size(), 1u);
    gnmi::SubscribeRequest request = SubscribeCall().Request<gnmi::SubscribeRequest>();
    ASSERT_TRUE(request.has_subscribe());
    const gnmi::SubscriptionList &list = request.subscribe();
    EXPECT_EQ(list.mode(), c.expectedListMode);
    // JSON_IETF is sent even though JSON comes first in the offered list.
    EXPECT_EQ(list.encoding(), gnmi::JSON_IETF);
    // Every optional field stays unset: no prefix, QoS, aggregation, models, updates_only or
    // extensions.
    EXPECT_FALSE(list.has_prefix());
    EXPECT_FALSE(list.has_qos());
    EXPECT_FALSE(list.allow_aggregation());
    EXPECT_EQ(list.use_models_size(), 0);
    EXPECT_FALSE(list.updates_only());
    EXPECT_EQ(request.extension_size(), 0);
    ASSERT_EQ(list.subscription_size(), 1);
    const gnmi::Subscription &subscription = list.subscription(0);
    EXPECT_TRUE(subscription.has_path());
    // Path text splits into elements at slashes; a key in brackets stays inside its element.
    EXPECT_EQ(subscription.path().elem_size(), static_cast<int>(c.expectedElements));
    EXPECT_EQ(subscription.mode(), c.expectedMode);
    EXPECT_EQ(subscription.sample_interval(), c.expectedInterval);
    EXPECT_FALSE(subscription.suppress_redundant());
    EXPECT_EQ(subscription.heartbeat_interval(), 0u);
    // Credentials given to the constructor travel as username and password metadata on the
    // Subscribe call.
    EXPECT_EQ(SubscribeCall().Metadata("username"), "admin");
    EXPECT_EQ(SubscribeCall().Metadata("password"), "pw");
}

// ONCE, POLL and STREAM in upper case select their list mode; other words, including empty text
// and lower-case stream, give ONCE. SAMPLE and ON_CHANGE map directly; TARGET, empty text and
// lower-case sample give TARGET_DEFINED. Leading and trailing slashes add no element and the root
// has none. The largest 32-bit interval times 1000000000 still fits in 64 bits.
INSTANTIATE_TEST_SUITE_P(Table, SubscribeRequestTest,
    testing::Values(
        RequestCase { "OnceSample10", "ONCE", "SAMPLE", 10, "interfaces/interface[name=eth0]/state",
            gnmi::SubscriptionList::ONCE, gnmi::SAMPLE, 10000000000ULL, 3 },
        RequestCase { "LowerCaseOnceIsOnce", "once", "ON_CHANGE", 0, "a",
            gnmi::SubscriptionList::ONCE, gnmi::ON_CHANGE, 0, 1 },
        RequestCase { "EmptyTextsAndRootPath", "", "", 5000, "", gnmi::SubscriptionList::ONCE,
            gnmi::TARGET_DEFINED, 5000000000000ULL, 0 },
        RequestCase { "PollTarget", "POLL", "TARGET", 10, "system/state",
            gnmi::SubscriptionList::POLL, gnmi::TARGET_DEFINED, 10000000000ULL, 2 },
        RequestCase { "StreamSampleZero", "STREAM", "SAMPLE", 0, "/system/",
            gnmi::SubscriptionList::STREAM, gnmi::SAMPLE, 0, 1 },
        RequestCase { "LowerCaseWordsFallBack", "stream", "sample", 1, "x",
            gnmi::SubscriptionList::ONCE, gnmi::TARGET_DEFINED, 1000000000ULL, 1 },
        RequestCase { "LargestIntervalIn64Bits", "STREAM", "SAMPLE", 4294967295u, "x",
            gnmi::SubscriptionList::STREAM, gnmi::SAMPLE, 4294967295000000000ULL, 1 }),
    CaseName<RequestCase>);

TEST_F(SubscribeFixture, AsksForCapabilitiesFirstAndSendsMinusOneWhenThatFails)
{
    SubscribeScript script;
    script.failBeforeFirst = true;
    target.SetSubscribe(script);
    target.SetScript(
        "Capabilities", CallScript { grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "no caps") });

    client->Subscribe("ONCE", "system", "SAMPLE", 1, receiver.Callback(), nullptr, "");
    std::vector<RecordedCall> calls = target.Calls();
    // Capabilities comes before Subscribe, because no encoding has been chosen yet.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "Capabilities");
    EXPECT_EQ(calls[1].method, "Subscribe");
    // With Capabilities failing no encoding is chosen, and the list carries -1 as its encoding.
    EXPECT_EQ(calls[1].Request<gnmi::SubscribeRequest>().subscribe().encoding(), -1);
    EXPECT_TRUE(client->streamError.empty()) << client->streamError; // only the stream's outcome
    EXPECT_TRUE(client->lastError.empty()) << client->lastError; // the call in front tells nothing
    EXPECT_EQ(client->encoding, -1);

    // Capabilities answers now: the next Subscribe asks again and sends its choice.
    target.SetScript("Capabilities", CallScript {});
    client->Subscribe("ONCE", "system", "SAMPLE", 1, receiver.Callback(), nullptr, "");
    EXPECT_EQ(
        SubscribeCall(1).Request<gnmi::SubscribeRequest>().subscribe().encoding(), gnmi::JSON_IETF);
    // ... and once chosen, no further Capabilities call is made.
    client->Subscribe("ONCE", "system", "SAMPLE", 1, receiver.Callback(), nullptr, "");
    // Two Capabilities calls over three Subscribes: the one that failed and the one that chose;
    // the third Subscribe reuses the choice.
    EXPECT_EQ(target.Calls("Capabilities").size(), 2u);
}

// --- Modes, flags and the first-response flag -------------------------------------------------

TEST_F(SubscribeFixture, OnceDeliversValuesAndSyncThenEnds)
{
    SubscribeScript script;
    script.responses = { Update("hostname", 1), Update("uptime", 2) };
    target.SetSubscribe(script);

    // Called on the test thread, this returns only once the ONCE stream has ended.
    client->Subscribe("ONCE", "system", "SAMPLE", 0, receiver.Callback(), nullptr, "");

    std::vector<Delivery> got = receiver.Deliveries();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].response.update().update(0).val().int_val(), 1);
    EXPECT_EQ(got[1].response.update().update(0).val().int_val(), 2);
    EXPECT_TRUE(got[2].response.sync_response());
    for (size_t i = 0; i < got.size(); ++i) {
        // Only the first delivery is marked first; the sync response is delivered like any other
        // response.
        EXPECT_EQ(got[i].first, i == 0);
        // streamActive is true during every callback and false again once Subscribe returns.
        EXPECT_TRUE(got[i].streamActive);
        EXPECT_FALSE(got[i].pollActive);
        EXPECT_EQ(got[i].client, client.get());
    }
    EXPECT_FALSE(client->streamActive);
    EXPECT_FALSE(client->pollActive);
    EXPECT_TRUE(client->streamError.empty());
    EXPECT_EQ(client->streamContext, nullptr);
    EXPECT_NE(client->stream, nullptr); // kept until the next Subscribe
}

TEST_F(SubscribeFixture, PollRequestsBringNewSetsAndOnlyTheFirstResponseIsFirst)
{
    SubscribeScript script;
    script.responses = { Update("uptime", 7) };
    // The target answers two poll requests and then ends the call.
    script.pollLimit = 2;
    target.SetSubscribe(script);
    StartSubscribe("POLL");

    // The initial set is the value plus a sync response, two deliveries.
    ASSERT_TRUE(receiver.WaitFor(2));
    ASSERT_TRUE(WaitUntil([&] { return client->pollActive.load(); }));
    EXPECT_TRUE(client->streamActive);
    EXPECT_TRUE(client->WritePoll());
    // Each poll brings another value and sync, so one poll makes four deliveries in all.
    ASSERT_TRUE(receiver.WaitFor(4));
    // The application's own way: a shared reference to the stream, then Write.
    kestravo::SubscribeStreamPointer current;
    {
        // The pointer is copied under callLock; the copy keeps the stream usable for Write even
        // after the client drops or replaces its own pointer.
        std::lock_guard lock(client->callLock);
        current = client->stream;
    }
    gnmi::SubscribeRequest poll;
    poll.mutable_poll();
    EXPECT_TRUE(current->Write(poll));
    // The second poll reaches the pollLimit, so the target ends and Subscribe returns.
    ASSERT_TRUE(WaitForReturn()); // the target ends after two polls

    std::vector<Delivery> got = receiver.Deliveries();
    // Three sets of value and sync: the initial one and one per poll.
    ASSERT_EQ(got.size(), 6u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, i == 0) << i;
        EXPECT_TRUE(got[i].pollActive) << i;
        EXPECT_TRUE(got[i].streamActive) << i;
    }
    RecordedCall call = SubscribeCall();
    // The subscribe request followed by the two polls.
    ASSERT_EQ(call.requests.size(), 3u);
    EXPECT_TRUE(call.Request<gnmi::SubscribeRequest>(1).has_poll());
    EXPECT_TRUE(call.Request<gnmi::SubscribeRequest>(2).has_poll());
    EXPECT_FALSE(client->pollActive);
    EXPECT_FALSE(client->streamActive);
    EXPECT_TRUE(client->streamError.empty());

    // The stream has ended: a poll now fails and sends nothing.
    EXPECT_FALSE(client->WritePoll());
    EXPECT_FALSE(current->Write(poll));
    // The failed writes after the end leave the target with no fourth request.
    EXPECT_EQ(SubscribeCall().requests.size(), 3u);
}

TEST_F(SubscribeFixture, StreamNeverSetsPollActive)
{
    SubscribeScript script;
    script.responses = { Update("a", 1) };
    script.streamResponse = Update("a", 2);
    script.interval = std::chrono::microseconds(0);
    script.streamCount = 20;
    target.SetSubscribe(script);

    client->Subscribe("STREAM", "system", "SAMPLE", 1, receiver.Callback(), nullptr, "");
    std::vector<Delivery> got = receiver.Deliveries();
    // The value, the sync response and the twenty streamed updates.
    ASSERT_EQ(got.size(), 22u);
    for (const Delivery &d : got) {
        EXPECT_TRUE(d.streamActive);
        EXPECT_FALSE(d.pollActive);
    }
    // WritePoll refuses once the stream has ended.
    EXPECT_FALSE(client->WritePoll());
}

TEST_F(SubscribeFixture, TextCallbackGetsThePathUnchangedAndTheDumpBeforeTheResponseCallback)
{
    SubscribeScript script;
    script.responses = { Update("hostname", 3) };
    target.SetSubscribe(script);
    // A path with spaces and non-ASCII UTF-8 bytes must reach the text callback byte for byte.
    const std::string outputPath = "/home/op/gNMI output/r1 \xC3\xA9t\xC3\xA9.txt";

    std::vector<std::string> order;
    std::vector<std::string> paths;
    std::vector<std::string> texts;
    std::vector<bool> firsts;
    SubscribeTextCallback text = [&](const std::string &path, const std::string &dump, bool first) {
        order.push_back("text");
        paths.push_back(path);
        texts.push_back(dump);
        firsts.push_back(first);
    };
    SubscribeResponseCallback response
        = [&](gNMIClient *, gnmi::SubscribeResponse, bool) { order.push_back("response"); };
    client->Subscribe("ONCE", "system", "SAMPLE", 0, response, text, outputPath);

    ASSERT_EQ(texts.size(), 2u);
    // For each response the text callback runs before the response callback.
    EXPECT_EQ(order, (std::vector<std::string> { "text", "response", "text", "response" }));
    EXPECT_EQ(paths, (std::vector<std::string> { outputPath, outputPath }));
    // The first flag reaches the text callback as well.
    EXPECT_EQ(firsts, (std::vector<bool> { true, false }));
    std::string expected;
    // The text is protobuf's TextFormat of the response as received; a sync response prints as a
    // single line.
    ASSERT_TRUE(google::protobuf::TextFormat::PrintToString(Update("hostname", 3), &expected));
    EXPECT_EQ(texts[0], expected);
    EXPECT_EQ(texts[1], "sync_response: true\n");

    // The text callback alone, as for file output.
    texts.clear();
    client->Subscribe("ONCE", "system", "SAMPLE", 0, nullptr, text, outputPath);
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_TRUE(client->streamError.empty());
}

// --- Ends and failures -----------------------------------------------------------------------

struct EndCase
{
    const char *name;
    bool failBeforeFirst;
    grpc::Status endStatus;
    std::string expectedError;
    // Responses the callback gets before the end.
    size_t expectedDeliveries;
};

class SubscribeEndTest : public SubscribeFixture, public testing::WithParamInterface<EndCase>
{
};

// One value, a sync and three streamed responses give the five deliveries of the non-failing
// cases; with failBeforeFirst the target ends before any.
TEST_P(SubscribeEndTest, StreamEndSetsTheStatusTextAfterClearingTheFlags)
{
    const EndCase &c = GetParam();
    SubscribeScript script;
    script.responses = { Update("a", 1) };
    script.streamResponse = Update("a", 2);
    script.interval = std::chrono::microseconds(0);
    script.streamCount = 3;
    script.failBeforeFirst = c.failBeforeFirst;
    script.endStatus = c.endStatus;
    target.SetSubscribe(script);

    client->Subscribe("STREAM", "system", "SAMPLE", 1, receiver.Callback(), nullptr, "");
    // An empty status message gives the code's name instead, as PERMISSION_DENIED shows.
    EXPECT_EQ(client->StreamErrorText(), c.expectedError);
    EXPECT_EQ(receiver.Count(), c.expectedDeliveries);
    EXPECT_FALSE(client->streamActive);
    EXPECT_FALSE(client->pollActive);
    // An end from the target never sets streamCancelled; only CancelStream does.
    EXPECT_FALSE(client->streamCancelled);
    EXPECT_EQ(client->streamContext, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, SubscribeEndTest,
    testing::Values(
        EndCase { "ConnectionLost", false,
            grpc::Status(grpc::StatusCode::UNAVAILABLE, "connection lost"), "connection lost", 5 },
        EndCase { "PathRefusedBeforeFirst", true,
            grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "path refused"), "path refused", 0 },
        EndCase { "EmptyMessageGivesCodeName", true,
            grpc::Status(grpc::StatusCode::PERMISSION_DENIED, ""), "PERMISSION_DENIED", 0 },
        EndCase { "OkBeforeAnyResponse", true, grpc::Status::OK, "", 0 },
        EndCase { "OkAfterResponses", false, grpc::Status::OK, "", 5 }),
    CaseName<EndCase>);

TEST_F(SubscribeFixture, AResponseThatCannotBeParsedEndsTheStreamWithAText)
{
    // Invalid UTF-8 in a string field: the target sends it, the client's parse refuses it.
    gnmi::SubscribeResponse bad = Update("hostname", 2);
    bad.mutable_update()->mutable_update(0)->mutable_val()->set_string_val("dev\xff\xfe");
    struct Case
    {
        const char *name;
        std::string listMode;
        size_t streamCount; // 0: the target keeps the call open until the client goes
    };
    const Case cases[] = {
        { "the device goes on streaming", "STREAM", 0 },
        { "the device ends the call", "ONCE", 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SubscribeScript script;
        script.responses = { Update("hostname", 1), bad, Update("hostname", 3) };
        script.streamResponse = Update("hostname", 4);
        script.streamCount = c.streamCount;
        target.SetSubscribe(script);
        // The receiver collects across both cases, so counts start from here.
        const size_t before = receiver.Count();
        StartSubscribe(c.listMode);
        // In the STREAM case the target keeps streaming, so the client must end the call itself
        // for Subscribe to return.
        ASSERT_TRUE(WaitForReturn()) << "the stream thread still waits for the call's end";
        EXPECT_EQ(client->StreamErrorText(), kestravo::UnreadableStreamAnswerText);
        // The bad response is second, so only the first value arrives and neither the third
        // response nor any sync follows.
        ASSERT_EQ(receiver.Count(), before + 1) << "nothing after the unparsable response";
        EXPECT_EQ(receiver.Deliveries()[before].response.update().update(0).val().int_val(), 1);
        EXPECT_FALSE(client->streamActive);
        EXPECT_FALSE(client->streamCancelled);
        EXPECT_EQ(client->streamContext, nullptr);
        // &c - cases is the case index, which is also the nth Subscribe because each case makes
        // exactly one; the target must see that call end as well.
        EXPECT_TRUE(target.WaitForEnded(SubscribeIndex(&c - cases)));
    }
}

TEST(SubscribeWriteTest, FailedFirstWriteReportsItAndCallsNoCallback)
{
    // Held by a unique_ptr so the test can destroy the target partway through.
    auto gone = std::make_unique<FakeTarget>();
    gone->SetCapabilities(IetfCapabilities());
    gNMIClient client("127.0.0.1", gone->Port(), 0, "", "", "", "", "");
    ASSERT_TRUE(client.Connect());
    client.Capabilities(); // encoding chosen: no call in front of the stream
    // The target goes away; the channel learns it through a failing call.
    gone.reset();
    client.Capabilities();
    ASSERT_FALSE(client.lastError.empty());

    Receiver receiver;
    client.Subscribe("POLL", "system", "SAMPLE", 1, receiver.Callback(), nullptr, "");
    // The stream's first write is the subscribe request; its failure gives this fixed text, and no
    // callback runs.
    EXPECT_EQ(client.StreamErrorText(), "Failed to write subscribe request");
    EXPECT_EQ(receiver.Count(), 0u);
    EXPECT_FALSE(client.streamActive);
    EXPECT_FALSE(client.pollActive);
    EXPECT_EQ(client.streamContext, nullptr);
    EXPECT_FALSE(client.WritePoll());
}

// --- Cancel ----------------------------------------------------------------------------------

TEST_F(SubscribeFixture, CancelFromAnotherThreadEndsTheStreamAndKeepsLastError)
{
    SubscribeScript script;
    script.streamResponse = Update("counter", 1);
    script.interval = std::chrono::microseconds(500);
    target.SetSubscribe(script);
    StartSubscribe("STREAM");
    // Five deliveries show the stream is running before the cancel.
    ASSERT_TRUE(receiver.WaitFor(5));

    // Another call fails meanwhile; the cancel must not overwrite its text.
    target.SetScript(
        "Capabilities", CallScript { grpc::Status(grpc::StatusCode::INTERNAL, "busy") });
    client->Capabilities();
    ASSERT_EQ(client->LastErrorText(), "busy");

    // The cancel comes from another thread, as it would from the application.
    std::thread canceller([&] { client->CancelStream(); });
    canceller.join();
    ASSERT_TRUE(WaitForReturn());
    // The cancel leaves LastErrorText as it was and sets no stream error; only streamCancelled
    // records it.
    EXPECT_EQ(client->LastErrorText(), "busy");
    EXPECT_EQ(client->StreamErrorText(), "");
    EXPECT_TRUE(client->streamCancelled);
    EXPECT_FALSE(client->streamActive);
    EXPECT_EQ(client->streamContext, nullptr);
    ASSERT_TRUE(target.WaitForEnded(SubscribeIndex()));
    // The target saw the call cancelled, not merely ended.
    EXPECT_TRUE(SubscribeCall().cancelled);

    // The next stream starts afresh.
    SubscribeScript once;
    target.SetSubscribe(once);
    target.SetScript("Capabilities", CallScript {});
    client->Subscribe("ONCE", "system", "SAMPLE", 1, receiver.Callback(), nullptr, "");
    // A new Subscribe clears both streamCancelled and the stream error.
    EXPECT_FALSE(client->streamCancelled);
    EXPECT_TRUE(client->streamError.empty());
}

TEST_F(SubscribeFixture, CancelWhileThePreparingCapabilitiesRunsNeverOpensTheStream)
{
    // The third CallScript field makes the target hold the call, which WaitForHeld(1) then waits
    // for.
    target.SetScript("Capabilities", CallScript { grpc::Status::OK, {}, true });
    StartSubscribe("STREAM");
    ASSERT_TRUE(target.WaitForHeld(1));
    client->CancelStream();
    ASSERT_TRUE(WaitForReturn());

    // Cancelling during the Capabilities in front means Subscribe is never sent.
    EXPECT_TRUE(target.Calls("Subscribe").empty());
    ASSERT_TRUE(target.WaitForEnded(0));
    EXPECT_TRUE(target.Calls()[0].cancelled); // the Capabilities call was cancelled too
    EXPECT_TRUE(client->streamError.empty());
    EXPECT_EQ(receiver.Count(), 0u);
    EXPECT_FALSE(client->streamActive);
    EXPECT_EQ(client->streamContext, nullptr);
    EXPECT_FALSE(client->WritePoll());
}

TEST_F(SubscribeFixture, CancelBeforeTheFirstResponseEndsAWaitingStream)
{
    SubscribeScript script;
    script.neverAnswer = true;
    target.SetSubscribe(script);
    StartSubscribe("POLL");
    ASSERT_TRUE(target.WaitForHeld(1));
    // streamActive stays false until a response has come, so it marks a stream that delivered, not
    // one that was merely opened.
    EXPECT_FALSE(client->streamActive);
    client->CancelStream();
    ASSERT_TRUE(WaitForReturn());
    EXPECT_TRUE(client->streamError.empty());
    EXPECT_EQ(receiver.Count(), 0u);
}

TEST_F(SubscribeFixture, SecondSubscribeReplacesTheStream)
{
    SubscribeScript script;
    script.responses = { Update("a", 1) };
    target.SetSubscribe(script);
    client->Subscribe("ONCE", "system", "SAMPLE", 0, receiver.Callback(), nullptr, "");
    // A shared copy of the first stream, kept alive past its replacement so writes on it can be
    // tried.
    kestravo::SubscribeStreamPointer firstStream = client->stream;
    ASSERT_NE(firstStream, nullptr);

    StartSubscribe("POLL");
    // Two deliveries from the ONCE stream, then the POLL stream's value and sync.
    ASSERT_TRUE(receiver.WaitFor(4));
    ASSERT_TRUE(WaitUntil([&] { return client->pollActive.load(); }));
    EXPECT_NE(client->stream, firstStream);

    gnmi::SubscribeRequest poll;
    poll.mutable_poll();
    EXPECT_FALSE(firstStream->Write(poll)); // the ended stream takes nothing
    EXPECT_TRUE(client->WritePoll());
    // The second Subscribe call reaching two requests shows the poll went to the new stream.
    ASSERT_TRUE(target.WaitForRequests(SubscribeIndex(1), 2));
    EXPECT_EQ(SubscribeCall(0).requests.size(), 1u);
    ASSERT_TRUE(receiver.WaitFor(6));
    std::vector<Delivery> got = receiver.Deliveries();
    // first starts afresh with each stream: index 2 opens the second stream, index 4 is its poll's
    // value.
    EXPECT_TRUE(got[2].first); // first response of the second stream
    EXPECT_FALSE(got[4].first);
}

TEST_F(SubscribeFixture, SetAndStreamAreCancelledIndependently)
{
    SubscribeScript script;
    script.streamResponse = Update("counter", 1);
    script.interval = std::chrono::microseconds(500);
    target.SetSubscribe(script);
    StartSubscribe("STREAM");
    ASSERT_TRUE(receiver.WaitFor(3));

    // CancelActiveCall ends the Set and leaves the stream running.
    target.SetScript("Set", CallScript { grpc::Status::OK, {}, true });
    bool setResult = true;
    std::thread set([&] { setResult = client->Set("UPDATE", "system/config", "\"mtu\":1500"); });
    ASSERT_TRUE(target.WaitForHeld(1));
    client->CancelActiveCall();
    set.join();
    EXPECT_FALSE(setResult);
    EXPECT_FALSE(client->LastErrorText().empty());
    const size_t before = receiver.Count();
    // The stream goes on delivering after the Set was cancelled.
    ASSERT_TRUE(receiver.WaitFor(before + 3));
    EXPECT_TRUE(client->streamActive);
    // The target notices the cancel on its own thread; until then it still holds the first
    // Set, and the wait for the second Set's hold below would see that one instead.
    {
        // Finds the first Set, the one just cancelled.
        const std::vector<RecordedCall> sofar = target.Calls();
        for (size_t i = 0; i < sofar.size(); ++i) {
            if (sofar[i].method == "Set") {
                ASSERT_TRUE(target.WaitForEnded(i));
                break;
            }
        }
    }

    // CancelStream ends the stream and leaves a Set running, which then succeeds.
    std::thread second([&] { setResult = client->Set("DELETE", "system/config", ""); });
    ASSERT_TRUE(target.WaitForHeld(1));
    client->CancelStream();
    // The held Set keeps going while the stream ends.
    ASSERT_TRUE(WaitForReturn());
    EXPECT_FALSE(client->streamActive);
    // Releasing the held Set lets it finish with OK.
    target.Release();
    second.join();
    EXPECT_TRUE(setResult);
    EXPECT_TRUE(client->LastErrorText().empty()) << client->LastErrorText();
    // The target marks a call's end on its own thread, after the client has seen it.
    std::vector<RecordedCall> calls = target.Calls();
    std::vector<size_t> setIndexes;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].method == "Set") {
            setIndexes.push_back(i);
        }
    }
    ASSERT_EQ(setIndexes.size(), 2u);
    ASSERT_TRUE(target.WaitForEnded(setIndexes[0]));
    ASSERT_TRUE(target.WaitForEnded(setIndexes[1]));
    calls = target.Calls();
    // Only the first Set was cancelled; the second ran to its end.
    EXPECT_TRUE(calls[setIndexes[0]].cancelled);
    EXPECT_FALSE(calls[setIndexes[1]].cancelled);
}

// --- Races (meant for the sanitizer build) ---------------------------------------------------

// Poll writes from two threads, a cancel at a random moment and the target ending the stream
// on its own all race, many times over. Nothing may crash, hang or touch a finished call, and
// every Subscribe must return.
TEST_F(SubscribeFixture, StressCancelPollWritesAndStreamEnd)
{
    // A fixed seed makes each iteration's delays and limits repeat from run to run.
    std::mt19937 random(20240601);
    constexpr int iterations = 150;
    for (int i = 0; i < iterations; ++i) {
        SubscribeScript script;
        script.responses = { Update("a", i) };
        // Every other iteration sends no sync response.
        script.syncResponse = (i % 2) == 0;
        script.pollLimit = 1 + random() % 4; // the target ends after a few polls
        target.SetSubscribe(script);
        const int cancelAfterMicroseconds = static_cast<int>(random() % 3000);
        // Two iterations in three cancel; in every third (i = 0, 3, 6, ...) only the target's
        // pollLimit ends the stream.
        const bool cancel = (i % 3) != 0;

        std::atomic<bool> done = false;
        std::thread stream([&] {
            client->Subscribe("POLL", "system", "SAMPLE", 1, receiver.Callback(), nullptr, "");
            done = true;
        });
        // A poller writes only while pollActive is set, but the stream can end between that check
        // and the write, which WritePoll must withstand.
        auto poller = [&] {
            while (!done) {
                if (client->pollActive) {
                    client->WritePoll();
                }
                std::this_thread::yield();
            }
            client->WritePoll(); // after the end: must fail cleanly
        };
        std::thread pollerA(poller);
        std::thread pollerB(poller);
        if (cancel) {
            std::this_thread::sleep_for(std::chrono::microseconds(cancelAfterMicroseconds));
            client->CancelStream();
        }
        // Waiting with a timeout before the join reports a hung iteration by number instead of
        // blocking.
        ASSERT_TRUE(WaitUntil([&] { return done.load(); })) << "iteration " << i;
        stream.join();
        pollerA.join();
        pollerB.join();
        EXPECT_FALSE(client->streamActive);
        EXPECT_FALSE(client->pollActive);
        EXPECT_EQ(client->streamContext, nullptr);
        const std::string error = client->StreamErrorText();
        // Neither a cancel nor the target's normal end leaves a stream error.
        EXPECT_TRUE(error.empty()) << "iteration " << i << ": " << error;
    }
}
