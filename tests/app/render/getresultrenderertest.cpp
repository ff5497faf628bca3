#include "getresultrenderer.h"

#include "ckestravooperations.h"
#include "ckestravoresults.h"
#include "connectedsites.h"
#include "ctreecontrol.h"
#include "faketarget.h"
#include "devicedata.h"
#include "gnmiclient.h"
#include "pathoftreeitem.h"
#include "resultpathindex.h"
#include "resultsession.h"
#include "siterecord.h"
#include "treedump.h"
#include "updatetext.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <random>
#include <string>
#include <vector>

using kestravo::gNMIClient;
using kestravo::testsupport::FakeTarget;

namespace {

// A result tree with its index, as a session tab has it.
struct RenderedTree
{
    RenderedTree() { index = new ResultPathIndex(&tree); }

    void Render(const std::vector<std::string> &results)
    {
        GetResultRenderer(&tree, index).Render(results);
    }

    // Entries that name an item no longer in the tree.
    QStringList StaleKeys() const
    {
        QStringList stale;
        for (auto it = index->Entries().cbegin(); it != index->Entries().cend(); ++it) {
            if (!tree.IsValidItem(it.value()))
                stale << it.key();
        }
        return stale;
    }

    // Items with children that are not expanded.
    QStringList Collapsed() const
    {
        QStringList collapsed;
        std::vector<TreeItem> pending { tree.GetRootItem() };
        for (TreeItem root = tree.GetNextSiblingItem(tree.GetRootItem()); root;
             root = tree.GetNextSiblingItem(root))
            pending.push_back(root);
        while (!pending.empty()) {
            const TreeItem item = pending.back();
            pending.pop_back();
            if (!item)
                continue;
            if (tree.ItemHasChildren(item) && !tree.GetItemState(item, CTreeControl::StateExpanded))
                collapsed << tree.GetItemText(item);
            for (TreeItem child = tree.GetChildItem(item); child;
                 child = tree.GetNextSiblingItem(child))
                pending.push_back(child);
        }
        return collapsed;
    }

    // Every entry as its key and the texts of its item's path, root first.
    QMap<QString, QStringList> EntryPaths() const
    {
        QMap<QString, QStringList> paths;
        for (auto it = index->Entries().cbegin(); it != index->Entries().cend(); ++it) {
            QStringList path;
            for (TreeItem item = it.value(); item; item = tree.GetParentItem(item))
                path.prepend(tree.GetItemText(item));
            paths.insert(it.key(), path);
        }
        return paths;
    }

    QSet<QString> Keys() const
    {
        const QList<QString> keys = index->Entries().keys();
        return QSet<QString>(keys.begin(), keys.end());
    }

