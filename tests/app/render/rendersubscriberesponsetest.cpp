/*
 * Tests RenderSubscribeResponse, which draws gNMI SubscribeResponse messages into a CTreeControl
 * and registers the drawn items' keys in the ResultPathIndex that belongs to that tree. The test
 * also covers the hand-off of queued responses and stream ends to the sessions of a
 * CKestravoResults pane. Helpers build messages from compact path text (AddElems, Notification,
 * Sync) and read the tree back, either as indented text (Dump) or as keys in tree order (Keys).
 * RenderStream flags only the first response of a stream as first, and a first response empties
 * the tree and its index. The session tests queue work on a ResponseQueue feed, then close a
 * session's tab before the queue drains.
 */
#include "rendersubscriberesponse.h"

#include "ckestravoresults.h"
#include "connectedsites.h"
#include "ctreecontrol.h"
#include "faketarget.h"
#include "getresultrenderer.h"
#include "gnmiclient.h"
#include "pathoftreeitem.h"
#include "resultpathindex.h"
#include "resultsession.h"
#include "siterecord.h"
#include "subscribehandoff.h"
#include "updatetext.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using kestravo::gNMIClient;
using kestravo::testsupport::FakeTarget;

// Readable failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// The whole tree, one line per item, indented by four blanks per level.
QString Dump(const CTreeControl &tree)
{
    QStringList lines;
    // A std::function lets the lambda call itself, so the walk is depth first with each parent
    // listed before its children.
    std::function<void(TreeItem, int)> walk = [&](TreeItem parent, int depth) {
        for (TreeItem item = tree.GetChildItem(parent); item;
             item = tree.GetNextSiblingItem(item)) {
            lines << QString(depth * 4, QLatin1Char(' ')) + tree.GetItemText(item);
            walk(item, depth + 1);
        }
    };
    // The default TreeItem as the parent makes GetChildItem start at the top-level items.
    walk(TreeItem(), 0);
    return lines.join(QLatin1Char('\n'));
}

// Every item's key in tree order; items without a key are left out.
QStringList Keys(const CTreeControl &tree)
{
    QStringList keys;
    std::function<void(TreeItem)> walk = [&](TreeItem parent) {
        for (TreeItem item = tree.GetChildItem(parent); item;
             item = tree.GetNextSiblingItem(item)) {
            // Items without a key are skipped, but the walk still descends into them.
            if (tree.HasItemKey(item))
                keys << tree.GetItemKey(item);
            walk(item);
        }
    };
    walk(TreeItem());
    return keys;
}

// A path in the form a[k=v]/b (one key per element at most), as PathElem elements.
void AddElems(gnmi::Path *path, const std::string &text)
{
    // Splits at '/' and reads at most one bracketed key per element; for example,
    // "interface[name=1]/state" gives the element "interface" with key name=1, then "state". The
    // loop runs while start <= size, so an empty text still adds one element with an empty name.
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string element = text.substr(start, end - start);
        gnmi::PathElem *elem = path->add_elem();
        const size_t open = element.find('[');
        if (open == std::string::npos) {
            elem->set_name(element);
        } else {
            elem->set_name(element.substr(0, open));
            // Takes the text between '[' and the last character, so the element must end with ']'.
            const std::string pair = element.substr(open + 1, element.size() - open - 2);
            const size_t equals = pair.find('=');
            (*elem->mutable_key())[pair.substr(0, equals)] = pair.substr(equals + 1);
        }
        // After the last element, end equals the size, so start moves one past it and the loop
        // stops.
        start = end + 1;
    }
}

// One update of a notification: hasValue set to false leaves the update's value unset, for the
// case of an update that carries no value.
struct Leaf
{
    std::string path;
    gnmi::TypedValue value;
    bool hasValue = true;
};

gnmi::TypedValue Uint(uint64_t v)
{
    gnmi::TypedValue value;
    value.set_uint_val(v);
    return value;
}

gnmi::TypedValue String(const std::string &v)
{
    gnmi::TypedValue value;
    value.set_string_val(v);
    return value;
}

