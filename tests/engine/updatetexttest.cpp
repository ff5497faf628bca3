/*
 * Tests kestravo's update texts: FormatTypedValue and UpdateValueText for each TypedValue kind,
 * their agreement with default stream formatting across many numbers, whole update texts, the
 * split of a path into head and tail, and which Update fields are read. The small builders at the
 * top each make a TypedValue of one kind. MakeUpdate turns a path text into a path through
 * ParsePathString and can then add keys that the text form cannot express. TextOf composes the
 * text from its two parts, so each case can be checked against UpdateText as well.
 */
#include "updatetext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "pathtext.h"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

gnmi::TypedValue Str(const std::string &s)
{
    gnmi::TypedValue v;
    v.set_string_val(s);
    return v;
}
gnmi::TypedValue Int(int64_t i)
{
    gnmi::TypedValue v;
    v.set_int_val(i);
    return v;
}
gnmi::TypedValue Uint(uint64_t u)
{
    gnmi::TypedValue v;
    v.set_uint_val(u);
    return v;
}
gnmi::TypedValue Bool(bool b)
{
    gnmi::TypedValue v;
    v.set_bool_val(b);
    return v;
}
gnmi::TypedValue Bytes(const std::string &b)
{
    gnmi::TypedValue v;
    v.set_bytes_val(b);
    return v;
}
gnmi::TypedValue Float(float f)
{
    gnmi::TypedValue v;
    v.set_float_val(f);
    return v;
}
gnmi::TypedValue Double(double d)
{
    gnmi::TypedValue v;
    v.set_double_val(d);
    return v;
}
gnmi::TypedValue Decimal(int64_t digits, uint32_t precision)
{
    gnmi::TypedValue v;
    v.mutable_decimal_val()->set_digits(digits);
    v.mutable_decimal_val()->set_precision(precision);
    return v;
}
gnmi::TypedValue List(const std::vector<gnmi::TypedValue> &elements)
{
    gnmi::TypedValue v;
    // Calling mutable_leaflist_val first sets the leaf-list kind even when elements is empty, so
    // List({}) yields an empty list rather than a value with no kind.
    v.mutable_leaflist_val();
    for (const gnmi::TypedValue &e : elements)
        *v.mutable_leaflist_val()->add_element() = e;
    return v;
}
gnmi::TypedValue Json(const std::string &j)
{
    gnmi::TypedValue v;
    v.set_json_val(j);
    return v;
}
gnmi::TypedValue JsonIetf(const std::string &j)
{
    gnmi::TypedValue v;
    v.set_json_ietf_val(j);
    return v;
}
// Only the type URL is set, so the Any value itself is empty.
gnmi::TypedValue Any()
{
    gnmi::TypedValue v;
    v.mutable_any_val()->set_type_url("type.googleapis.com/x");
    return v;
}
gnmi::TypedValue Ascii(const std::string &a)
{
    gnmi::TypedValue v;
    v.set_ascii_val(a);
    return v;
}
gnmi::TypedValue ProtoBytes(const std::string &b)
{
    gnmi::TypedValue v;
    v.set_proto_bytes(b);
    return v;
}

#pragma GCC diagnostic pop

// An update whose path comes from a path text; `keys` adds keys to the element at the
// given index, for what the text form cannot say (several keys, empty values, brackets).
gnmi::Update MakeUpdate(const std::string &pathText, std::optional<gnmi::TypedValue> val,
    const std::string &origin = "",
    std::vector<std::tuple<int, std::string, std::string>> keys = {})
{
    gnmi::Update u;
    // The path is created only when there is a path text or an origin; MakeUpdate("", ...) without
    // an origin leaves the update with no path at all.
    if (!pathText.empty() || !origin.empty()) {
        kestravo::ParsePathString(*u.mutable_path(), pathText);
        u.mutable_path()->set_origin(origin);
    }
    // Each index must name an element that the path text already created.
    for (const auto &[index, key, value] : keys)
        (*u.mutable_path()->mutable_elem(index)->mutable_key())[key] = value;
    // With std::nullopt the val field stays unset.
    if (val)
        *u.mutable_val() = *val;
    return u;
}

std::string TextOf(const gnmi::Update &u)
{
    return kestravo::ComposeUpdateText(kestravo::UpdatePathText(u), kestravo::UpdateValueText(u));
}