    CTreeControl tree;
    ResultPathIndex *index = nullptr;
};

struct RenderCase
{
    const char *name;
    std::vector<std::string> results;
    const char *dump;
};

const std::vector<RenderCase> RenderCases = {
    { "one leaf in a list entry with one key",
        { R"({"openconfig:interfaces":{"interface":[{"name":"eth0","state":{"counters":{"in-octets":"5"}}}]}})" },
        R"("openconfig:interfaces":
  "interface":
    ["name"="eth0"]
      "state":
        "counters":
          "in-octets":"5"
)" },
    { "an unquoted string value",
        { R"({"interfaces":{"interface":[{"name":"eth0","state":{"oper-status":UP}}]}})" },
        R"("interfaces":
  "interface":
    ["name"="eth0"]
      "state":
        "oper-status":UP
)" },
    { "a container value keeps its leaves in order",
        { R"({"interfaces":{"interface":[{"name":"eth0","config":{"mtu":1500,"name":"eth0","type":"iana-if-type:ethernetCsmacd"}}]}})" },
        R"("interfaces":
  "interface":
    ["name"="eth0"]
      "config":
        "mtu":1500
        "name":"eth0"
        "type":"iana-if-type:ethernetCsmacd"
)" },
    { "a list entry with two keys nests the key nodes",
        { R"({"network-instances":{"network-instance":[{"name":"default","protocols":{"protocol":[{"identifier":"BGP","name":"bgp","config":{"enabled":true}}]}}]}})" },
        R"("network-instances":
  "network-instance":
    ["name"="default"]
      "protocols":
        "protocol":
          ["identifier"="BGP"]
            ["name"="bgp"]
              "config":
                "enabled":true
)" },
    { "a list key after a container takes the container over",
        { R"({"interfaces":{"interface":{"config":{"mtu":1500},"name":"eth0","state":{"oper-status":"UP"}}}})" },
        R"("interfaces":
  "interface":
    ["name"="eth0"]
      "config":
        "mtu":1500
      "state":
        "oper-status":"UP"
)" },
    { "texts sharing a prefix meet in the same nodes",
        { R"({"interfaces":{"interface":[{"name":"eth0","state":{"oper-status":UP}}]}})",
            R"({"interfaces":{"interface":[{"name":"eth0","state":{"admin-status":UP}}]}})",
            R"({"interfaces":{"interface":[{"name":"eth1","state":{"oper-status":DOWN}}]}})" },
        R"("interfaces":
  "interface":
    ["name"="eth0"]
      "state":
        "oper-status":UP
        "admin-status":UP
    ["name"="eth1"]
      "state":
        "oper-status":DOWN
)" },
    { "a second key after members takes over the members the first key took",
        { R"({"interfaces":{"interface":{"config":{"mtu":1500},"name":"eth0","state":{"a":1},"other":"x","more":{"b":2}}}})" },
        R"("interfaces":
  "interface":
    ["name"="eth0"]
      ["other"="x"]
        "config":
          "mtu":1500
        "state":
          "a":1
        "more":
          "b":2
)" },
    { "a scalar after a container member is lifted over it", { R"({"a":{"b":{"c":1},"d":2}})" },
        R"("a":
  ["d"=2]
    "b":
      "c":1
)" },
    { "a member after an array goes back to the array's holder",
        { R"({"a":{"l":[{"k":"1","v":{"w":2}}],"b":{"x":1}}})" },
        R"("a":
  "l":
    ["k"="1"]
      "v":
        "w":2
  "b":
    "x":1
)" },
    { "a second text renders as it does alone",
        { R"({"x":1})", R"({"a":{"b":{"c":1},"d":{"e":2}}})" },
        R"("x":1
"a":
  "b":
    "c":1
  "d":
    "e":2
)" },
    { "list entries with only leaves", { R"({"a":{"l":[{"k":"1","w":2},{"k":"2","w":3}]}})" },
        R"("a":
  "l":
    "k":"1"
    "w":2
    "k":"2"
    "w":3
)" },
    // A whole list in one text: each entry beside the ones before it, whatever its members
    // added below it; the pairs in front of a container that is not a list entry are leaves.
    { "the entries of a list in one text are siblings",
        { R"({"interfaces":{"interface":[{"name":"eth0","config":{"mtu":1500},"state":{"name":"eth0","mtu":1500,"counters":{"in-octets":"5"}}},{"name":"eth1","config":{"mtu":9000}},{"name":"eth2","state":{"counters":{"in-octets":"7"}}}]}})" },
        R"("interfaces":
  "interface":
    ["name"="eth0"]
      "config":
        "mtu":1500
      "state":
        "name":"eth0"
        "mtu":1500
        "counters":
          "in-octets":"5"
    ["name"="eth1"]
      "config":
        "mtu":9000
    ["name"="eth2"]
      "state":
        "counters":
          "in-octets":"7"
)" },
    { "entries of a list nested in an entry return to their own list",
        { R"({"ni":{"n":[{"name":"a","p":{"q":[{"id":"1","c":{"x":1}},{"id":"2","c":{"x":2}}]}},{"name":"b","p":{"y":3}}]}})" },
        R"("ni":
  "n":
    ["name"="a"]
      "p":
        "q":
          ["id"="1"]
            "c":
              "x":1
          ["id"="2"]
            "c":
              "x":2
    ["name"="b"]
      "p":
        "y":3
)" },
    { "pairs in front of a container at the top level are leaves",
        { R"({"x":1,"y":"z","a":{"b":2}})" }, R"("x":1
"y":"z"
"a":
  "b":2
)" },
    { "blanks between the entries of a list",
        { R"({"l":[{"k":1,"v":{"w":2}} , {"k":2,"v":{"w":3}}]})" }, R"("l":
  ["k"=1]
    "v":
      "w":2
  ["k"=2]
    "v":
      "w":3
)" },
    // A leaf list is one leaf whose text holds the whole array.
    { "an array of scalars", { R"({"a":{"x":[1,2,3]}})" }, R"("a":
  "x":[1,2,3]
)" },
    { "an array whose last element another one ends with", { R"({"a":{"x":[10,1]}})" },
        R"("a":
  "x":[10,1]
)" },
    { "leaf lists of one and three strings and numbers",
        { R"({"system":{"aaa":{"authentication":{"config":{"authentication-method":["openconfig-aaa-types:LOCAL"],"m3":["openconfig-aaa-types:LOCAL","openconfig-aaa-types:TACACS_ALL","x"],"n1":[7],"n3":[1,2,3]}}}}})" },
        R"("system":
  "aaa":
    "authentication":
      "config":
        "authentication-method":["openconfig-aaa-types:LOCAL"]
        "m3":["openconfig-aaa-types:LOCAL","openconfig-aaa-types:TACACS_ALL","x"]
        "n1":[7]
        "n3":[1,2,3]
)" },
    { "commas, brackets and braces-free texts inside a leaf list's strings",
        { R"({"a":{"x":["p,q","r]s","[t"],"y":1}})" }, R"("a":
  "x":["p,q","r]s","[t"]
  "y":1
)" },
    { "an empty array", { R"({"a":{"x":[],"y":1}})" }, R"("a":
  "x":[]
  "y":1
)" },
    // Members in front of an object: a leaf list is never a list key, nor lifted as one.
    { "a leaf list in front of a container of a list entry is a leaf",
        { R"({"l":[{"k":"1","tags":["a","b"],"v":{"w":2}}]})" }, R"("l":
  ["k"="1"]
    "tags":["a","b"]
    "v":
      "w":2
)" },
    { "a leaf list after a container is a leaf", { R"({"a":{"b":{"c":1},"x":[1,2]}})" },
        R"("a":
  "b":
    "c":1
  "x":[1,2]
)" },
    { "a leaf list after a container, before another container",
        { R"({"a":{"b":{"c":1},"x":[1,2],"d":{"e":2}}})" }, R"("a":
  "b":
    "c":1
  "x":[1,2]
  "d":
    "e":2
)" },
    { "a key after a leaf list takes it over with the other members",
        { R"({"interfaces":{"interface":{"tags":["a"],"config":{"mtu":1500},"name":"eth0","state":{"oper-status":"UP"}}}})" },
        R"("interfaces":
  "interface":
    ["name"="eth0"]
      "tags":["a"]
      "config":
        "mtu":1500
      "state":
        "oper-status":"UP"
)" },
    // A last piece is dropped only where it repeats a whole piece of its object, and then
    // alone; a piece that another one merely ends with is a leaf of its own.
    { "a leaf whose text another leaf's text ends with",
        { R"({"state":{"ifindex":5,"index":5}})", R"({"c":{"ip-mtu":1500,"mtu":1500}})",
            R"({"d":{"logging-enabled":true,"enabled":true}})" },
        R"("state":
  "ifindex":5
  "index":5
"c":
  "ip-mtu":1500
  "mtu":1500
"d":
  "logging-enabled":true
  "enabled":true
)" },
    { "a last piece that repeats a whole piece goes alone",
        { R"({"a":{"k":"1","w":2,"k":1}})" }, R"("a":
  "k":"1"
  "w":2
)" },
    { "a trailing comma drops nothing", { R"({"a":{"x":"1",}})" }, R"("a":
  "x":"1"
)" },
    { "braces inside a quoted value are text", { R"({"a":{"d":"x{y}z"}})" }, R"("a":
  "d":"x{y}z"
)" },
    { "the same leaf twice is drawn once", { R"({"a":{"b":1}})", R"({"a":{"b":1}})" }, R"("a":
  "b":1
)" },
    { "a leaf found as a non-last piece takes the pieces after it",
        { R"({"a":{"b":1}})", R"({"a":{"b":1,"c":2}})" }, R"("a":
  "b":1
    "c":2
)" },
    // The lifted container holds a key node, whose entry is keyed by its raw piece, not by
    // its text: a later text along that path must not find the deleted original.
    { "a lifted subtree leaves no entry behind",
        { R"({"i":{"e":{"c":[{"k":"1","v":{"w":2}}]},"name":"eth0","s":{"o":1}}})",
            R"({"i":{"e":{"c":[{"k":"1","v":{"w":3}}]}}})" },
        R"("i":
  ["name"="eth0"]
    "e":
      "c":
        ["k"="1"]
          "v":
            "w":2
    "s":
      "o":1
  "e":
    "c":
      ["k"="1"]
        "v":
          "w":3
)" },
    // JSON_IETF: names carry their module at the top of a value and wherever the module
    // changes, inside list entries too; each draws the shape of its plain form.
    { "JSON_IETF: one leaf in a list entry with one key",
        { R"({"openconfig-interfaces:interfaces":{"interface":[{"name":"eth0","state":{"counters":{"openconfig-interfaces:in-octets":"5"}}}]}})" },
        R"("openconfig-interfaces:interfaces":
  "interface":
    ["name"="eth0"]
      "state":
        "counters":
          "openconfig-interfaces:in-octets":"5"
)" },
    { "JSON_IETF: a container value keeps its leaves in order",
        { R"({"interfaces":{"interface":[{"name":"eth0","config":{"openconfig-interfaces:mtu":1500,"openconfig-interfaces:name":"eth0","openconfig-interfaces:type":"iana-if-type:ethernetCsmacd"}}]}})" },
        R"("interfaces":
  "interface":
    ["name"="eth0"]
      "config":
        "openconfig-interfaces:mtu":1500
        "openconfig-interfaces:name":"eth0"
        "openconfig-interfaces:type":"iana-if-type:ethernetCsmacd"
)" },
    { "JSON_IETF: a system config answer keeps every leaf",
        { R"({"system":{"config":{"openconfig-system:domain-name":"foo.bar.com","openconfig-system:hostname":"dev01","openconfig-system:login-banner":"","openconfig-system:motd-banner":""}}})" },
        R"("system":
  "config":
    "openconfig-system:domain-name":"foo.bar.com"
    "openconfig-system:hostname":"dev01"
    "openconfig-system:login-banner":""
    "openconfig-system:motd-banner":""
)" },
    { "JSON_IETF: a list entry with two keys nests the key nodes",
        { R"({"network-instances":{"network-instance":[{"name":"default","protocols":{"protocol":[{"openconfig-network-instance:identifier":"openconfig-policy-types:BGP","openconfig-network-instance:name":"bgp","config":{"enabled":true}}]}}]}})" },
        R"("network-instances":
  "network-instance":
    ["name"="default"]
      "protocols":
        "protocol":
          ["openconfig-network-instance:identifier"="openconfig-policy-types:BGP"]
            ["openconfig-network-instance:name"="bgp"]
              "config":
                "enabled":true
)" },
    { "JSON_IETF: a list key after a container takes the container over",
        { R"({"interfaces":{"interface":{"openconfig-interfaces:config":{"mtu":1500},"openconfig-interfaces:name":"eth0","openconfig-interfaces:state":{"oper-status":"UP"}}}})" },
        R"("interfaces":
  "interface":
    ["openconfig-interfaces:name"="eth0"]
      "openconfig-interfaces:config":
        "mtu":1500
      "openconfig-interfaces:state":
        "oper-status":"UP"
)" },
    { "JSON_IETF: a scalar after a container member is lifted over it",
        { R"({"a":{"m:b":{"c":1},"m:d":2}})" }, R"("a":
  ["m:d"=2]
    "m:b":
      "c":1
)" },
    { "JSON_IETF: list entries with only leaves",
        { R"({"a":{"l":[{"m:k":"1","m:w":2},{"m:k":"2","m:w":3}]}})" }, R"("a":
  "l":
    "m:k":"1"
    "m:w":2
    "m:k":"2"
    "m:w":3
)" },
    { "a long leaf list stays one leaf", { R"({"a":{"x":[5,6,7,8,9]}})" }, R"("a":
  "x":[5,6,7,8,9]
)" },
    { "keys that follow containers one after another nest, and the last takes everything",
        { R"({"o":{"big":{"l0":1,"l1":2},"k0":"v","c0":{"x":1},"k1":"v","c1":{"x":1},"k2":"v","c2":{"x":1}}})" },
        R"("o":
  ["k0"="v"]
    ["k1"="v"]
      ["k2"="v"]
        "big":
          "l0":1
          "l1":2
        "c0":
          "x":1
        "c1":
          "x":1
        "c2":
          "x":1
)" },
    { "a text along a path that a lift took draws that path anew",
        { R"({"o":{"big":{"l0":1},"k0":"v","c0":{"x":1}}})", R"({"o":{"big":{"l1":2},"c0":{"y":3}}})" },
        R"("o":
  ["k0"="v"]
    "big":
      "l0":1
    "c0":
      "x":1
  "big":
    "l1":2
  "c0":
    "y":3
)" },
    { "a list entry whose leaves and containers alternate",
        { R"({"l":{"e":[{"name":"a","c0":{"x":1},"l0":1,"c1":{"y":2},"l1":2}]}})" },
        R"("l":
  "e":
    ["name"="a"]
      ["l0"=1]
        ["l1"=2]
          "c0":
            "x":1
          "c1":
            "y":2
)" },
    { "an empty object", { "{}" }, "" },
    { "a text without braces", { R"("a":1,"b":2)" }, "" },
    { "an empty list", {}, "" },
    { "extra closing braces leave the next text at the root level",
        { R"({"a":{"b":1}}}}})", R"({"c":{"d":2}})" }, R"("a":
  "b":1
"c":
  "d":2
)" },
    { "non-ASCII text is decoded from UTF-8",
        { "{\"a\":{\"d\":\"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x93\xa1\"}}" },
        "\"a\":\n  \"d\":\"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x93\xa1\"\n" },
};

TEST(GetResultRendererTest, RendersEachCaseIntoTheExpectedTree)
{
    for (const RenderCase &c : RenderCases) {
        RenderedTree rendered;
        rendered.Render(c.results);
        EXPECT_EQ(TreeDump(rendered.tree).toStdString(), c.dump) << c.name;
        EXPECT_EQ(rendered.StaleKeys(), QStringList()) << c.name;
        EXPECT_EQ(rendered.Collapsed(), QStringList()) << c.name;
        for (auto it = rendered.index->Entries().cbegin(); it != rendered.index->Entries().cend();
             ++it)
            EXPECT_EQ(rendered.tree.GetItemData(it.value()), 0u) << c.name;
    }
}

TEST(GetResultRendererTest, IndexKeysJoinTheRawPiecesOfAPath)
{
    const std::string first
        = R"({"interfaces":{"interface":[{"name":"eth0","state":{"oper-status":UP}}]}})";
    const std::string second
        = R"({"interfaces":{"interface":[{"name":"eth0","state":{"admin-status":UP}}]}})";
    const QString state = QStringLiteral(R"("interfaces":\"interface":\"name":"eth0"\"state":)");
    const QSet<QString> firstKeys = {
        QStringLiteral(R"("interfaces":)"),
        QStringLiteral(R"("interfaces":\"interface":)"),
        QStringLiteral(R"("interfaces":\"interface":\"name":"eth0")"),
        state,
        state + QStringLiteral(R"(\"oper-status":UP)"),
    };
    RenderedTree rendered;
    rendered.Render({ first });
    EXPECT_EQ(rendered.Keys(), firstKeys);
    const TreeItem keyNode
        = rendered.index->EntryItem(QStringLiteral(R"("interfaces":\"interface":\"name":"eth0")"));
    EXPECT_EQ(rendered.tree.GetItemText(keyNode), QStringLiteral(R"(["name"="eth0"])"));

    rendered.Render({ first, second });
    QSet<QString> bothKeys = firstKeys;
    bothKeys << state + QStringLiteral(R"(\"admin-status":UP)");
    EXPECT_EQ(rendered.Keys(), bothKeys);
    EXPECT_EQ(rendered.tree.GetCount(), 6);

    // A key that follows earlier members is entered under its node text; the keys of the
    // members it took over are gone.
    rendered.Render(
        { R"({"interfaces":{"interface":{"config":{"mtu":1500},"name":"eth0","state":{"oper-status":"UP"}}}})" });
    const QString keyed = QStringLiteral(R"("interfaces":\"interface":\["name"="eth0"])");
    EXPECT_EQ(rendered.Keys(),
        QSet<QString>(
            { QStringLiteral(R"("interfaces":)"), QStringLiteral(R"("interfaces":\"interface":)"),
                keyed, keyed + QStringLiteral(R"(\"state":)"),
                keyed + QStringLiteral(R"(\"state":\"oper-status":"UP")") }));
}

TEST(GetResultRendererTest, TextsThatShareAPrefixRenderAsIfScannedWhole)
{
    // A text that shares its start with the text before it continues the scan where that one
    // left it. A text without braces adds nothing, so the same texts with one put between
    // each two are scanned whole each, and must give the same tree and the same entries.
    // The shapes mix repeated paths, leaves found again, leaf lists (whose elements are drawn
    // but not entered), braces in values and lifts (a key after a container, a scalar after a
    // container).
    const std::vector<std::string> shapes = {
        R"({"a":{"l":[{"k":"K","v":{"w":W}}]}})",
        R"({"a":{"l":[{"k":"K","v":{"w":W,"u":K}}]}})",
        R"({"a":{"b":{"c":W},"d":K}})",
        R"({"i":{"e":{"cfg":{"m":W},"name":"K","st":{"s":W}}}})",
        R"({"a":{"x":[W,K,W]}})",
        R"({"a":{"l":[{"k":"K","v":{"w":"x{W}z"}}]}})",
        R"({"a":{"l":[{"k":"K"},{"k":"W"}]}})",
        R"({"a":{"l":[{"k":"K","v":{"w":W}}],"b":{"x":K}}})",
        R"({"a":{"v":{"x":[K,5,6]},"w":{"y":W}}})",
        R"({"a":{"l":[{"k":"K, {W}","v":{"w":"x, {W}"}}]}})",
        R"({"a":{"l":[{"k":"K","v":{"w":"x, W}}]}})",
    };
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        std::vector<std::string> texts;
        for (int n = 0; n < 60; ++n) {
            std::string text = shapes[random() % (seed % 4 == 0 ? 2 : shapes.size())];
            for (const char slot : { 'K', 'W' }) {
                for (size_t at = text.find(slot); at != std::string::npos; at = text.find(slot))
                    text.replace(at, 1, std::to_string(random() % 3));
            }
            texts.push_back(text);
        }
        std::vector<std::string> apart;
        for (const std::string &text : texts) {
            apart.push_back(text);
            apart.push_back("-");
        }
        RenderedTree together;
        together.Render(texts);
        RenderedTree separate;
        separate.Render(apart);
        ASSERT_EQ(TreeDump(together.tree), TreeDump(separate.tree)) << seed;
        ASSERT_EQ(together.EntryPaths(), separate.EntryPaths()) << seed;
        ASSERT_EQ(together.StaleKeys(), QStringList()) << seed;
    }
}