// The timestamp is set even when it is 0 or negative; the cases show that such a notification gets
// no timestamp root. Deleted paths are parsed with the same AddElems rules as update paths.
gnmi::SubscribeResponse Notification(int64_t timestamp, const std::vector<Leaf> &leaves,
    const std::vector<std::string> &deletes = {})
{
    gnmi::SubscribeResponse response;
    gnmi::Notification *notification = response.mutable_update();
    notification->set_timestamp(timestamp);
    for (const Leaf &leaf : leaves) {
        gnmi::Update *update = notification->add_update();
        AddElems(update->mutable_path(), leaf.path);
        if (leaf.hasValue)
            *update->mutable_val() = leaf.value;
    }
    for (const std::string &path : deletes)
        AddElems(notification->add_delete_(), path);
    return response;
}

// A sync response set to false is still drawn as a sync line, followed by the separator.
gnmi::SubscribeResponse Sync(bool value = true)
{
    gnmi::SubscribeResponse response;
    response.set_sync_response(value);
    return response;
}

// Renders the responses as one stream: the first is flagged first.
void RenderStream(CTreeControl &tree, const std::vector<gnmi::SubscribeResponse> &responses)
{
    // Only the first call passes true; a true flag empties the tree and its index before drawing,
    // as FirstResponseEmptiesTreeAndIndex checks.
    bool first = true;
    for (const gnmi::SubscribeResponse &response : responses) {
        RenderSubscribeResponse(&tree, response, first);
        first = false;
    }
}

// The renderer is given only the tree, yet this index's counts follow what it draws, so the
// renderer reaches the index through the tree.
class RenderSubscribeResponseTest : public ::testing::Test
{
protected:
    CTreeControl tree;
    ResultPathIndex *index = new ResultPathIndex(&tree);
};

TEST_F(RenderSubscribeResponseTest, DrawsAStreamAsOneGrowingTree)
{
    // Traced: the notification with timestamp 100 adds a timestamp root and the interface chain.
    // The leaf "name" with value 1 repeats its entry's key and is not drawn. The second mtu value
    // becomes a sibling leaf. The sync adds its line and the dotted separator, and the delete of
    // interface[name=2] goes under a "deletes" root.
    RenderStream(tree,
        {
            Notification(100,
                { { "interface[name=1]/state/mtu", Uint(576) },
                    { "interface[name=1]/state/description", String("UP") },
                    { "interface[name=1]/name", String("1") } }),
            Sync(),
            Notification(200, { { "interface[name=1]/state/mtu", Uint(960) } }),
            Notification(300, {}, { "interface[name=2]" }),
        });
    EXPECT_EQ(Dump(tree),
        QStringLiteral("\"timestamp\": 100\n"
                       "\"interface\":\n"
                       "    [\"name\"=1]\n"
                       "        \"state\":\n"
                       "            \"description\":\"UP\"\n"
                       "            \"mtu\":576\n"
                       "            \"mtu\":960\n"
                       "\"sync-response\": true\n"
                       "....................\n"
                       "\"timestamp\": 200\n"
                       "\"timestamp\": 300\n"
                       "\"deletes\":\n"
                       "    \"interface\":"));
    // Drawn nodes have keys joined with backslashes, and leaves append ":value". Deleted paths
    // keep the slash form, and timestamp, sync and separator lines have no key.
    const QStringList keys = { "\\interface", "\\interface[name=1]", "\\interface[name=1]\\state",
        "\\interface[name=1]\\state\\description:UP", "\\interface[name=1]\\state\\mtu:576",
        "\\interface[name=1]\\state\\mtu:960", "/interface[name=2]" };
    EXPECT_EQ(Keys(tree), keys);
    for (const QString &key : keys)
        EXPECT_EQ(tree.GetItemKey(index->EntryItem(key)), key) << key.toStdString();
    // The count equals the seven keys, so each key is indexed once.
    EXPECT_EQ(index->Count(), keys.size());
    // The sync response expanded the tree.
    EXPECT_TRUE(tree.GetItemState(
        tree.GetNextSiblingItem(tree.GetRootItem()), CTreeControl::StateExpanded));
}

