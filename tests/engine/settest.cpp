/*
 * Checks how Set and SetJson turn an operation word, a path and a value into one SetRequest, using
 * a fake target that records every call. The fixture has the target offer only PROTO, so every
 * expected json_ietf_val shows that Set does not follow the negotiated encoding. Each case
 * compares the newest recorded Set request field by field with one built by Change or Delete, from
 * the same path text. Unknown operations are refused before any call reaches the target, and a
 * failing status's message becomes LastErrorText.
 */
#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include <memory>
#include <string>

#include "faketarget.h"
#include "gnmiclient.h"
#include "pathtext.h"

using kestravo::gNMIClient;
using kestravo::testsupport::CallScript;
using kestravo::testsupport::FakeTarget;

namespace {

gnmi::Path PathOf(const std::string &text)
{
    gnmi::Path path;
    kestravo::ParsePathString(path, text);
    return path;
}

// MessageDifferencer::Equals also compares which message fields are present, so Delete("") (an
// empty path present) and Change with an empty path (no path field) each pin down an exact request
// shape.
bool Same(const google::protobuf::Message &a, const google::protobuf::Message &b)
{
    return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

// The target negotiates PROTO: Set must send JSON all the same.
class SetTest : public testing::Test
{
protected:
    // Only PROTO is offered, so the JSON values expected in every case cannot come from the
    // negotiated encoding.
    void SetUp() override
    {
        gnmi::CapabilityResponse capabilities;
        capabilities.add_supported_encodings(gnmi::PROTO);
        target.SetCapabilities(capabilities);
        client = std::make_unique<gNMIClient>("127.0.0.1", target.Port(), 0, "", "", "", "", "");
        ASSERT_TRUE(client->Connect());
    }

    // Returns an empty request when no Set was recorded, so a Set that sent nothing fails the
    // comparison instead of indexing an empty list.
    gnmi::SetRequest LastRequest() const
    {
        const auto calls = target.Calls("Set");
        return calls.empty() ? gnmi::SetRequest() : calls.back().Request<gnmi::SetRequest>();
    }

    FakeTarget target;
    std::unique_ptr<gNMIClient> client;
};

// Always adds a path, even an empty one for the root, so a root delete still names what it
// deletes.
gnmi::SetRequest Delete(const std::string &path)
{
    gnmi::SetRequest request;
    *request.add_delete_() = PathOf(path);
    return request;
}

// An empty path text leaves the path unset, so the expected root update has no path field at all,
// unlike a root delete.
gnmi::SetRequest Change(bool replace, const std::string &path, const std::string &json)
{
    gnmi::SetRequest request;
    gnmi::Update *update = replace ? request.add_replace() : request.add_update();
    if (!path.empty())
        *update->mutable_path() = PathOf(path);
    update->mutable_val()->set_json_ietf_val(json);
    return request;
}

TEST_F(SetTest, SendsExactlyOneOperation)
{
    struct Case
    {
        const char *operation;
        const char *path;
        const char *value;
        gnmi::SetRequest expected;
    };
    // Set wraps the value text in braces to form the JSON: "mtu":1500 becomes {"mtu":1500}, an
    // empty value becomes {}, and text that is not JSON is wrapped all the same; DELETE drops its
    // value.
    const Case cases[] = {
        { "UPDATE", "interfaces/interface[name=eth0]/config", R"("mtu":1500)",
            Change(false, "interfaces/interface[name=eth0]/config", R"({"mtu":1500})") },
        { "REPLACE", "system/config", R"("hostname":"r1")",
            Change(true, "system/config", R"({"hostname":"r1"})") },
        { "DELETE", "interfaces/interface[name=Ethernet1/1]", "ignored",
            Delete("interfaces/interface[name=Ethernet1/1]") },
        { "DELETE", "", "", Delete("") },
        { "UPDATE", "", R"("a":1)", Change(false, "", R"({"a":1})") },
        { "REPLACE", "a", "", Change(true, "a", "{}") },
        { "UPDATE", "a", "not json", Change(false, "a", "{not json}") },
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(client->Set(c.operation, c.path, c.value)) << client->LastErrorText();
        const gnmi::SetRequest request = LastRequest();
        EXPECT_TRUE(Same(request, c.expected)) << c.operation << " " << c.path << ":\n"
                                               << request.DebugString();
        // A root delete must still carry its (empty) path.
        EXPECT_EQ(request.delete__size() + request.update_size() + request.replace_size(), 1);
    }
    const auto calls = target.Calls();
    // Seven Sets plus one Capabilities call in front of the first; encoding ends as PROTO even
    // though each Set sent JSON.
    ASSERT_EQ(calls.size(), std::size(cases) + 1);
    EXPECT_EQ(calls[0].method, "Capabilities");
    EXPECT_EQ(client->encoding, gnmi::PROTO);
}

TEST_F(SetTest, SetJsonSendsTheValueAsItStands)
{
    struct Case
    {
        const char *operation;
        const char *path;
        const char *json;
    };
    // SetJson sends the value without braces, so a bare string, number or boolean goes out
    // unchanged.
    const Case cases[] = {
        { "REPLACE", "system/config/domain-name", R"("example.org")" },
        { "REPLACE", "interfaces/interface[name=eth0]/config/mtu", "9000" },
        { "UPDATE", "system/config", R"({"hostname":"r1"})" },
        { "REPLACE", "", "true" },
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(client->SetJson(c.operation, c.path, c.json)) << client->LastErrorText();
        const gnmi::SetRequest request = LastRequest();
        // The replace flag follows the operation: REPLACE maps to replace, UPDATE to update.
        const gnmi::SetRequest expected
            = Change(std::string(c.operation) == "REPLACE", c.path, c.json);
        EXPECT_TRUE(Same(request, expected)) << c.operation << " " << c.path << ":\n"
                                             << request.DebugString();
    }
    // DELETE through SetJson drops its value just as Set does.
    EXPECT_TRUE(client->SetJson("DELETE", "a/b", "7"));
    EXPECT_TRUE(Same(LastRequest(), Delete("a/b"))) << LastRequest().DebugString();
}

TEST_F(SetTest, UnknownOperationIsRejectedBeforeAnythingIsSent)
{
    // Operation words match exactly: lower case, a trailing space, empty text, GET and
    // union_replace are all refused.
    for (const char *operation : { "delete", "", "GET", "UPDATE ", "union_replace" }) {
        EXPECT_FALSE(client->Set(operation, "a", R"("b":1)")) << operation;
        EXPECT_NE(client->LastErrorText(), "") << operation;
    }
    // The refusal comes before Capabilities as well, so nothing is recorded and no encoding is
    // chosen.
    EXPECT_TRUE(target.Calls().empty());
    EXPECT_EQ(client->encoding, -1);
}

TEST_F(SetTest, FailureReportsTheTargetsMessage)
{
    target.SetScript("Set",
        CallScript { grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "value out of range") });
    EXPECT_FALSE(client->Set("UPDATE", "a/b", R"("c":99999)"));
    // The target's status message becomes the error text unchanged.
    EXPECT_EQ(client->LastErrorText(), "value out of range");

    // An empty CallScript lets the next Set succeed, and that success clears the earlier text.
    target.SetScript("Set", CallScript {});
    EXPECT_TRUE(client->Set("DELETE", "a/b", ""));
    EXPECT_EQ(client->LastErrorText(), "");
}

} // namespace