// Random JSON-like values over a few names and values, so that paths repeat, leaves are found
// again and lifts happen: key members after containers, scalars after containers, lists of
// entries, leaf lists. Top-level names begin with "top" and no other name does.
class RandomTexts
{
public:
    explicit RandomTexts(unsigned seed)
        : random(seed)
    {
    }

    std::string Text()
    {
        std::string text = "{";
        Members(text, 0, "top");
        return text + "}";
    }

    // The text with a few braces, brackets or commas dropped, doubled or added.
    std::string Damaged(std::string text)
    {
        static const char marks[] = "{}[],";
        for (int n = int(random() % 4); n >= 0; --n) {
            const size_t at = random() % (text.size() + 1);
            switch (random() % 3) {
            case 0:
                if (at < text.size())
                    text.erase(at, 1);
                break;
            case 1:
                text.insert(at, 1, marks[random() % 5]);
                break;
            default:
                text.insert(at, ",{");
            }
        }
        return text;
    }

private:
    unsigned Pick(unsigned n) { return random() % n; }

    void Members(std::string &out, int depth, const char *prefix)
    {
        static const char *const names[] = { "a", "b", "m:c", "k" };
        const unsigned count = 1 + Pick(depth ? 4 : 3);
        for (unsigned i = 0; i < count; ++i) {
            if (i)
                out += ',';
            out += std::string("\"") + prefix + names[Pick(4)] + "\":";
            Value(out, depth);
        }
    }