struct ValueCase
{
    const char *what;
    gnmi::TypedValue value;
    std::string text;
};

TEST(UpdateTextTest, FormatsEachValueKind)
{
    // Floats and doubles show six significant digits (3.14159265 gives 3.14159); a decimal is
    // digits over ten to the precision, shown the same way (123456789 with precision 3 is
    // 123456.789, which gives 123457); bytes show only their count; Any, ASCII and proto bytes
    // give no text.
    const ValueCase cases[] = {
        { "string bare", Str("a \"b\" {c}"), "a \"b\" {c}" },
        { "empty string", Str(""), "" },
        { "negative int", Int(-42), "-42" },
        { "smallest int", Int(std::numeric_limits<int64_t>::min()), "-9223372036854775808" },
        { "largest uint", Uint(std::numeric_limits<uint64_t>::max()), "18446744073709551615" },
        { "bool true", Bool(true), "true" },
        { "bool false", Bool(false), "false" },
        { "bytes count", Bytes(std::string("\x00\x01\x02\x03", 4)), "4" },
        { "empty bytes", Bytes(""), "0" },
        { "float half", Float(0.5f), "0.5" },
        { "float six digits", Float(3.14159265f), "3.14159" },
        { "float exponent", Float(1e10f), "1e+10" },
        { "float 42.5", Float(42.5f), "42.5" },
        { "double like float", Double(3.14159265), "3.14159" },
        { "double exponent", Double(1234567.0), "1.23457e+06" },
        { "double small", Double(0.0001), "0.0001" },
        { "double tiny", Double(0.00001), "1e-05" },
        { "double zero", Double(0.0), "0" },
        { "double negative", Double(-2.5), "-2.5" },
        { "double infinite", Double(std::numeric_limits<double>::infinity()), "inf" },
        { "decimal", Decimal(1234, 2), "12.34" },
        { "decimal no precision", Decimal(-7, 0), "-7" },
        { "decimal rounds", Decimal(123456789, 3), "123457" },
        { "decimal huge precision", Decimal(5, 4000000000u), "0" },
        // A leaf list is a JSON array, so that its elements stay apart and it can be set back.
        { "leaf list", List({ Int(1), Int(2), Int(3) }), "[1,2,3]" },
        { "leaf list of one", List({ Int(7) }), "[7]" },
        { "leaf list of strings", List({ Str("openconfig-aaa-types:LOCAL"), Str("b") }),
            R"(["openconfig-aaa-types:LOCAL","b"])" },
        { "leaf list strings escaped", List({ Str("a\"b"), Str("c\\d"), Str("e\nf\x01") }),
            R"(["a\"b","c\\d","e\u000af\u0001"])" },
        { "mixed leaf list", List({ Str("a"), Bool(true), Double(2.5), List({ Uint(7) }) }),
            R"(["a",true,2.5,[7]])" },
        { "leaf list without text forms", List({ Any(), Int(1), Ascii("x") }), "[1]" },
        { "empty leaf list", List({}), "[]" },
        { "json", Json("{\"a\":1}"), "{\"a\":1}" },
        { "json ietf", JsonIetf("{\"b\":[1,2]}"), "{\"b\":[1,2]}" },
        { "any", Any(), "" },
        { "ascii", Ascii("text"), "" },
        { "proto bytes", ProtoBytes("xyz"), "" },
        { "no kind", gnmi::TypedValue(), "" },
    };
    // Each case is checked both through FormatTypedValue and through an update with the path x, so
    // the value text does not depend on the path.
    for (const ValueCase &c : cases) {
        std::ostringstream stream;
        kestravo::FormatTypedValue(c.value, stream);
        EXPECT_EQ(stream.str(), c.text) << c.what;
        EXPECT_EQ(kestravo::UpdateValueText(MakeUpdate("x", c.value)), c.text) << c.what;
    }
    EXPECT_EQ(kestravo::UpdateValueText(MakeUpdate("x", std::nullopt)), "");
}