TEST_F(RenderSubscribeResponseTest, NodesHoldTheirKeysAsIndexHandles)
{
    // Backslashes inside names and values split the index's pieces elsewhere than the nodes
    // do; keys, order and the repeated-key rule still follow the whole texts.
    RenderStream(tree,
        {
            Notification(100,
                { { R"(interface[name=a\b]/state/mtu)", String(R"(x\y)") },
                    { R"(interface[name=a\b]/name)", String(R"(a\b)") } },
                { R"(interface[name=a\b]/state)" }),
        });
    // The keys are listed in tree order, where "name" sorts before "state", and the delete keys
    // come last under their own root.
    const QStringList keys = { R"(\interface)", R"(\interface[name=a\b])",
        R"(\interface[name=a\b]\name:a\b)", R"(\interface[name=a\b]\state)",
        R"(\interface[name=a\b]\state\mtu:x\y)", R"(/interface[name=a\b])",
        R"(/interface[name=a\b]/state)" };
    EXPECT_EQ(Keys(tree), keys);
    for (const QString &key : keys) {
        const TreeItem item = index->EntryItem(key);
        quint32 handle = 0;
        // The handle stored on the item must give back the key text, and FindKey must give back
        // the same handle. An ASSERT failure here ends the whole test, not only the current key.
        ASSERT_TRUE(tree.GetItemKeyHandle(item, &handle)) << key.toStdString();
        EXPECT_EQ(index->Text(handle), key);
        EXPECT_EQ(index->FindKey(key), handle);
    }
}