    void Value(std::string &out, int depth)
    {
        static const char *const scalars[] = { "1", "2", "\"x\"", "UP" };
        // The elements of a leaf list are drawn beside it, so none stands at the top level.
        const unsigned kind = depth >= 4 ? 0 : Pick(depth ? 5 : 4);
        if (kind <= 1) {
            out += scalars[Pick(4)];
        } else if (kind == 2) {
            out += '{';
            Members(out, depth + 1, "");
            out += '}';
        } else if (kind == 3) {
            out += '[';
            for (unsigned n = 1 + Pick(3); n > 0; --n) {
                out += '{';
                Members(out, depth + 1, "");
                out += n > 1 ? "}," : "}";
            }
            out += ']';
        } else {
            out += '[';
            for (unsigned n = 1 + Pick(3); n > 0; --n)
                out += std::string(scalars[Pick(4)]) + (n > 1 ? "," : "");
            out += ']';
        }
    }

    std::mt19937 random;
};

// Lifts move subtrees while objects are open: no entry may name a deleted item, and no place
// an open object remembers may be lost (the pieces drawn there would fall to the top level).
TEST(GetResultRendererTest, RandomTextsKeepTheIndexAndTheirPlaces)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        RandomTexts random(seed);
        std::vector<std::string> texts;
        std::vector<std::string> damaged;
        for (int n = 0; n < 8; ++n) {
            texts.push_back(random.Text());
            damaged.push_back(random.Damaged(texts.back()));
        }
        RenderedTree whole;
        whole.Render(texts);
        ASSERT_EQ(whole.StaleKeys(), QStringList()) << seed;
        for (TreeItem root = whole.tree.GetRootItem(); root;
             root = whole.tree.GetNextSiblingItem(root))
            ASSERT_TRUE(whole.tree.GetItemText(root).contains(QStringLiteral("\"top")))
                << seed << ": " << whole.tree.GetItemText(root).toStdString();

        RenderedTree broken;
        broken.Render(damaged);
        ASSERT_EQ(broken.StaleKeys(), QStringList()) << seed;
    }
}