// The value text is defined as what a default-formatted stream shows; the fast formatting
// of numbers must agree with it everywhere, not only on round figures.
TEST(UpdateTextTest, NumbersMatchDefaultStreamFormatting)
{
    // The fixed list holds edge cases: both signed zeros, values on either side of where six
    // digits round over into exponent form (999999.4 and 999999.5), the smallest subnormal, the
    // largest double, NaN and negative infinity.
    std::vector<double> doubles = {
        0.0,
        -0.0,
        1.0,
        0.1,
        1.0 / 3.0,
        999999.4,
        999999.5,
        9999995.0,
        1e-300,
        5e-324,
        1.7976931348623157e308,
        -123.456,
        1e15,
        123456.0,
        1234567.0,
        0.000123456789,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::infinity(),
    };
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) {
        uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        doubles.push_back(d);
        // An integer from -1000000 to 999999 is scaled by a power of two from 2^-40 to 2^39,
        // giving short binary fractions such as 3 times 2^-2, which is 0.75.
        doubles.push_back(std::ldexp(
            static_cast<double>(random() % 2000000) - 1e6, static_cast<int>(random() % 80) - 40));
    }
    for (double d : doubles) {
        // Each double is checked as a double, as a float narrowed from it and next to a decimal
        // whose digits and precision (0 to 24) are drawn afresh from the same engine.
        for (const gnmi::TypedValue &value : { Double(d), Float(static_cast<float>(d)),
                 Decimal(static_cast<int64_t>(random()), static_cast<uint32_t>(random() % 25)) }) {
            std::ostringstream stream;
            kestravo::FormatTypedValue(value, stream);
            ASSERT_EQ(kestravo::UpdateValueText(MakeUpdate("x", value)), stream.str())
                << value.DebugString();
        }
    }
}

struct UpdateCase
{
    const char *what;
    gnmi::Update update;
    std::string text;
};

TEST(UpdateTextTest, BuildsUpdateTexts)
{
    // Each path element becomes a nested object, and a keyed element becomes an array of one
    // object whose keys come first in name order. Key values of digits are unquoted, and a value
    // already in quotes is not quoted again. The last element's keys are dropped once there is a
    // value. String values stay bare, and the null object gives {}. With no elements, origin is
    // dropped, an object value stands bare and a scalar is wrapped in braces.
    const UpdateCase cases[] = {
        { "worked example",
            MakeUpdate("interfaces/interface[name=eth0]/state/counters",
                JsonIetf(R"({"in-octets":"5"})"), "openconfig"),
            R"({"openconfig:interfaces":{"interface":[{"name":"eth0","state":{"counters":{"in-octets":"5"}}}]}})" },
        { "string value bare",
            MakeUpdate("interfaces/interface[name=eth0]/state/oper-status", Str("UP")),
            R"({"interfaces":{"interface":[{"name":"eth0","state":{"oper-status":UP}}]}})" },
        { "digit key unquoted",
            MakeUpdate("components/component[index=1]/state/temperature/instant", Float(42.5f)),
            R"({"components":{"component":[{"index":1,"state":{"temperature":{"instant":42.5}}}]}})" },
        { "several keys in name order",
            MakeUpdate("a/leaf", Int(5), "", { { 0, "k2", "x" }, { 0, "k1", "1" } }),
            R"({"a":[{"k1":1,"k2":"x","leaf":5}]})" },
        { "quoted key kept", MakeUpdate("a/b", Int(7), "", { { 0, "k", "\"q\"" } }),
            R"({"a":[{"k":"q","b":7}]})" },
        { "last keys without value", MakeUpdate("a/b[k=v]", std::nullopt),
            R"({"a":{"b":[{"k":"v"}]}})" },
        { "no value", MakeUpdate("a/b", std::nullopt), R"({"a":{"b":{}}})" },
        { "origin without value", MakeUpdate("system", std::nullopt, "openconfig"),
            R"({"openconfig:system":{}})" },
        { "null value", MakeUpdate("system/config", JsonIetf(R"({"value":"null"})")),
            R"({"system":{"config":{}}})" },
        { "null inside value kept", MakeUpdate("x/y", JsonIetf(R"([{"value":"null"}])")),
            R"({"x":{"y":[{"value":"null"}]}})" },
        { "last key dropped with value",
            MakeUpdate("interfaces/interface[name=eth0]", JsonIetf(R"({"config":{"mtu":1500}})")),
            R"({"interfaces":{"interface":{"config":{"mtu":1500}}}})" },
        { "bool", MakeUpdate("x/enabled", Bool(true)), R"({"x":{"enabled":true}})" },
        { "leaf list", MakeUpdate("x/list", List({ Int(1), Int(2), Int(3) })),
            R"({"x":{"list":[1,2,3]}})" },
        { "bytes", MakeUpdate("x/blob", Bytes("abcd")), R"({"x":{"blob":4}})" },
        { "double value", MakeUpdate("x/rate", Double(0.25)), R"({"x":{"rate":0.25}})" },
        { "no elements, object value",
            MakeUpdate(
                "", JsonIetf(R"({"openconfig-system:system":{"config":{"hostname":"r1"}}})")),
            R"({"openconfig-system:system":{"config":{"hostname":"r1"}}})" },
        { "no elements, scalar value", MakeUpdate("", Int(5)), "{5}" },
        { "no elements, origin only", MakeUpdate("", Int(5), "openconfig"), "{5}" },
        { "nothing at all", MakeUpdate("", std::nullopt), "{}" },
        { "nested keys without value", MakeUpdate("a[k=v]/b[n=1]", std::nullopt),
            R"({"a":[{"k":"v","b":[{"n":1}]}]})" },
        { "silent kind like no value", MakeUpdate("a/b[k=v]", Any()),
            R"({"a":{"b":[{"k":"v"}]}})" },
        { "empty string like no value", MakeUpdate("a/b[k=v]", Str("")),
            R"({"a":{"b":[{"k":"v"}]}})" },
        { "empty key value", MakeUpdate("a/b", Int(1), "", { { 0, "k", "" } }),
            R"({"a":[{"k":,"b":1}]})" },
        { "earlier keys kept with value", MakeUpdate("a[k=v]/b[n=x]", Int(1)),
            R"({"a":[{"k":"v","b":1}]})" },
        { "special characters unchanged",
            MakeUpdate("a\"b/c/d", Str(R"({"q":1})"), "", { { 1, "k", "x,y:}" } }),
            R"({"a"b":{"c":[{"k":"x,y:}","d":{"q":1}}]}})" },
    };
    // Both the composed text and UpdateText must give the expected text.
    for (const UpdateCase &c : cases) {
        EXPECT_EQ(TextOf(c.update), c.text) << c.what;
        EXPECT_EQ(kestravo::UpdateText(c.update), c.text) << c.what;
    }
}

