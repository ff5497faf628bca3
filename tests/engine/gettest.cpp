/*
 * Tests gNMIClient::Get against a FakeTarget. The fixture connects a client, and each test scripts
 * the target's answers or failures. It then calls Get and inspects the request the target
 * recorded, the returned strings, LastErrorText and the client's encoding. The first Get on a
 * connection calls Capabilities before it, so tests that count calls or script Get failures make
 * one Get first. Text mode turns each update into nested JSON, while raw mode returns one protobuf
 * text dump of the whole answer.
 */
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "faketarget.h"
#include "gnmiclient.h"
#include "pathtext.h"

using kestravo::gNMIClient;
using kestravo::testsupport::CallScript;
using kestravo::testsupport::FakeTarget;

namespace {

// Builds a capabilities answer that lists only the given encodings, in order.
gnmi::CapabilityResponse Encodings(std::initializer_list<gnmi::Encoding> encodings)
{
    gnmi::CapabilityResponse response;
    for (gnmi::Encoding e : encodings)
        response.add_supported_encodings(e);
    return response;
}

// Expected paths are parsed from the same text passed to Get, so they can be compared with the
// request field by field.
gnmi::Path PathOf(const std::string &text)
{
    gnmi::Path path;
    kestravo::ParsePathString(path, text);
    return path;
}

bool SamePath(const gnmi::Path &a, const gnmi::Path &b)
{
    return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

gnmi::Update LeafUpdate(const std::string &path, const std::string &value)
{
    gnmi::Update update;
    *update.mutable_path() = PathOf(path);
    update.mutable_val()->set_string_val(value);
    return update;
}

// A target that negotiates JSON_IETF and a client connected to it.
class GetTest : public testing::Test
{
protected:
    // The target offers both JSON and JSON_IETF, and the tests expect JSON_IETF to be chosen.
    void SetUp() override
    {
        target.SetCapabilities(Encodings({ gnmi::JSON, gnmi::JSON_IETF }));
        client = std::make_unique<gNMIClient>("127.0.0.1", target.Port(), 0, "", "", "", "", "");
        ASSERT_TRUE(client->Connect());
    }

    gnmi::GetRequest LastRequest() const
    {
        // With no recorded Get, this returns a default request, so later checks fail on field
        // values instead of crashing.
        const auto calls = target.Calls("Get");
        return calls.empty() ? gnmi::GetRequest() : calls.back().Request<gnmi::GetRequest>();
    }

    FakeTarget target;
    std::unique_ptr<gNMIClient> client;
};

TEST_F(GetTest, RequestCarriesPathTypeAndEncoding)
{
    struct Case
    {
        const char *type;
        const char *path;
        gnmi::GetRequest::DataType expected;
    };
    // Only ALL, STATE and OPERATIONAL map to their own types. CONFIG, a lowercase type and an
    // empty type all become ALL, and an empty path still gives one path entry.
    const Case cases[] = {
        { "ALL", "interfaces/interface[name=eth0]/state", gnmi::GetRequest::ALL },
        { "STATE", "interfaces/interface[name=Ethernet1/1]", gnmi::GetRequest::STATE },
        { "OPERATIONAL", "system", gnmi::GetRequest::OPERATIONAL },
        { "CONFIG", "system/config", gnmi::GetRequest::ALL },
        { "state", "a", gnmi::GetRequest::ALL },
        { "", "a", gnmi::GetRequest::ALL },
        { "ALL", "", gnmi::GetRequest::ALL },
    };
    for (const Case &c : cases) {
        client->Get(c.type, c.path, false);
        const gnmi::GetRequest request = LastRequest();
        ASSERT_EQ(request.path_size(), 1) << c.type << " " << c.path;
        EXPECT_TRUE(SamePath(request.path(0), PathOf(c.path))) << request.DebugString();
        EXPECT_EQ(request.type(), c.expected) << c.type;
        EXPECT_EQ(request.encoding(), gnmi::JSON_IETF);
        EXPECT_FALSE(request.has_prefix());
        EXPECT_EQ(request.use_models_size(), 0);
        EXPECT_EQ(request.extension_size(), 0);
    }
    // The first Get asked for the capabilities; the later ones had the encoding.
    const auto calls = target.Calls();
    // One Capabilities call plus one Get per case shows that negotiation happened only once.
    ASSERT_EQ(calls.size(), std::size(cases) + 1);
    EXPECT_EQ(calls[0].method, "Capabilities");
    EXPECT_EQ(calls[1].method, "Get");
    EXPECT_EQ(client->encoding, gnmi::JSON_IETF);
}

TEST_F(GetTest, FailedCapabilitiesInFrontSendsTheUnnegotiatedEncoding)
{
    target.SetScript("Capabilities",
        CallScript { grpc::Status(grpc::StatusCode::UNAVAILABLE, "no capabilities") });
    EXPECT_TRUE(client->Get("ALL", "system", false).empty());
    // When Capabilities fails, the request carries -1, the unnegotiated encoding. The Capabilities
    // failure does not show in LastErrorText.
    EXPECT_EQ(LastRequest().encoding(), -1);
    EXPECT_EQ(client->LastErrorText(), "");
    EXPECT_EQ(client->encoding, -1);

    // Still -1, so the next Get asks again.
    target.SetScript("Capabilities", CallScript {});
    client->Get("ALL", "system", false);
    EXPECT_EQ(target.Calls("Capabilities").size(), 2u);
    EXPECT_EQ(LastRequest().encoding(), gnmi::JSON_IETF);
}

TEST_F(GetTest, AnswersBecomeUpdateTextsOrOneRawDump)
{
    gnmi::GetResponse answer;
    for (int n = 0; n < 2; ++n) {
        gnmi::Notification *notification = answer.add_notification();
        notification->set_timestamp(1000 + n);
        // Prefix and deletes are not part of the texts.
        *notification->mutable_prefix() = PathOf("prefix/elem");
        *notification->add_delete_() = PathOf("gone");
        for (int u = 0; u < 3; ++u)
            *notification->add_update()
                = LeafUpdate("a/b[k=" + std::to_string(n) + "]/c" + std::to_string(u), "v");
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The deprecated error field is set to show that Get still returns the updates.
    answer.mutable_error()->set_message("ignored");
#pragma GCC diagnostic pop
    target.SetGetResponse(answer);

    const std::vector<std::string> texts = client->Get("ALL", "a", false);
    std::vector<std::string> expected;
    for (int n = 0; n < 2; ++n)
        for (int u = 0; u < 3; ++u)
            expected.push_back(R"({"a":{"b":[{"k":)" + std::to_string(n) + R"(,"c)"
                + std::to_string(u) + R"(":v}]}})");
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(client->LastErrorText(), "");

    // Raw mode returns the whole answer, including prefix, deletes and error, as one TextFormat
    // dump.
    const std::vector<std::string> raw = client->Get("ALL", "a", true);
    std::string dump;
    ASSERT_TRUE(google::protobuf::TextFormat::PrintToString(answer, &dump));
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0], dump);
}