TEST(GetResultRendererTest, StartsAfreshOnEveryRendering)
{
    RenderedTree rendered;
    rendered.tree.InsertItem(u"gNMI version");
    rendered.index->SetAt(QStringLiteral(R"("a":)"), rendered.tree.GetRootItem());
    rendered.Render({ R"({"a":{"b":1}})" });
    EXPECT_EQ(TreeDump(rendered.tree), QStringLiteral("\"a\":\n  \"b\":1\n"));
    rendered.Render({ R"({"c":2})" });
    EXPECT_EQ(TreeDump(rendered.tree), QStringLiteral("\"c\":2\n"));
    EXPECT_EQ(rendered.Keys(), QSet<QString>({ QStringLiteral(R"("c":2)") }));
}

TEST(GetResultRendererTest, MemberKeyNodeTextTurnsTheColonAfterTheNameIntoAnEqualsSign)
{
    const std::vector<std::pair<QString, QString>> cases = {
        { R"("name":"eth0")", R"(["name"="eth0"])" },
        { R"("type":"iana-if-type:eth")", R"(["type"="iana-if-type:eth"])" },
        { R"("openconfig-interfaces:name":"eth0")", R"(["openconfig-interfaces:name"="eth0"])" },
        { R"( "m:n" : 1)", R"([ "m:n" = 1])" },
        { "]", "[]]" },
        { "", "[]" },
    };
    for (const auto &[piece, text] : cases)
        EXPECT_EQ(GetResultRenderer::MemberKeyNodeText(piece), text) << piece.toStdString();
}

// One text nested tens of thousands of levels deep, each level a container beside a leaf:
// drawing, expanding, painting and walking such a tree must hold.
TEST(GetResultRendererTest, ATextNestedTensOfThousandsDeepIsShown)
{
    constexpr int levels = 20000;
    std::string text = "{";
    for (int i = 0; i < levels; ++i)
        text += R"("n":)" + std::to_string(i) + R"(,"c":{)";
    text += R"("in-octets":"5")";
    text += std::string(levels + 1, '}');
    RenderedTree rendered;
    rendered.tree.resize(400, 300);
    rendered.tree.show();
    rendered.Render({ text });

    TreeItem deepest = rendered.tree.GetRootItem();
    while (rendered.tree.GetNextSiblingItem(deepest))
        deepest = rendered.tree.GetNextSiblingItem(deepest);
    int depth = 0;
    for (TreeItem child; (child = rendered.tree.GetLastChildItem(deepest)); ++depth)
        deepest = child;
    EXPECT_EQ(depth, levels);
    EXPECT_EQ(rendered.tree.GetItemText(deepest), QStringLiteral("\"in-octets\":\"5\""));
    EXPECT_TRUE(rendered.Collapsed().isEmpty());

    ASSERT_TRUE(rendered.tree.EnsureVisible(deepest));
    QApplication::processEvents();
    const QImage page = rendered.tree.viewport()->grab().toImage();
    EXPECT_FALSE(page.isNull());
    const QRect row = rendered.tree.GetItemRect(deepest, true);
    EXPECT_TRUE(rendered.tree.viewport()->rect().intersects(row));
    EXPECT_EQ(rendered.tree.HitTest(row.center()), deepest);
}