TEST_F(RenderSubscribeResponseTest, FollowsTheRulesOfNodesAndKeys)
{
    // A JSON value is drawn as its text inside another pair of quotes, giving "c":""a"".
    gnmi::TypedValue json;
    json.set_json_val("\"a\"");
    gnmi::TypedValue flag;
    flag.set_bool_val(true);
    gnmi::SubscribeResponse elementStrings;
    {
        gnmi::Update *update = elementStrings.mutable_update()->add_update();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        update->mutable_path()->add_element("interface[name=1]");
        update->mutable_path()->add_element("state");
        update->mutable_path()->add_element("mtu");
#pragma GCC diagnostic pop
        *update->mutable_val() = Uint(576);
    }
    // The same update with the whole path in one string element must give the same tree, so the
    // renderer splits element strings at '/' as well.
    gnmi::SubscribeResponse oneElementString = elementStrings;
    {
        gnmi::Path *path = oneElementString.mutable_update()->mutable_update(0)->mutable_path();
        path->Clear();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        path->add_element("interface[name=1]/state/mtu");
#pragma GCC diagnostic pop
    }
    const QString elementStringTree = QStringLiteral("\"interface\":\n"
                                                     "    [\"name\"=1]\n"
                                                     "        \"state\":\n"
                                                     "            \"mtu\":576");

    struct Case
    {
        const char *name;
        std::vector<gnmi::SubscribeResponse> responses;
        QString expected;
    };
    // Worked examples: the values 576, 1000 and 576 of one leaf give two leaves, with 1000 first
    // because the text "1" sorts before "5", and the repeated 576 adds nothing. A deleted path
    // sent a second time adds a "deletes" root that has no children.
    const std::vector<Case> cases = {
        { "element strings, one per element", { elementStrings }, elementStringTree },
        { "element strings, one for the whole path", { oneElementString }, elementStringTree },
        { "literal and quoted values",
            { Notification(0,
                { { "a", String("5") }, { "b", String("up") }, { "c", json }, { "d", flag },
                    { "e[name=eth0]/f", Uint(1) } }) },
            "\"a\":5\n\"b\":\"up\"\n\"c\":\"\"a\"\"\n\"d\":true\n\"e\":\n    [\"name\"=\"eth0\"]\n"
            "        \"f\":1" },
        { "a timestamp of 0 or less adds no root",
            { Notification(0, { { "a", Uint(1) } }), Notification(-5, { { "b", Uint(2) } }) },
            "\"a\":1\n\"b\":2" },
        { "roots of a response sort after the timestamp root",
            { Notification(7, { { "b", Uint(1) }, { "a", Uint(1) } }) },
            "\"timestamp\": 7\n\"a\":1\n\"b\":1" },
        { "a sync response closes the batch",
            { Notification(1, { { "a", Uint(1) } }), Sync(false) },
            "\"timestamp\": 1\n\"a\":1\n\"sync-response\": false\n...................." },
        { "values sort as text; a repeated value adds nothing",
            { Notification(0, { { "x/mtu", Uint(576) } }),
                Notification(0, { { "x/mtu", Uint(1000) } }),
                Notification(0, { { "x/mtu", Uint(576) } }) },
            "\"x\":\n    \"mtu\":1000\n    \"mtu\":576" },
        { "an update without a value, then with one",
            { Notification(0, { { "x/mtu", {}, false } }),
                Notification(0, { { "x/mtu", Uint(9) } }) },
            "\"x\":\n    \"mtu\":\n    \"mtu\":9" },
        { "the leaf repeating its entry's key is drawn only with another value",
            { Notification(0,
                { { "interface[name=1]/name", String("1") },
                    { "interface[name=1]/name", String("2") } }) },
            "\"interface\":\n    [\"name\"=1]\n        \"name\":2" },
        { "new roots after a sync sort among the roots after the separator",
            { Notification(0, { { "m", Uint(1) } }), Sync(),
                Notification(0, { { "z", Uint(1) }, { "b", Uint(1) } }) },
            "\"m\":1\n\"sync-response\": true\n....................\n\"b\":1\n\"z\":1" },
        { "two deleted entries of one list, in the order of their keys",
            { Notification(0, {}, { "interface[name=2]", "interface[name=1]" }) },
            "\"deletes\":\n    \"interface\":\n    \"interface\":" },
        { "deleted paths sharing their first element", { Notification(0, {}, { "a/b", "a/c" }) },
            "\"deletes\":\n    \"a\":\n        \"b\":\n        \"c\":" },
        { "a deleted path listed again adds an empty deletes root",
            { Notification(0, {}, { "a" }), Notification(0, {}, { "a" }) },
            "\"deletes\":\n    \"a\":\n\"deletes\":" },
        { "a response with neither update nor sync adds nothing",
            { Notification(0, { { "a", Uint(1) } }), gnmi::SubscribeResponse() }, "\"a\":1" },
    };
    // Each case draws into a tree of its own, with no ResultPathIndex built on it, so only the
    // drawn text is compared.
    for (const Case &c : cases) {
        CTreeControl caseTree;
        RenderStream(caseTree, c.responses);
        EXPECT_EQ(Dump(caseTree), c.expected) << c.name;
    }
}

