/*
 * Checks the helpers that turn a typed leaf value into JSON member text. QuoteValueText leaves
 * numbers and truth words as typed and puts double quotes round anything else, adding a quote only
 * at an end that lacks one. SplitLeafPath cuts a path at its last slash, and LeafValueText joins
 * the quoted leaf name to the quoted value.
 */
#include "leafvaluetext.h"

#include <gtest/gtest.h>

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

// The last slash is taken even inside a key's brackets, so Ethernet1/1 is cut in two, and a
// trailing slash leaves an empty leaf.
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
    // A null value is sent as an empty JSON string, the same as an empty typed value in
    // quoteCases.
    EXPECT_EQ(LeafValueText(QStringLiteral("mtu"), QString()), QStringLiteral("\"mtu\":\"\""));
}

} // namespace