// The items of a tree that have no children, in pre-order.
std::vector<TreeItem> Leaves(const CTreeControl &tree)
{
    std::vector<TreeItem> leaves;
    std::vector<TreeItem> pending;
    for (TreeItem root = tree.GetRootItem(); root; root = tree.GetNextSiblingItem(root))
        pending.insert(pending.begin(), root);
    while (!pending.empty()) {
        const TreeItem item = pending.back();
        pending.pop_back();
        if (!tree.ItemHasChildren(item))
            leaves.push_back(item);
        std::vector<TreeItem> children;
        for (TreeItem child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
            children.push_back(child);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return leaves;
}

// The pretend device's interface list, answered whole in one text as most devices answer a
// Get of interfaces: every entry is drawn beside the others, and the path copied from each
// leaf names that leaf, so a Get of it answers the same leaf.
TEST(GetResultRendererTest, EveryLeafOfAWholeListAnswerCopiesAPathThatGetsIt)
{
    kestravo::faketarget::DeviceData data;
    FakeTarget target;
    kestravo::testsupport::TargetResponder responder;
    responder.get = [&data](const gnmi::GetRequest &request, gnmi::GetResponse *response) {
        return data.Get(request, response);
    };
    target.SetResponder(responder);
    gNMIClient client("127.0.0.1", target.Port(), 20, "", "", "", "", "");
    ASSERT_TRUE(client.Connect());

    RenderedTree rendered;
    const std::vector<std::string> answer = client.Get("ALL", "interfaces", false);
    ASSERT_EQ(answer.size(), 1u);
    rendered.Render(answer);

    const TreeItem list = rendered.tree.GetChildItem(rendered.tree.GetRootItem());
    ASSERT_EQ(rendered.tree.GetItemText(list), QStringLiteral("\"interface\":"));
    QStringList entries;
    for (TreeItem entry = rendered.tree.GetChildItem(list); entry;
         entry = rendered.tree.GetNextSiblingItem(entry))
        entries << rendered.tree.GetItemText(entry);
    EXPECT_EQ(entries,
        QStringList({ R"(["name"="eth0"])", R"(["name"="eth1"])", R"(["name"="eth2"])" }));

    const std::vector<TreeItem> leaves = Leaves(rendered.tree);
    ASSERT_GT(leaves.size(), 30u);
    for (const TreeItem leaf : leaves) {
        const QString path = PathOfTreeItem(&rendered.tree, leaf);
        const QString text = rendered.tree.GetItemText(leaf);
        SCOPED_TRACE(path.toStdString());
        RenderedTree got;
        got.Render(client.Get("ALL", path.toStdString(), false));
        std::vector<TreeItem> same;
        for (const TreeItem item : Leaves(got.tree)) {
            if (PathOfTreeItem(&got.tree, item) == path)
                same.push_back(item);
        }
        ASSERT_EQ(same.size(), 1u) << TreeDump(got.tree).toStdString();
        // Counters grow between two reads: their names must match, the others whole.
        const QString gotText = got.tree.GetItemText(same.front());
        if (path.contains(QStringLiteral("/counters/")))
            EXPECT_EQ(gotText.section(QLatin1Char(':'), 0, 0), text.section(QLatin1Char(':'), 0, 0));
        else
            EXPECT_EQ(gotText, text);
    }
}

// Every item in pre-order as its depth, its text, its Copy Path and its Copy Value.
QStringList ItemReadings(const CTreeControl &tree)
{
    QStringList readings;
    std::vector<std::pair<TreeItem, int>> pending;
    for (TreeItem root = tree.GetRootItem(); root; root = tree.GetNextSiblingItem(root))
        pending.insert(pending.begin(), { root, 0 });
    while (!pending.empty()) {
        const auto [item, depth] = pending.back();
        pending.pop_back();
        const QString text = tree.GetItemText(item);
        readings << QString::number(depth) + QLatin1Char(' ') + text + QLatin1Char('\t')
                + PathOfTreeItem(&tree, item) + QLatin1Char('\t') + ValueOfItemText(text);
        std::vector<std::pair<TreeItem, int>> children;
        for (TreeItem child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
            children.emplace_back(child, depth + 1);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return readings;
}

// The pretend device's answer to a Get of each path, as update texts, its JSON values laid out
// as asked.
std::vector<std::string> DeviceAnswer(kestravo::faketarget::DeviceData &data, const char *path,
    gnmi::Encoding encoding, kestravo::faketarget::JsonLayout layout)
{
    data.SetJsonLayout(layout);
    gnmi::GetRequest request;
    request.set_encoding(encoding);
    request.add_path()->add_elem()->set_name(path);
    gnmi::GetResponse response;
    EXPECT_TRUE(data.Get(request, &response).ok()) << path;
    return kestravo::UpdateTexts(response);
}

const char *const DevicePaths[] = { "interfaces", "system", "network-instances" };

// Blanks between JSON tokens mean nothing: the device's answers, written with a blank after
// every comma and colon or indented over many lines, draw the items of the compact answer,
// with their paths, values and index keys. Blanks inside a quoted value stay.
TEST(GetResultRendererTest, SpacedAndIndentedAnswersDrawTheCompactTree)
{
    using kestravo::faketarget::JsonLayout;
    kestravo::faketarget::DeviceData data;
    for (const gnmi::Encoding encoding : { gnmi::JSON, gnmi::JSON_IETF }) {
        for (const char *path : DevicePaths) {
            RenderedTree compact;
            compact.Render(DeviceAnswer(data, path, encoding, JsonLayout::Compact));
            ASSERT_GT(compact.tree.GetCount(), 5);
            for (const JsonLayout layout : { JsonLayout::Spaced, JsonLayout::Indented }) {
                SCOPED_TRACE(std::string(path) + (layout == JsonLayout::Spaced ? " spaced" : " indented")
                    + (encoding == gnmi::JSON ? " JSON" : " JSON_IETF"));
                const std::vector<std::string> answer = DeviceAnswer(data, path, encoding, layout);
                ASSERT_NE(answer.front().find(layout == JsonLayout::Spaced ? ", " : "\n  "),
                    std::string::npos);
                RenderedTree laidOut;
                laidOut.Render(answer);
                // Counters grow between two reads; their values are masked.
                const auto masked = [](QStringList readings) {
                    static const QRegularExpression counter(
                        QStringLiteral(R"((octets|pkts|paths|prefixes)("?:"?)[0-9]+"?)"));
                    static const QRegularExpression counterValue(
                        QStringLiteral(R"((octets|pkts|paths|prefixes)\t[0-9]+$)"));
                    for (QString &line : readings) {
                        line.replace(counter, QStringLiteral("\\1\\2N"));
                        line.replace(counterValue, QStringLiteral("\\1\tN"));
                    }
                    return readings;
                };
                EXPECT_EQ(masked(ItemReadings(laidOut.tree)), masked(ItemReadings(compact.tree)));
                if (std::string(path) == "system") {
                    EXPECT_EQ(laidOut.EntryPaths(), compact.EntryPaths());
                }
                EXPECT_EQ(laidOut.StaleKeys(), QStringList());
            }
        }
    }

    // Blanks inside quotes and between the words of a value stay; tabs and line breaks
    // between tokens go like blanks.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        { R"({"a":{"d":"two  words","e":up now,"f":"x : y"}})",
            "{ \"a\" :\t{\r\n \"d\" : \"two  words\" ,\n\t\"e\": up now , \"f\":  \"x : y\"  } }" },
        { R"({"l":[{"k":"1","v":{"w":[1,2]}},{"k":"2","v":{"w":["a b","c"]}}]})",
            "{\"l\": [ {\"k\": \"1\", \"v\": {\"w\": [ 1 , 2 ]}} , {\"k\": \"2\", \"v\": {\"w\": [\"a b\", \"c\"]}} ] }" },
    };
    for (const auto &[compactText, spacedText] : pairs) {
        RenderedTree compact;
        compact.Render({ compactText });
        RenderedTree spaced;
        spaced.Render({ spacedText });
        EXPECT_EQ(ItemReadings(spaced.tree), ItemReadings(compact.tree)) << spacedText;
        EXPECT_EQ(spaced.EntryPaths(), compact.EntryPaths()) << spacedText;
    }
    RenderedTree words;
    words.Render({ pairs.front().first });
    EXPECT_EQ(TreeDump(words.tree).toStdString(), R"("a":
  "d":"two  words"
  "e":up now
  "f":"x : y"
)");
}

// Inside a JSON string braces, brackets, commas and colons are text: the member is one item,
// whose path and value are the member's. A string opens only at a quote where a token starts;
// the update texts write typed string values without quotes, and a quote in one draws as any
// other character.
TEST(GetResultRendererTest, StringsHoldTheirBracesCommasAndColons)
{
    struct Reading
    {
        const char *text;
        const char *path;
        const char *value;
    };
    struct Case
    {
        const char *name;
        std::vector<std::string> results;
        const char *dump;
        std::vector<Reading> items;
    };
    const std::vector<Case> cases = {
        { "a comma and braces in a leaf",
            { R"({"system":{"config":{"description":"uplink, to core {rack 4}","mtu":1500}}})" },
            R"("system":
  "config":
    "description":"uplink, to core {rack 4}"
    "mtu":1500
)",
            { { R"("description":"uplink, to core {rack 4}")", "/system/config/description",
                "uplink, to core {rack 4}" } } },
        { "a closing bracket in a leaf", { R"({"system":{"config":{"e":"x]y"}}})" },
            R"("system":
  "config":
    "e":"x]y"
)",
            { { R"("e":"x]y")", "/system/config/e", "x]y" } } },
        { "brackets and colons in a leaf",
            { R"({"system":{"config":{"motd-banner":"see [docs]: C:","e":"x]","f":"[y"}}})" },
            R"("system":
  "config":
    "motd-banner":"see [docs]: C:"
    "e":"x]"
    "f":"[y"
)",
            { { R"("motd-banner":"see [docs]: C:")", "/system/config/motd-banner", "see [docs]: C:" },
                { R"("f":"[y")", "/system/config/f", "[y" } } },
        { "a leaf holding braces before a container",
            { R"({"system":{"config":{"hostname":"r{1}, core","clock":{"tz":"UTC"}}}})" },
            R"("system":
  "config":
    "hostname":"r{1}, core"
    "clock":
      "tz":"UTC"
)",
            { { R"("tz":"UTC")", "/system/config/clock/tz", "UTC" } } },
        // What a device answers after a Set of the text a","motd-banner":"x, see C:\temp.
        { "escaped quotes",
            { R"({"system":{"config":{"login-banner":"a\",\"motd-banner\":\"x, see C:\\temp","motd-banner":"hi"}}})" },
            R"("system":
  "config":
    "login-banner":"a\",\"motd-banner\":\"x, see C:\\temp"
    "motd-banner":"hi"
)",
            { { R"("login-banner":"a\",\"motd-banner\":\"x, see C:\\temp")",
                  "/system/config/login-banner", R"(a","motd-banner":"x, see C:\temp)" },
                { R"("motd-banner":"hi")", "/system/config/motd-banner", "hi" } } },
        { "escaped quotes, without blanks",
            { R"({"system":{"config":{"login-banner":"a\",\"motd-banner\":\"x,C:\\temp","motd-banner":"hi"}}})" },
            R"("system":
  "config":
    "login-banner":"a\",\"motd-banner\":\"x,C:\\temp"
    "motd-banner":"hi"
)",
            { { R"("login-banner":"a\",\"motd-banner\":\"x,C:\\temp")",
                "/system/config/login-banner", R"(a","motd-banner":"x,C:\temp)" } } },
        { "an escaped backslash before the closing quote",
            { R"({"system":{"config":{"path":"C:\\","motd-banner":"x,y"}}})" },
            R"("system":
  "config":
    "path":"C:\\"
    "motd-banner":"x,y"
)",
            { { R"("motd-banner":"x,y")", "/system/config/motd-banner", "x,y" } } },
        { "a comma in a list key",
            { R"({"interfaces":{"interface":[{"name":"Ethernet1/1,uplink","config":{"mtu":1500}}]}})" },
            R"("interfaces":
  "interface":
    ["name"="Ethernet1/1,uplink"]
      "config":
        "mtu":1500
)",
            { { R"(["name"="Ethernet1/1,uplink"])",
                  "/interfaces/interface[name=Ethernet1/1,uplink]", "name=Ethernet1/1,uplink" },
                { R"("mtu":1500)", "/interfaces/interface[name=Ethernet1/1,uplink]/config/mtu",
                    "1500" } } },
        { "braces and a comma in a list key after a container",
            { R"({"interfaces":{"interface":{"config":{"description":"a, b"},"name":"{x}, y","state":{"oper-status":"UP"}}}})" },
            R"("interfaces":
  "interface":
    ["name"="{x}, y"]
      "config":
        "description":"a, b"
      "state":
        "oper-status":"UP"
)",
            { { R"("oper-status":"UP")", "/interfaces/interface[name={x}, y]/state/oper-status",
                "UP" } } },
        { "a comma in a scalar after a container", { R"({"a":{"b":{"c":1},"d":"x,y"}})" },
            R"("a":
  ["d"="x,y"]
    "b":
      "c":1
)",
            {} },
        { "a leaf list whose elements hold commas, brackets, braces and quotes",
            { R"({"system":{"aaa":{"config":{"methods":["a, b","c]d","e\"f","{g}"],"n":1}}}})" },
            R"("system":
  "aaa":
    "config":
      "methods":["a, b","c]d","e\"f","{g}"]
      "n":1
)",
            { { R"("methods":["a, b","c]d","e\"f","{g}"])", "/system/aaa/config/methods",
                R"(["a, b","c]d","e\"f","{g}"])" } } },
        // Typed string values, written without quotes.
        { "a quote inside an unquoted value",
            { R"({"system":{"config":{"motd-banner":say "hi"}}})", R"({"a":{"size":5" screen}})",
                R"({"a":{"n":1}})" },
            R"("system":
  "config":
    "motd-banner":say "hi"