// A leaf list, whether the device sends it as a typed leaf list or as a JSON value, is one leaf
// whose text holds the array, as the Get tree draws it: its path is the member's, and Copy
// Value gives the array as it can be set back.
TEST_F(RenderSubscribeResponseTest, ALeafListIsOneLeafHoldingItsArray)
{
    // The helpers build the four encodings a device can use for a leaf list: typed strings, typed
    // numbers, JSON_IETF and JSON.
    const auto strings = [](std::vector<std::string> items) {
        gnmi::TypedValue value;
        for (const std::string &item : items)
            value.mutable_leaflist_val()->add_element()->set_string_val(item);
        return value;
    };
    const auto numbers = [](std::vector<uint64_t> items) {
        gnmi::TypedValue value;
        for (const uint64_t item : items)
            value.mutable_leaflist_val()->add_element()->set_uint_val(item);
        return value;
    };
    const auto ietf = [](const std::string &json) {
        gnmi::TypedValue value;
        value.set_json_ietf_val(json);
        return value;
    };
    const auto json = [](const std::string &text) {
        gnmi::TypedValue value;
        value.set_json_val(text);
        return value;
    };
    const std::string local = "openconfig-aaa-types:LOCAL";
    const std::string tacacs = "openconfig-aaa-types:TACACS_ALL";
    struct Case
    {
        const char *form;
        gnmi::TypedValue value;
        QString array;
    };
    // A JSON array is drawn compact, so the spaces between its items go while a space inside a
    // string stays, as in "a b".
    const Case cases[] = {
        { "one string", strings({ local }), R"(["openconfig-aaa-types:LOCAL"])" },
        { "three strings", strings({ local, tacacs, "x,y" }),
            R"(["openconfig-aaa-types:LOCAL","openconfig-aaa-types:TACACS_ALL","x,y"])" },
        { "one number", numbers({ 7 }), "[7]" },
        { "three numbers", numbers({ 1, 2, 3 }), "[1,2,3]" },
        { "JSON_IETF, spaced", ietf(R"([ "openconfig-aaa-types:LOCAL", "a b" ])"),
            R"(["openconfig-aaa-types:LOCAL","a b"])" },
        { "JSON numbers", json("[10, 1]"), "[10,1]" },
    };
    const std::string path = "system/aaa/authentication/config/authentication-method";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form);
        CTreeControl subscribed;
        RenderStream(subscribed, { Notification(0, { { path, c.value } }) });
        // The path has no keys, so following the first child at each level ends on the single
        // leaf.
        TreeItem leaf = subscribed.GetRootItem();
        while (subscribed.GetChildItem(leaf))
            leaf = subscribed.GetChildItem(leaf);
        const QString text = subscribed.GetItemText(leaf);
        EXPECT_EQ(text, QStringLiteral("\"authentication-method\":") + c.array);
        EXPECT_EQ(PathOfTreeItem(&subscribed, leaf), QString::fromStdString("/" + path));
        EXPECT_EQ(ValueOfItemText(text), c.array);
        EXPECT_TRUE(subscribed.GetParentItem(leaf)
            && subscribed.GetItemText(subscribed.GetParentItem(leaf)) == QLatin1String("\"config\":"));

        // The Get tree draws the same update as the same leaf.
        gnmi::Update update;
        // The same path and value are passed through UpdateText to the Get renderer, with an index
        // of its own, and the drawn text and the path must both match the subscribe tree.
        AddElems(update.mutable_path(), path);
        *update.mutable_val() = c.value;
        CTreeControl got;
        ResultPathIndex *gotIndex = new ResultPathIndex(&got);
        GetResultRenderer(&got, gotIndex).Render({ kestravo::UpdateText(update) });
        TreeItem gotLeaf = got.GetRootItem();
        while (got.GetChildItem(gotLeaf))
            gotLeaf = got.GetChildItem(gotLeaf);
        EXPECT_EQ(got.GetItemText(gotLeaf), text);
        EXPECT_EQ(PathOfTreeItem(&got, gotLeaf), PathOfTreeItem(&subscribed, leaf));
    }
}

TEST_F(RenderSubscribeResponseTest, FirstResponseEmptiesTreeAndIndex)
{
    // The drawn stream holds a timestamp root and the a/b chain.
    RenderStream(tree, { Notification(1, { { "a/b", Uint(1) } }) });
    // A true flag again: the tree is emptied first, and a timestamp of 0 adds no root, so only "a"
    // and "b" remain, with two index entries.
    RenderSubscribeResponse(&tree, Notification(0, { { "a/b", Uint(1) } }), true);
    // Drawn afresh: the earlier nodes and their index entries are gone.
    EXPECT_EQ(Dump(tree), QStringLiteral("\"a\":\n    \"b\":1"));
    EXPECT_EQ(index->Count(), 2);
    // A sync response alone still empties the tree, and its lines carry no keys, so the count
    // drops to 0.
    RenderSubscribeResponse(&tree, Sync(), true);
    EXPECT_EQ(Dump(tree), QStringLiteral("\"sync-response\": true\n...................."));
    EXPECT_EQ(index->Count(), 0);
    // A response with neither update nor sync still empties the tree when it is flagged first.
    RenderSubscribeResponse(&tree, gnmi::SubscribeResponse(), true);
    EXPECT_EQ(tree.GetCount(), 0);
}

// The names of an element's keys in the order its map yields them.
std::string MapOrder(const gnmi::PathElem &elem)
{
    std::string names;
    for (const auto &[name, value] : elem.key())
        names += name + ",";
    return names;
}

