/*
 * Checks ParsePathString, which parses slash-separated path text and appends the resulting
 * elements, with their bracketed keys, to a gnmi::Path. A table maps texts to a compact rendering
 * produced by Describe; it covers slashes inside keys, several bracket groups on one element, and
 * malformed groups. A randomized test compares the parser with ParseOneKeyPerElement, a plain
 * reference model, on every generated text that has no "][" pair. Two further tests check that
 * parsing appends without touching origin or target and that bytes pass through unchanged.
 */
#include "pathtext.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <string_view>

namespace {

// Renders the parsed elements compactly: names separated by ';', keys as [k=v] in
// ascending order, so a case reads like the text it came from.
std::string Describe(const gnmi::Path &path)
{
    std::string out;
    for (int i = 0; i < path.elem_size(); ++i) {
        if (i > 0)
            out += ';';
        out += path.elem(i).name();
        // Copied into a std::map because the protobuf key map has no fixed iteration order;
        // sorting makes the rendering stable.
        std::map<std::string, std::string> keys(
            path.elem(i).key().begin(), path.elem(i).key().end());
        for (const auto &[k, v] : keys)
            out += "[" + k + "=" + v + "]";
    }
    return out;
}

struct PathCase
{
    const char *text;
    const char *elements;
};

// Duplicate keys keep the first value, and a group with an empty key or empty value is dropped. In
// "a[k=v" there is no ']', so the parser steps past 'a' and '[' and takes "k=v" as an element
// name.
const PathCase pathCases[] = {
    { "", "" },
    { "/", "" },
    { "interfaces", "interfaces" },
    { "interfaces/interface[name=eth0]/state", "interfaces;interface[name=eth0];state" },
    { "/interfaces//interface/", "interfaces;interface" },
    // Every bracket group that directly follows the one before it adds its key.
    { "a[k=v][j=w]/b", "a[j=w][k=v];b" },
    { "a[k=v][j=w]", "a[j=w][k=v]" },
    { "network-instances/network-instance[name=default]/protocols/"
      "protocol[identifier=BGP][name=bgp2]/bgp/global/config/as",
        "network-instances;network-instance[name=default];protocols;"
        "protocol[identifier=BGP][name=bgp2];bgp;global;config;as" },
    { "a[k=v][j=w][l=u]/b", "a[j=w][k=v][l=u];b" },
    { "a[k=x/y][j=p/q]/b", "a[j=p/q][k=x/y];b" },
    { "a[k=v][j=x=y]", "a[j=x=y][k=v]" },
    { "a[k=v][k=w]/b", "a[k=v];b" },
    { "a[k=v][j=]/b", "a[k=v];b" },
    { "a[k=v][]/b", "a[k=v];b" },
    { "a[k=v][=w]/b", "a[k=v];b" },
    { "a[b][k=v]/c", "a[k=v];c" },
    // A group that does not follow at once, or is not closed, adds nothing.
    { "a[k=v]x[j=w]/b", "a[k=v];b" },
    { "a[k=v] [j=w]/b", "a[k=v];b" },
    { "a[k=v][j=w", "a[k=v]" },
    { "a[k=v][j=w/b", "a[k=v];b" },
    { "a[name=x/y]/b", "a[name=x/y];b" },
    { "interfaces/interface[name=Ethernet1/1]/state",
        "interfaces;interface[name=Ethernet1/1];state" },
    { "a[k=x=y]/c", "a[k=x=y];c" },
    { "a[k=]", "a" },
    { "[k=v]/b", "b" },
    { "a/[k=v]", "a" },
    { "a/b[c", "a;c" },
    { "a[k=v", "k=v" },
    { "a b/c", "a b;c" },
    { "openconfig:interfaces/interface", "openconfig:interfaces;interface" },
    { "a[k=v]x/b", "a[k=v];b" },
    { "a[=v]/b", "a;b" },
    { "/a[k=v]/", "a[k=v]" },
    { " a / b ", " a ; b " },
    { "a[k=\"q\"]", "a[k=\"q\"]" },
    // Groups that are not [key=value] give their element without a key.
    { "a[b]/c", "a;c" },
    { "a=b[c]/d", "a=b;d" },
    { "a]b[c=d]/e", "a]b;e" },
    { "]a[b", "]a" },
};

TEST(PathTextTest, ParsesTextsIntoElements)
{
    for (const PathCase &c : pathCases) {
        gnmi::Path path;
        kestravo::ParsePathString(path, c.text);
        EXPECT_EQ(Describe(path), c.elements) << "text: " << c.text;
    }
}

// The element rules as they stood when an element could have at most one key, written the
// plain way (a search from each position to the end of the text). Every text in which no
// ']' is directly followed by '[' must still parse to exactly this.
void ParseOneKeyPerElement(gnmi::Path &path, std::string_view text)
{
    constexpr auto npos = std::string_view::npos;
    const auto append = [&path](std::string_view segment) {
        // A segment is dropped when it is empty or starts with '['. Otherwise, the text before the
        // first '[' becomes the element name.
        const size_t open = segment.find('[');
        if (segment.empty() || open == 0)
            return;
        gnmi::PathElem *elem = path.add_elem();
        elem->set_name(std::string(segment.substr(0, open)));
        if (open == npos)
            return;
        // Uses the first '=' and the first ']' of the segment. A key needs both to follow '[' in
        // that order, with a non-empty key and value, so "a[k=]" keeps only the element "a".
        const size_t equals = segment.find('=');
        const size_t close = segment.find(']');
        if (equals == npos || close == npos || equals < open || close < equals || equals == open + 1
            || close == equals + 1)
            return;
        (*elem->mutable_key())[std::string(segment.substr(open + 1, equals - open - 1))]
            = std::string(segment.substr(equals + 1, close - equals - 1));
    };
    size_t p = 0;
    while (p < text.size()) {
        const size_t bracket = text.find('[', p);
        const size_t slash = text.find('/', p);
        size_t end = slash;
        // When a '[' comes before the next '/', the segment runs to the first '/' after the ']'.
        // This keeps slashes inside keys, as in "x/y".
        if (bracket != npos && (slash == npos || bracket < slash)) {
            const size_t close = text.find(']', p);
            // With no ']' left, skip one character and try again from there.
            if (close == npos) {
                ++p;
                continue;
            }
            end = text.find('/', close);
        }
        if (end == npos)
            end = text.size();
        append(text.substr(p, end - p));
        // Skips the '/' that ended the segment; at the end of the text, p passes the size and the
        // loop stops.
        p = end + 1;
    }
}

TEST(PathTextTest, TextsWithoutAdjacentGroupsParseAsWithOneKeyPerElement)
{
    // A fixed seed makes every run generate the same texts.
    std::mt19937 random(2718);
    const char alphabet[] = "ab=[]/";
    int compared = 0;
    for (int round = 0; round < 200000; ++round) {
        // Lengths run from 0 to 15 characters.
        std::string text(random() % 16, 'a');
        for (char &c : text)
            c = alphabet[random() % (sizeof alphabet - 1)];
        // Texts with ']' directly before '[' are the only ones where the two parsers may differ,
        // so they are skipped.
        if (text.find("][") != std::string::npos)
            continue;
        ++compared;
        gnmi::Path expected;
        ParseOneKeyPerElement(expected, text);
        gnmi::Path parsed;
        kestravo::ParsePathString(parsed, text);
        ASSERT_EQ(Describe(parsed), Describe(expected)) << "text: " << text;
    }
    // Guards against the filter skipping so many texts that the comparison proves little.
    EXPECT_GT(compared, 100000);
}

TEST(PathTextTest, AppendsAndLeavesOtherFieldsAlone)
{
    gnmi::Path path;
    path.set_origin("openconfig");
    path.set_target("dev1");
    path.add_elem()->set_name("first");
    kestravo::ParsePathString(path, "interfaces/interface[name=eth0]");
    // The new elements follow the element that was already there.
    EXPECT_EQ(Describe(path), "first;interfaces;interface[name=eth0]");
    EXPECT_EQ(path.origin(), "openconfig");
    EXPECT_EQ(path.target(), "dev1");
}

TEST(PathTextTest, CopiesBytesUnchanged)
{
    const char raw[] = "caf\xc3\xa9/\xff\xfe[k\x01=v\x00w]";
    // raw holds an embedded zero byte, so the string is built with an explicit length; the minus
    // one drops only the array's terminator.
    const std::string text(raw, sizeof raw - 1);
    gnmi::Path path;
    kestravo::ParsePathString(path, text);
    ASSERT_EQ(path.elem_size(), 2);
    EXPECT_EQ(path.elem(0).name(), "caf\xc3\xa9");
    EXPECT_EQ(path.elem(1).name(), "\xff\xfe");
    ASSERT_EQ(path.elem(1).key().count("k\x01"), 1u);
    // The value keeps its embedded zero byte, so it is compared as a three-byte string.
    EXPECT_EQ(path.elem(1).key().at("k\x01"), std::string("v\0w", 3));
}

} // namespace
