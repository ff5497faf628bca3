#pragma once

// Values as an operator types them into either Set dialog, and what the device must hold
// afterwards: exactly the typed characters for a text, the number, the truth value or the
// leaf-list's values, with no other leaf changed.

#include "targetdata.h"

#include <gtest/gtest.h>

#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace typedvalues {

// The device's system data; search is a leaf-list.
inline const char *const systemJson
    = R"({"system":{"config":{"domain-name":"example.net","enabled":true,"hostname":"dev01",)"
      R"("login-banner":"","motd-banner":"Authorised access only","timeout":300},)"
      R"("dns":{"config":{"search":["example.net"]}}}})";

inline google::protobuf::Value Text(const char *utf8)
{
    google::protobuf::Value value;
    value.set_string_value(utf8);
    return value;
}

inline google::protobuf::Value Number(double number)
{
    google::protobuf::Value value;
    value.set_number_value(number);
    return value;
}

inline google::protobuf::Value Truth(bool truth)
{
    google::protobuf::Value value;
    value.set_bool_value(truth);
    return value;
}

inline google::protobuf::Value Values(std::initializer_list<google::protobuf::Value> items)
{
    google::protobuf::Value value;
    for (const google::protobuf::Value &item : items)
        *value.mutable_list_value()->add_values() = item;
    return value;
}

struct Case
{
    const char *leaf; // below /system
    const char *typed; // UTF-8
    google::protobuf::Value stored;
};

inline std::vector<Case> Cases()
{
    return {
        // Quotes typed inside a value stay in it; they never end it early.
        { "config/login-banner", R"(a","motd-banner":"changed too)",
            Text(R"(a","motd-banner":"changed too)") },
        { "config/login-banner", R"(see C:\temp\new)", Text(R"(see C:\temp\new)") },
        { "config/motd-banner", R"(Authorized "staff" only)", Text(R"(Authorized "staff" only)") },
        { "config/login-banner", R"(")", Text(R"(")") },
        { "config/login-banner", R"("open)", Text(R"("open)") },
        { "config/motd-banner", "caf\u00e9, \u65e5\u672c", Text("caf\u00e9, \u65e5\u672c") },
        // What strtod reads but JSON does not is text.
        { "config/hostname", "0x1F", Text("0x1F") },
        { "config/hostname", "inf", Text("inf") },
        { "config/hostname", "nan", Text("nan") },
        { "config/hostname", "7 ", Text("7 ") },
        // In double quotes as JSON writes a string: how a number goes to a string leaf.
        { "config/hostname", R"("100")", Text("100") },
        { "config/hostname", R"("tab\there")", Text("tab\there") },
        { "config/enabled", "TRUE", Truth(true) },
        { "config/enabled", "False", Truth(false) },
        { "config/timeout", "1500", Number(1500) },
        { "config/timeout", "-0.5", Number(-0.5) },
        { "config/timeout", "1e3", Number(1000) },
        { "dns/config/search", R"(["example.net","example.org"])",
            Values({ Text("example.net"), Text("example.org") }) },
        { "dns/config/search", "[1,2]", Values({ Number(1), Number(2) }) },
        { "dns/config/search", "[1,]", Text("[1,]") },
    };
}

inline google::protobuf::Value Parsed(const std::string &json)
{
    google::protobuf::Value value;
    EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(json, &value).ok()) << json;
    return value;
}

// The member at a "/" separated path of names below value.
inline google::protobuf::Value &At(google::protobuf::Value &value, const std::string &path)
{
    google::protobuf::Value *at = &value;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        at = &(*at->mutable_struct_value()->mutable_fields())[path.substr(start, end - start)];
        start = end + 1;
    }
    return *at;
}

// Tracks what the device must hold: the data it started with and every change made since.
class Expected
{
public:
    Expected()
        : all(Parsed(systemJson))
    {
    }

    // Takes the row's change and checks the device's whole system data against it.
    void Check(const kestravo::testsupport::TargetData &data, const Case &c)
    {
        At(all, std::string("system/") + c.leaf) = c.stored;
        google::protobuf::Value held = Parsed("{\"system\":" + data.Json("system") + "}");
        EXPECT_EQ(At(held, std::string("system/") + c.leaf).DebugString(), c.stored.DebugString());
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(held, all))
            << "the device holds " << data.Json("system");
    }

private:
    google::protobuf::Value all;
};

} // namespace typedvalues