// A notification of protocols/protocol[identifier=BGP][name=bgp]/state/counter = value with
// the two keys set in the given order, and the deleted path of that entry when asked for.
gnmi::SubscribeResponse BgpCounter(uint64_t value, bool nameFirst, bool withDelete = false)
{
    // The path is built without keys, which are then added to element 1 ("protocol") of the update
    // path, and of the delete path when asked for, in the chosen order.
    gnmi::SubscribeResponse response
        = Notification(0, { { "protocols/protocol/state/counter", Uint(value) } },
            withDelete ? std::vector<std::string> { "protocols/protocol" }
                       : std::vector<std::string> {});
    gnmi::Notification *notification = response.mutable_update();
    std::vector<gnmi::PathElem *> entries
        = { notification->mutable_update(0)->mutable_path()->mutable_elem(1) };
    if (withDelete)
        entries.push_back(notification->mutable_delete_(0)->mutable_elem(1));
    for (gnmi::PathElem *entry : entries) {
        auto &keys = *entry->mutable_key();
        if (nameFirst)
            keys["name"] = "bgp";
        keys["identifier"] = "BGP";
        if (!nameFirst)
            keys["name"] = "bgp";
    }
    return response;
}

TEST_F(RenderSubscribeResponseTest, KeysOfAnEntryAreDrawnInNameOrder)
{
    // Ten values of one leaf, the keys set in alternating orders; each message has a key map
    // of its own, whose iteration order the message library chooses.
    std::vector<gnmi::SubscribeResponse> stream;
    std::set<std::string> mapOrders;
    // Ten counters, 100 to 109, set their keys in alternating orders, and only the last one
    // carries the delete.
    for (int i = 0; i < 10; ++i) {
        stream.push_back(BgpCounter(uint64_t(100 + i), i % 2 == 0, i == 9));
        mapOrders.insert(MapOrder(stream.back().update().update(0).path().elem(1)));
    }
    // Look for a map that yields the keys the other way than the ones above, so that both
    // orders are seen whatever the library's seed.
    for (int attempt = 0; attempt < 2000 && mapOrders.size() < 2; ++attempt) {
        stream.insert(stream.begin(), BgpCounter(100, attempt % 2 == 0));
        const std::string order = MapOrder(stream.front().update().update(0).path().elem(1));
        if (mapOrders.insert(order).second)
            break;
        stream.erase(stream.begin());
    }
    // Both orders must reach the renderer, or the name-order rule below would go untested.
    EXPECT_EQ(mapOrders.size(), 2u) << "the key maps kept one order";
    RenderStream(tree, stream);

    // Whatever order a map yields, identifier is drawn above name. Counters 100 to 109 sort the
    // same as text and as numbers.
    QString expected = "\"protocols\":\n"
                       "    \"protocol\":\n"
                       "        [\"identifier\"=\"BGP\"]\n"
                       "            [\"name\"=\"bgp\"]\n"
                       "                \"state\":";
    for (int i = 0; i < 10; ++i)
        expected += QStringLiteral("\n                    \"counter\":%1").arg(100 + i);
    expected += "\n\"deletes\":\n    \"protocols\":\n        \"protocol\":";
    EXPECT_EQ(Dump(tree), expected);
    const QString entry = "\\protocols\\protocol[identifier=BGP][name=bgp]";
    EXPECT_EQ(tree.GetItemKey(index->EntryItem(entry)), entry);
    // The key whose name sorts first is the one of the delete key.
    EXPECT_TRUE(index->Contains("/protocols/protocol[identifier=BGP]"));
    // 17 entries: 15 for the update chain (protocols, protocol, the two key nodes, state and ten
    // counters) and 2 for the deletes, which are "/protocols" and the entry with its identifier
    // key only.
    EXPECT_EQ(index->Count(), 17);
}