TEST(UpdateTextTest, SplitsPathIntoHeadAndTail)
{
    const gnmi::Update u = MakeUpdate("interfaces/interface[name=eth0]/state/counters",
        JsonIetf(R"({"in-octets":"5"})"), "openconfig");
    // For this update the full text is "{" + head + value + tail + "}": the tail closes the
    // counters, state, array entry and interfaces levels, and the outer brace closes the whole
    // object.
    const kestravo::UpdatePathParts parts = kestravo::UpdatePathText(u);
    EXPECT_EQ(
        parts.head, R"("openconfig:interfaces":{"interface":[{"name":"eth0","state":{"counters":)");
    EXPECT_EQ(parts.tail, "}}]}");

    // With no path elements both parts are empty even when there is an origin, which is why the
    // origin is lost in the "no elements, origin only" case.
    const kestravo::UpdatePathParts none = kestravo::UpdatePathText(MakeUpdate("", Int(1), "oc"));
    EXPECT_EQ(none.head, "");
    EXPECT_EQ(none.tail, "");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(UpdateTextTest, ReadsOnlyPathAndValue)
{
    // Target, the deprecated element list, duplicates and the deprecated value field are all set;
    // none of them changes the text.
    gnmi::Update u = MakeUpdate("a/b", Int(3));
    u.mutable_path()->set_target("dev");
    u.mutable_path()->add_element("old");
    u.set_duplicates(4);
    u.mutable_value()->set_value("ignored");
    EXPECT_EQ(kestravo::UpdateText(u), R"({"a":{"b":3}})");

    // The deprecated element list alone is no path.
    gnmi::Update old;
    // A path holding only the deprecated element list counts as having no elements, so the scalar
    // value is wrapped in braces alone.
    old.mutable_path()->add_element("x");
    *old.mutable_val() = Int(1);
    EXPECT_EQ(kestravo::UpdateText(old), "{1}");
}
#pragma GCC diagnostic pop

} // namespace
