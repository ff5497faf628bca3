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
    { "42", "42" },
    { "-1.5e3", "-1.5e3" },
    { "0x1F", "0x1F" },
    { "true", "true" },
    { "FALSE", "FALSE" },
    { "abc", "\"abc\"" },
    { "1,5", "\"1,5\"" },
    { "12abc", "\"12abc\"" },
    { "7 ", "\"7 \"" },
    { "\"Hi\"", "\"Hi\"" },
    { "\"open", "\"open\"" },
    { "close\"", "\"close\"" },
    { "", "\"\"" },
    // A single quote both starts and ends the typed value, so nothing is added.
    { "\"", "\"" },
};

TEST(LeafValueTextTest, QuotesEverythingButNumbersAndTruthWords)
{
    for (const QuoteCase &c : quoteCases) {
        EXPECT_EQ(QuoteValueText(QString::fromUtf8(c.value)), QString::fromUtf8(c.sent))
            << '[' << c.value << ']';
    }
}

struct SplitCase
{
    const char *path;
    const char *parent;
    const char *leaf;
};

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

TEST(LeafValueTextTest, MemberTextNamesTheLeafAndCarriesTheQuotedValue)
{
    EXPECT_EQ(LeafValueText(QStringLiteral("mtu"), QStringLiteral("9000")),
        QStringLiteral("\"mtu\":9000"));
    EXPECT_EQ(LeafValueText(QStringLiteral("hostname"), QStringLiteral("router1")),
        QStringLiteral("\"hostname\":\"router1\""));
    EXPECT_EQ(LeafValueText(QStringLiteral("enabled"), QStringLiteral("TRUE")),
        QStringLiteral("\"enabled\":TRUE"));
    EXPECT_EQ(LeafValueText(QStringLiteral("mtu"), QString()), QStringLiteral("\"mtu\":\"\""));
}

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

const PlanCase planCases[] = {
    { "UPDATE", "/interfaces/interface[name=eth0]/config/mtu", "9000",
        "/interfaces/interface[name=eth0]/config", "\"mtu\":9000", "{\"mtu\":9000}",
        "/interfaces/interface[name=eth0]/config" },
    { "UPDATE", "/system/config/login-banner", "\"Hi\"", "/system/config",
        "\"login-banner\":\"Hi\"", "{\"login-banner\":\"Hi\"}", "/system/config" },
    { "UPDATE", "/x/enabled", "TRUE", "/x", "\"enabled\":TRUE", "{\"enabled\":TRUE}", "/x" },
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
    // A Delete removes the typed element only and reads back one level above it.
    { "DELETE", "/system/config/hostname", "", "/system/config/hostname", "\"hostname\":\"\"", "",
        "/system/config" },
    { "DELETE", "/system", "", "/system", "\"system\":\"\"", "", "" },
    { "DELETE", "system", "", "system", "\"system\":\"\"", "", "system" },
};

TEST(LeafValueTextTest, PlansEachOperationSoThatOnlyTheLeafChanges)
{
    for (const PlanCase &c : planCases) {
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