TEST_F(RenderSubscribeResponseTest, AnEntryDrawnWithFewerKeysGivesWayToItsFullChain)
{
    // First drawn with its second key alone, then with both: the chain that starts at the
    // second key goes, with everything below it and its index entries.
    gnmi::SubscribeResponse partial = Notification(0, { { "e[b=2]/x", Uint(1) } });
    RenderSubscribeResponse(&tree, partial, true);
    gnmi::SubscribeResponse full = Notification(0, { { "e[b=2]/y", Uint(1) } });
    (*full.mutable_update()->mutable_update(0)->mutable_path()->mutable_elem(0)->mutable_key())["a"]
        = "1";
    RenderSubscribeResponse(&tree, full, false);
    EXPECT_EQ(Dump(tree),
        QStringLiteral("\"e\":\n    [\"a\"=1]\n        [\"b\"=2]\n            \"y\":1"));
    // Four entries remain, for e, e[a=1], e[a=1][b=2] and the y leaf; the b-only chain and its x
    // leaf are gone.
    EXPECT_EQ(index->Count(), 4);
    EXPECT_FALSE(index->Contains("\\e[b=2]"));
    EXPECT_FALSE(index->Contains("\\e[b=2]\\x:1"));
}

// Two connected sessions in a results pane.
class SessionResponseTest : public ::testing::Test
{
protected:
    // The fake target advertises JSON_IETF, and two sites connect to it, each in its own tab. The
    // wait of up to ten seconds for each tree to draw something lets the tests start from settled
    // trees.
    void SetUp() override
    {
        gnmi::CapabilityResponse answer;
        answer.add_supported_encodings(gnmi::JSON_IETF);
        target.SetCapabilities(answer);
        pane.resize(600, 400);
        pane.show();
        const std::vector<SiteRecord *> sites = ConnectedSites(target.Port(), { "one", "two" });
        ASSERT_EQ(sites.size(), 2u);
        for (SiteRecord *site : sites) {
            const quint64 id = pane.AddSessionTab(site);
            CTreeControl *tree = pane.SessionById(id)->ResultTree();
            ASSERT_TRUE(QTest::qWaitFor([tree] { return tree->GetCount() > 0; }, 10000));
            ids.push_back(id);
        }
    }
    void TearDown() override { pane.EndAllSessions(); }

    // Members are destroyed in reverse order, so the pane goes before the target it is connected
    // to.
    FakeTarget target;
    CKestravoResults pane;
    std::vector<quint64> ids;
};

TEST_F(RenderSubscribeResponseTest, KeysOfDeletedNodesDoNotPileUp)
{
    // An entry that keeps arriving with one key, a new value below it, and then with both
    // keys: each time the one-key chain goes with its leaf. The tree stays the same size, and
    // so must the index, however long the stream runs.
    gnmi::SubscribeResponse full = Notification(0, { { "e[b=2]/y", Uint(1) } });
    (*full.mutable_update()->mutable_update(0)->mutable_path()->mutable_elem(0)->mutable_key())["a"]
        = "1";
    // Each round draws the one-key chain with a new x value, which makes a new key, and the full
    // entry then removes that chain. The bound below is half the rounds, which 12000 distinct
    // leftover keys would exceed.
    constexpr int Rounds = 12000;
    for (int round = 0; round < Rounds; ++round) {
        RenderSubscribeResponse(
            &tree, Notification(0, { { "e[b=2]/x", Uint(uint64_t(round)) } }), round == 0);
        RenderSubscribeResponse(&tree, full, false);
    }
    EXPECT_EQ(Dump(tree),
        QStringLiteral("\"e\":\n    [\"a\"=1]\n        [\"b\"=2]\n            \"y\":1"));
    EXPECT_LT(index->KeyCount(), size_t(Rounds / 2));
    // The renumbered handles still name their keys, and the next round finds and draws as
    // before.
    const QStringList keys = { "\\e", "\\e[a=1]", "\\e[a=1][b=2]", "\\e[a=1][b=2]\\y:1" };
    EXPECT_EQ(Keys(tree), keys);
    for (const QString &key : keys)
        EXPECT_EQ(tree.GetItemKey(index->EntryItem(key)), key) << key.toStdString();
    // After the rounds the index still works: a new one-key chain is drawn beside the full one,
    // giving six entries.
    RenderSubscribeResponse(&tree, Notification(0, { { "e[b=2]/x", Uint(7) } }), false);
    const QStringList more = keys + QStringList { "\\e[b=2]", "\\e[b=2]\\x:7" };
    EXPECT_EQ(Keys(tree), more);
    EXPECT_EQ(index->Count(), 6);
}