"a":
  "size":5" screen
  "n":1
)",
            { { R"("motd-banner":say "hi")", "/system/config/motd-banner", "say hi" },
                { R"("size":5" screen)", "/a/size", "5 screen" } } },
        { "an unquoted value that opens with a quote never closed",
            { R"({"system":{"config":{"motd-banner":"Welcome,all}}})",
                R"({"system":{"config":{"login-banner":"Hi, [you]}}})",
                R"({"system":{"config":{"hostname":"r1"}}})" },
            R"("system":
  "config":
    "motd-banner":"Welcome,all
    "login-banner":"Hi, [you]
    "hostname":"r1"
)",
            { { R"("motd-banner":"Welcome,all)", "/system/config/motd-banner", "Welcome,all" } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RenderedTree rendered;
        rendered.Render(c.results);
        EXPECT_EQ(TreeDump(rendered.tree).toStdString(), c.dump);
        EXPECT_EQ(rendered.StaleKeys(), QStringList());
        // All the texts in one call draw as each by itself does: no text leaves a string open
        // for the next one.
        std::vector<std::string> apart;
        for (const std::string &text : c.results) {
            apart.push_back(text);
            apart.push_back("-");
        }
        RenderedTree separate;
        separate.Render(apart);
        QStringList readings = ItemReadings(rendered.tree);
        EXPECT_EQ(ItemReadings(separate.tree), readings);
        for (QString &reading : readings)
            reading = reading.section(QLatin1Char(' '), 1); // without the depth
        for (const Reading &item : c.items) {
            const QString reading = QString::fromUtf8(item.text) + QLatin1Char('\t')
                + QString::fromUtf8(item.path) + QLatin1Char('\t') + QString::fromUtf8(item.value);
            EXPECT_TRUE(readings.contains(reading))
                << reading.toStdString() << "\n"
                << readings.join(QLatin1Char('\n')).toStdString();
        }
    }

    // A quote that one text never closes is closed by the next text, which shares all of the
    // first: that text is read as if alone, not resumed where the quote was a character.
    const std::vector<std::string> texts
        = { R"({"a":{"v":"x{y:{z:1}}}})", R"({"a":{"v":"x{y:{z:1}}}}"}})" };
    RenderedTree together;
    together.Render(texts);
    RenderedTree separate;
    separate.Render({ texts[0], "-", texts[1] });
    EXPECT_EQ(TreeDump(together.tree), TreeDump(separate.tree));
    EXPECT_EQ(together.EntryPaths(), separate.EntryPaths());
    EXPECT_TRUE(TreeDump(together.tree).contains(QStringLiteral(R"("v":"x{y:{z:1}}}}")")));
}