TEST_F(GetTest, EmptyAnswerGivesNoTextsButOneRawDump)
{
    target.SetGetResponse(gnmi::GetResponse());
    EXPECT_TRUE(client->Get("ALL", "", false).empty());
    EXPECT_EQ(client->LastErrorText(), "");
    // An empty answer prints as an empty string, so raw mode still returns one element.
    EXPECT_EQ(client->Get("ALL", "", true), std::vector<std::string> { "" });

    gnmi::GetResponse noUpdates;
    // A notification without updates gives no texts and no error.
    noUpdates.add_notification()->set_timestamp(5);
    target.SetGetResponse(noUpdates);
    EXPECT_TRUE(client->Get("ALL", "", false).empty());
    EXPECT_EQ(client->LastErrorText(), "");
}

TEST_F(GetTest, OddAnswersStillGiveTexts)
{
    gnmi::GetResponse answer;
    gnmi::Notification *notification = answer.add_notification();
    gnmi::Update *update = notification->add_update();
    update->mutable_path()->add_elem(); // an element without name
    // The JSON_IETF bytes are copied verbatim, including a NUL and bytes that are not valid UTF-8.
    update->mutable_val()->set_json_ietf_val(
        std::string("\xff\xfe{\0", 4) + std::string(1 << 20, 'x'));
    notification->add_update(); // neither path nor value
    target.SetGetResponse(answer);

    const std::vector<std::string> texts = client->Get("ALL", "", false);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].substr(0, 8), std::string("{\"\":\xff\xfe{\0", 8));
    // The expected size is 4 for {"": plus 4 odd bytes, plus the 1 MiB payload, plus the closing
    // brace. A nameless element renders as an empty key.
    EXPECT_EQ(texts[0].size(), 4u + 4 + (1 << 20) + 1);
    // An update with neither path nor value still yields an empty object.
    EXPECT_EQ(texts[1], "{}");
}