TEST_F(SessionResponseTest, AQueuedResponseOfAnEndedSessionIsDropped)
{
    CTreeControl *other = pane.SessionById(ids[1])->ResultTree();
    const QString before = Dump(*other);
    // Both callbacks share one feed, so their work runs on the UI thread in the order it was
    // queued.
    auto feed = ResponseQueue::Of(&pane)->OpenFeed();
    const kestravo::SubscribeResponseCallback toFirst = ResponseHandOff(feed, &pane, ids[0]);
    const kestravo::SubscribeResponseCallback toSecond = ResponseHandOff(feed, &pane, ids[1]);

    // Queued, not yet run: the session ends before the UI thread takes it.
    toFirst(nullptr, Notification(1, { { "a", Uint(1) } }), true);
    // Setting HotCloseBoxIndex to the first session's tab makes OnTabCloseClick close that
    // session.
    for (int i = 0; i < pane.TabControl()->GetItemCount(); ++i) {
        if (pane.SessionOfTab(i) && pane.SessionOfTab(i)->id() == ids[0])
            pane.TabControl()->HotCloseBoxIndex = i;
    }
    pane.OnTabCloseClick();
    ASSERT_EQ(pane.SessionById(ids[0]), nullptr);
    // A response queued after it for the live session still arrives, in its own tree.
    toSecond(nullptr, Notification(2, { { "b", Uint(2) } }), false);
    // After the queue drains, the short extra wait gives the drawing time to finish before the
    // tree is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ResponseQueue::Of(&pane)->Pending() == 0; }, 5000));
    QTest::qWait(20);
    // The response was not flagged first, so the live tree keeps its earlier lines and gains only
    // the new timestamp and leaf.
    EXPECT_EQ(Dump(*other), before + "\n\"timestamp\": 2\n\"b\":2");
}

TEST_F(SessionResponseTest, AQueuedStreamEndGoesBehindItsResponsesAndOnlyToALiveSession)
{
    CTreeControl *live = pane.SessionById(ids[1])->ResultTree();
    auto feed = ResponseQueue::Of(&pane)->OpenFeed();
    const kestravo::SubscribeResponseCallback toLive = ResponseHandOff(feed, &pane, ids[1]);

    // Queued, not yet run: the first session ends before the UI thread takes its end.
    StreamEndHandOff(feed, &pane, ids[0], QStringLiteral("gone"));
    toLive(nullptr, Notification(1, { { "a", Uint(1) } }), true);
    StreamEndHandOff(feed, &pane, ids[1], QStringLiteral("connection lost"));
    for (int i = 0; i < pane.TabControl()->GetItemCount(); ++i) {
        if (pane.SessionOfTab(i) && pane.SessionOfTab(i)->id() == ids[0])
            pane.TabControl()->HotCloseBoxIndex = i;
    }
    pane.OnTabCloseClick();
    ASSERT_EQ(pane.SessionById(ids[0]), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ResponseQueue::Of(&pane)->Pending() == 0; }, 5000));
    QTest::qWait(20);
    // Three roots: the response flagged first emptied the tree and drew the timestamp and "a", and
    // the end line follows them.
    ASSERT_EQ(live->GetCount(), 3) << Dump(*live).toStdString();
    const TreeItem line = live->GetLastRootItem();
    EXPECT_TRUE(
        live->GetItemText(line).endsWith(QStringLiteral(": Stream Ended - connection lost")))
        << live->GetItemText(line).toStdString();
    EXPECT_EQ(live->GetItemData(line), CTreeControl::ErrorItemData);

    // A closed feed (the stream was stopped) carries no end.
    feed->Close();
    StreamEndHandOff(feed, &pane, ids[1], QStringLiteral("stopped"));
    QTest::qWait(20);
    EXPECT_EQ(live->GetCount(), 3);
}

} // namespace