// The leaves of a JSON text as a real parse finds them: each as its path without list keys
// (module names dropped) and its value as Copy Value gives it; a leaf list's value is its
// array, compact.
void JsonLeaves(const QJsonValue &value, const QString &path, QStringList &leaves)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            JsonLeaves(it.value(), path + QLatin1Char('/') + it.key().section(QLatin1Char(':'), -1),
                leaves);
    } else if (value.isArray() && !value.toArray().isEmpty() && value.toArray().first().isObject()) {
        for (const QJsonValue entry : value.toArray())
            JsonLeaves(entry, path, leaves);
    } else if (value.isArray()) {
        leaves << path + QLatin1Char('\t')
                + QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    } else if (value.isString()) {
        leaves << path + QLatin1Char('\t') + value.toString();
    } else if (value.isBool()) {
        leaves << path + QLatin1Char('\t') + (value.toBool() ? "true" : "false");
    } else {
        leaves << path + QLatin1Char('\t') + QString::number(qint64(value.toDouble()));
    }
}

// The leaves of a drawn tree the same way: a key node gives its key's leaf, an item without
// children that is no container its own. Paths without keys name the leaves of several entries
// alike, and entries that share a first key share its key node: each leaf is counted once.
QStringList TreeLeaves(const CTreeControl &tree)
{
    static const QRegularExpression keys(QStringLiteral(R"(\[[^\]]*\])"));
    QStringList leaves;
    std::vector<TreeItem> pending;
    for (TreeItem root = tree.GetRootItem(); root; root = tree.GetNextSiblingItem(root))
        pending.push_back(root);
    while (!pending.empty()) {
        const TreeItem item = pending.back();
        pending.pop_back();
        for (TreeItem child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
            pending.push_back(child);
        const QString text = tree.GetItemText(item);
        QString path = PathOfTreeItem(&tree, item);
        const QString value = ValueOfItemText(text);
        if (text.startsWith(QLatin1Char('['))) {
            path.remove(keys);
            const QString name = value.section(QLatin1Char('='), 0, 0).section(QLatin1Char(':'), -1);
            leaves << path + QLatin1Char('/') + name + QLatin1Char('\t')
                    + value.section(QLatin1Char('='), 1);
        } else if (!tree.ItemHasChildren(item) && !text.endsWith(QLatin1Char(':'))) {
            leaves << path.remove(keys) + QLatin1Char('\t') + value;
        }
    }
    leaves.sort();
    leaves.removeDuplicates();
    return leaves;
}

// No leaf the device sent is dropped: every leaf a JSON parse finds in the answer is drawn,
// and nothing else is, in the device's answers and in members whose text another member's
// text ends with.
TEST(GetResultRendererTest, EveryLeafOfTheJsonIsInTheTree)
{
    kestravo::faketarget::DeviceData data;
    std::vector<std::vector<std::string>> answers;
    for (const gnmi::Encoding encoding : { gnmi::JSON, gnmi::JSON_IETF }) {
        for (const char *path : DevicePaths)
            answers.push_back(
                DeviceAnswer(data, path, encoding, kestravo::faketarget::JsonLayout::Compact));
    }
    answers.push_back({ R"({"interfaces":{"interface":[{"name":"eth0","subinterfaces":{"subinterface":[{"index":0,"state":{"ifindex":5,"index":5,"ip-mtu":1500,"mtu":1500,"logging-enabled":true,"enabled":true}}]}}]}})" });
    answers.push_back({ R"({"state":{"ifindex":5,"index":5}})" });
    answers.push_back({ R"({"config":{"ip-mtu":1500,"mtu":1500}})" });
    answers.push_back({ R"({"config":{"logging-enabled":true,"enabled":true}})" });
    answers.push_back({ R"({"a":{"x":[10,1],"y":["b","ab"],"z":{"n":"ab","m":"b"}}})" });
    answers.push_back({ R"({"interfaces":{"interface":[{"name":"Ethernet1/1, uplink","config":{"description":"uplink, to core {rack 4}","mtu":1500,"alias":"a:b, {c}"}}]}})" });
    for (const std::vector<std::string> &answer : answers) {
        ASSERT_EQ(answer.size(), 1u);
        SCOPED_TRACE(answer.front().substr(0, 60));
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(answer.front()), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << answer.front();
        QStringList expected;
        JsonLeaves(json.object(), QString(), expected);
        expected.sort();
        expected.removeDuplicates();
        RenderedTree rendered;
        rendered.Render(answer);
        // Counters grow between two reads: only the first answer is compared.
        EXPECT_EQ(TreeLeaves(rendered.tree), expected);
    }
}

// Operations that act on a results pane of the test's own.
class TestOperations : public CKestravoOperations
{
public:
    CKestravoResults *pane = nullptr;

protected:
    CKestravoResults *Results() const override { return pane; }
};

class TestResultsPane : public CKestravoResults
{
protected:
    void OpenSiteManager() override { }
};

TEST(RenderGetResultsTest, DrawsIntoTheSelectedSessionsTreeOnly)
{
    FakeTarget target;
    gnmi::CapabilityResponse answer;
    answer.set_gnmi_version("0.10.0");
    target.SetCapabilities(answer);
    TestResultsPane pane;
    pane.resize(600, 400);
    pane.show();
    TestOperations operations;
    operations.pane = &pane;

    // Without a session nothing is drawn, and nothing fails.
    operations.RenderGetResults({ R"({"a":1})" });

    const std::vector<SiteRecord *> sites = ConnectedSites(target.Port(), { "one", "two" });
    ASSERT_EQ(sites.size(), 2u);
    std::vector<CTreeControl *> trees;
    for (SiteRecord *site : sites) {
        CTreeControl *tree = pane.SessionById(pane.AddSessionTab(site))->ResultTree();
        ASSERT_TRUE(QTest::qWaitFor([tree] { return tree->GetCount() > 0; }, 10000));
        trees.push_back(tree);
    }
    ASSERT_EQ(pane.ActiveResultTree, trees[1]);
    const QString otherBefore = TreeDump(*trees[0]);

    operations.RenderGetResults({ R"({"a":{"b":1}})" });

    EXPECT_EQ(TreeDump(*trees[1]), QStringLiteral("\"a\":\n  \"b\":1\n"));
    EXPECT_EQ(ResultPathIndex::Of(trees[1])->EntryItem(QStringLiteral(R"("a":\"b":1)")),
        trees[1]->GetChildItem(trees[1]->GetRootItem()));
    EXPECT_EQ(TreeDump(*trees[0]), otherBefore);
    pane.EndAllSessions();
}

} // namespace