TEST_F(GetTest, FailureReportsTheTargetsMessage)
{
    client->Get("ALL", "a", false); // negotiates, so only Get calls follow
    for (bool raw : { false, true }) {
        // Each round scripts a failure, then restores normal answers, once in text mode and once
        // in raw mode.
        target.SetScript(
            "Get", CallScript { grpc::Status(grpc::StatusCode::NOT_FOUND, "path a/b not found") });
        EXPECT_TRUE(client->Get("ALL", "a/b", raw).empty());
        EXPECT_EQ(client->LastErrorText(), "path a/b not found");

        // The next successful call clears the failure.
        target.SetScript("Get", CallScript {});
        client->Get("ALL", "a", raw);
        EXPECT_EQ(client->LastErrorText(), "");
    }
}

TEST_F(GetTest, AnAnswerThatCannotBeParsedSaysSo)
{
    // Invalid UTF-8 in a string field: the target sends it, the client's parse refuses it.
    gnmi::GetResponse bad;
    *bad.add_notification()->add_update() = LeafUpdate("system/config/hostname", "dev\xff\xfe");
    gnmi::GetResponse good;
    *good.add_notification()->add_update() = LeafUpdate("system/config/hostname", "dev01");
    for (bool raw : { false, true }) {
        SCOPED_TRACE(raw ? "raw" : "texts");
        target.SetGetResponse(bad);
        EXPECT_TRUE(client->Get("ALL", "system", raw).empty());
        // A parse failure sets a fixed error text. The good answer that follows clears it.
        EXPECT_EQ(client->LastErrorText(), kestravo::UnparsableGetAnswerText);

        target.SetGetResponse(good);
        EXPECT_EQ(client->Get("ALL", "system", raw).size(), 1u);
        EXPECT_EQ(client->LastErrorText(), "");
    }
}

TEST_F(GetTest, CancelEndsAHeldGet)
{
    client->Get("ALL", "a", false);
    // The true flag makes the target hold the Get open, as WaitForHeld then confirms.
    target.SetScript("Get", CallScript { grpc::Status::OK, {}, true });
    std::vector<std::string> result { "unset" };
    std::thread worker([&] { result = client->Get("ALL", "a", false); });
    ASSERT_TRUE(target.WaitForHeld(1));
    // Cancelling only after the call is held makes sure an active call is being cancelled.
    client->CancelActiveCall();
    worker.join();
    // A cancelled Get returns nothing, reports an error and clears the active context.
    EXPECT_TRUE(result.empty());
    EXPECT_FALSE(client->LastErrorText().empty());
    EXPECT_EQ(client->activeContext, nullptr);
}

} // namespace
