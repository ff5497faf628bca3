/*
 * Tests how a leaf's typed value becomes JSON, and how a set request is planned from it.
 * QuoteValueText passes strict JSON numbers, truth words, JSON strings and JSON arrays through and
 * wraps anything else as an escaped JSON string. SplitLeafPath cuts a path at its last slash.
 * LeafValueText pairs the quoted leaf name with that value as one JSON object member. PlanLeafSet
 * uses these per operation: the expected set path, member text, request body and read-back path in
 * each row follow from the split and the quoting.
 */
#include "leafvaluetext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct QuoteCase
{
    const char *value;
    const char *sent;
};

const QuoteCase quoteCases[] = {
    // A JSON number goes as typed; what else strtod reads is text.
    { "42", "42" },
    { "-1.5e3", "-1.5e3" },
    { "0", "0" },
    { "-0", "-0" },
    { "1E+3", "1E+3" },
    { "2.5e-7", "2.5e-7" },
    { "18446744073709551615", "18446744073709551615" },
    { "0x1F", R"("0x1F")" },
    { "inf", R"("inf")" },
    { "NaN", R"("NaN")" },
    { "01", R"("01")" },
    { "1.", R"("1.")" },
    { ".5", R"(".5")" },
    { "+1", R"("+1")" },
    { "1e", R"("1e")" },
    { "-", R"("-")" },
    { " 7", R"(" 7")" },
    { "7 ", R"("7 ")" },
    { "1,5", R"("1,5")" },
    { "12abc", R"("12abc")" },
    // A truth word in any case is JSON's.
    { "true", "true" },
    { "FALSE", "false" },
    { "True", "true" },
    { "null", R"("null")" },
    { "abc", R"("abc")" },
    { "", R"("")" },
    // Already a JSON string: as typed.
    { R"("Hi")", R"("Hi")" },
    { R"("100")", R"("100")" },
    { R"("")", R"("")" },
    { R"("say \"hi\" \\ \/ \b\f\n\r\t \u00e9")", R"("say \"hi\" \\ \/ \b\f\n\r\t \u00e9")" },
    // Quotes that do not make one JSON string are the operator's characters.
    { R"(")", R"("\"")" },
    { R"("open)", R"("\"open")" },
    { R"(close")", R"("close\"")" },
    { R"("a"b")", R"("\"a\"b\"")" },
    { R"("a\x")", R"("\"a\\x\"")" },
    { R"("a\u12")", R"("\"a\\u12\"")" },
    { R"(a","motd-banner":"changed too)", R"("a\",\"motd-banner\":\"changed too")" },
    { R"(Authorized "staff" only)", R"("Authorized \"staff\" only")" },
    { R"(see C:\temp\new)", R"("see C:\\temp\\new")" },
    { "tab\tline\ncr\rbs\bff\f", R"("tab\tline\ncr\rbs\bff\f")" },
    { "\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\"" },
    { "caf\u00e9 \u65e5\u672c \U0001F600", "\"caf\u00e9 \u65e5\u672c \U0001F600\"" },
    // A JSON array (a leaf-list's values) goes as typed.
    { R"(["a","b"])", R"(["a","b"])" },
    { "[1,2]", "[1,2]" },
    { "[]", "[]" },
    { "[ 1 ,\t\"x\" ]", "[ 1 ,\t\"x\" ]" },
    { R"([true,null,{"a":[1.5]}])", R"([true,null,{"a":[1.5]}])" },
    { "[1,]", R"("[1,]")" },
    { R"(["a")", R"("[\"a\"")" },
    { "[01]", R"("[01]")" },
    { "[1] ", R"("[1] ")" },
    { "[1][2]", R"("[1][2]")" },
    { "[\"a\tb\"]", R"("[\"a\tb\"]")" },
    { R"([{"a":1,}])", R"("[{\"a\":1,}]")" },
    // Any other JSON is text.
    { R"({"a":1})", R"("{\"a\":1}")" },
};

TEST(LeafValueTextTest, SendsJsonNumbersTruthWordsStringsAndArraysElseTheTypedText)
{
    for (const QuoteCase &c : quoteCases) {
        // A mismatch prints the typed value in brackets so leading and trailing whitespace shows.
        EXPECT_EQ(QuoteValueText(QString::fromUtf8(c.value)), QString::fromUtf8(c.sent))
            << '[' << c.value << ']';
    }
}

TEST(LeafValueTextTest, ANulIsEscapedAndDeepNestingIsText)
{
    EXPECT_EQ(QuoteValueText(QString::fromUtf16(u"a\u0000b", 3)), QStringLiteral("\"a\\u0000b\""));
    // A raw NUL between quotes is not a valid JSON string, so the quotes themselves are escaped
    // and the whole text is wrapped again.
    EXPECT_EQ(QuoteValueText(QString::fromUtf16(u"\"a\u0000b\"", 5)),
        QStringLiteral("\"\\\"a\\u0000b\\\"\""));
    // 64 levels of nested empty arrays still count as one JSON array and go unchanged.
    const QString shallow = QString(64, QLatin1Char('[')) + QString(64, QLatin1Char(']'));
    EXPECT_EQ(QuoteValueText(shallow), shallow);
    // Far deeper than any value typed: taken as text, and read without exhausting the stack.
    const QString deep = QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']'));
    // Brackets need no escaping, so the expected text is just the input between quotes.
    EXPECT_EQ(QuoteValueText(deep), QLatin1Char('"') + deep + QLatin1Char('"'));
}

struct SplitCase
{
    const char *path;
    const char *parent;
    const char *leaf;
};

// The split ignores predicate brackets. A slash inside [name=Ethernet1/1] splits there, giving
// parent "/interfaces/interface[name=Ethernet1" and leaf "1]". A single leading slash leaves an
// empty parent, and a trailing slash leaves an empty leaf.
const SplitCase splitCases[] = {
    { "/interfaces/interface[name=eth0]/config/mtu", "/interfaces/interface[name=eth0]/config",
        "mtu" },
    { "/system/config/hostname", "/system/config", "hostname" },
    { "hostname", "", "hostname" },
    { "/hostname", "", "hostname" },
    { "system/config", "system", "config" },
    { "/interfaces/interface[name=Ethernet1/1]", "/interfaces/interface[name=Ethernet1", "1]" },
    { "/x/", "/x", "" },
    { "", "", "" },
};

TEST(LeafValueTextTest, SplitsAtTheLastSlashWhereverItIs)
{
    for (const SplitCase &c : splitCases) {
        const LeafPath split = SplitLeafPath(QString::fromUtf8(c.path));
        EXPECT_EQ(split.parent, QString::fromUtf8(c.parent)) << c.path;
        EXPECT_EQ(split.leaf, QString::fromUtf8(c.leaf)) << c.path;
    }
}

TEST(LeafValueTextTest, MemberTextNamesTheLeafAndCarriesTheValuesJson)
{
    EXPECT_EQ(LeafValueText(QStringLiteral("mtu"), QStringLiteral("9000")),
        QStringLiteral("\"mtu\":9000"));
    EXPECT_EQ(LeafValueText(QStringLiteral("hostname"), QStringLiteral("router1")),
        QStringLiteral("\"hostname\":\"router1\""));
    EXPECT_EQ(LeafValueText(QStringLiteral("enabled"), QStringLiteral("TRUE")),
        QStringLiteral("\"enabled\":true"));
    // A null QString value is sent as the empty JSON string.
    EXPECT_EQ(LeafValueText(QStringLiteral("mtu"), QString()), QStringLiteral("\"mtu\":\"\""));
    // The name is a JSON string too: whatever it holds, the member stays one member.
    EXPECT_EQ(LeafValueText(QStringLiteral("a\"b\\c"), QStringLiteral("v")),
        QStringLiteral("\"a\\\"b\\\\c\":\"v\""));
}

// setPath is where the request is sent, valueText is the leaf's member text, json is the request
// body, and readBackPath is where the result is read after the set.
struct PlanCase
{
    const char *operation;
    const char *path;
    const char *value;
    const char *setPath;
    const char *valueText;
    const char *json;
    const char *readBack;
};

// For UPDATE, the set goes to the parent and the body is valueText inside braces; "/x/enabled"
// with TRUE gives {"enabled":true} at "/x". For REPLACE, the set goes to the full path and the
// body is only the quoted value, such as 9000. For DELETE, the body is empty but valueText is
// still built from the empty value. Read-back goes to the parent, except for a bare "system" with
// no slash, which reads back "system" itself, while "/system" reads back "".
const PlanCase planCases[] = {
    { "UPDATE", "/interfaces/interface[name=eth0]/config/mtu", "9000",
        "/interfaces/interface[name=eth0]/config", "\"mtu\":9000", "{\"mtu\":9000}",
        "/interfaces/interface[name=eth0]/config" },
    { "UPDATE", "/system/config/login-banner", "\"Hi\"", "/system/config",
        "\"login-banner\":\"Hi\"", "{\"login-banner\":\"Hi\"}", "/system/config" },
    { "UPDATE", "/x/enabled", "TRUE", "/x", "\"enabled\":true", "{\"enabled\":true}", "/x" },
    { "UPDATE", "/system/config/login-banner", R"(a","motd-banner":"changed too)", "/system/config",
        R"("login-banner":"a\",\"motd-banner\":\"changed too")",
        R"({"login-banner":"a\",\"motd-banner\":\"changed too"})", "/system/config" },
    { "UPDATE", "/system/dns/config/search", R"(["a","b"])", "/system/dns/config",
        R"("search":["a","b"])", R"({"search":["a","b"]})", "/system/dns/config" },
    { "UPDATE", "hostname", "r1", "", "\"hostname\":\"r1\"", "{\"hostname\":\"r1\"}", "" },
    { "UPDATE", "/interfaces/interface[name=Ethernet1/1]", "v",
        "/interfaces/interface[name=Ethernet1", "\"1]\":\"v\"", "{\"1]\":\"v\"}",
        "/interfaces/interface[name=Ethernet1" },
    // A Replace names the leaf itself and sends its value alone: a one-member object at the
    // container would take every sibling of the leaf away.
    { "REPLACE", "/system/config/hostname", "router1", "/system/config/hostname",
        "\"hostname\":\"router1\"", "\"router1\"", "/system/config" },
    { "REPLACE", "/interfaces/interface[name=eth0]/config/mtu", "9000",
        "/interfaces/interface[name=eth0]/config/mtu", "\"mtu\":9000", "9000",
        "/interfaces/interface[name=eth0]/config" },
    { "REPLACE", "/x/enabled", "false", "/x/enabled", "\"enabled\":false", "false", "/x" },
    { "REPLACE", "/system/config/login-banner", "\"Hi\"", "/system/config/login-banner",
        "\"login-banner\":\"Hi\"", "\"Hi\"", "/system/config" },
    { "REPLACE", "hostname", "r1", "hostname", "\"hostname\":\"r1\"", "\"r1\"", "" },
    { "REPLACE", "/system/config/motd-banner", R"(see C:\new)", "/system/config/motd-banner",
        R"("motd-banner":"see C:\\new")", R"("see C:\\new")", "/system/config" },
    // A Delete removes the typed element only and reads back one level above it.
    { "DELETE", "/system/config/hostname", "", "/system/config/hostname", "\"hostname\":\"\"", "",
        "/system/config" },
    { "DELETE", "/system", "", "/system", "\"system\":\"\"", "", "" },
    { "DELETE", "system", "", "system", "\"system\":\"\"", "", "system" },
};

TEST(LeafValueTextTest, PlansEachOperationSoThatOnlyTheLeafChanges)
{
    for (const PlanCase &c : planCases) {
        // Each row makes four checks, so the trace tags any failure with the operation and path.
        SCOPED_TRACE(std::string(c.operation) + " " + c.path);
        const LeafSet set = PlanLeafSet(
            QString::fromUtf8(c.operation), QString::fromUtf8(c.path), QString::fromUtf8(c.value));
        EXPECT_EQ(set.setPath, QString::fromUtf8(c.setPath));
        EXPECT_EQ(set.valueText, QString::fromUtf8(c.valueText));
        EXPECT_EQ(set.json, QString::fromUtf8(c.json));
        EXPECT_EQ(set.readBackPath, QString::fromUtf8(c.readBack));
    }
}

} // namespace
