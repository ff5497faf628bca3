#include "ctreecontrol.h"
#include "ctreeaccessible.h"
#include "treemodel.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

// Readable failures.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

void PrintTo(TreeItem item, std::ostream *out)
{
    *out << "item " << item.toId();
}

namespace {

QStringList texts(const CTreeControl &tree, TreeItem parent)
{
    QStringList out;
    for (TreeItem item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item))
        out << tree.GetItemText(item);
    return out;
}

QStringList textsBackwards(const CTreeControl &tree, TreeItem parent)
{
    QStringList out;
    for (TreeItem item = tree.GetLastChildItem(parent); item; item = tree.GetPrevSiblingItem(item))
        out.prepend(tree.GetItemText(item));
    return out;
}

class TreeTest : public ::testing::Test
{
protected:
    void SetUp() override { tree = std::make_unique<CTreeControl>(); }

    std::unique_ptr<CTreeControl> tree;
};

TEST_F(TreeTest, InsertPositionsAndWalking)
{
    const TreeItem b = tree->InsertItem(u"b");
    const TreeItem d = tree->InsertItem(u"d", {}, TreeItem::Last());
    const TreeItem a = tree->InsertItem(u"a", {}, TreeItem::First());
    const TreeItem c = tree->InsertItem(u"c", {}, b);
    const TreeItem e = tree->InsertItem(u"e", {}, d);
    ASSERT_TRUE(a && b && c && d && e);

    EXPECT_EQ(texts(*tree, {}), QStringList({ "a", "b", "c", "d", "e" }));
    EXPECT_EQ(textsBackwards(*tree, {}), QStringList({ "a", "b", "c", "d", "e" }));
    EXPECT_EQ(tree->GetRootItem(), a);
    EXPECT_EQ(tree->GetLastRootItem(), e);
    EXPECT_EQ(tree->GetChildCount({}), 5);

    const TreeItem c2 = tree->InsertItem(u"c2", c);
    const TreeItem c1 = tree->InsertItem(u"c1", c, TreeItem::First());
    const TreeItem c15 = tree->InsertItem(u"c1.5", c, c1);
    const TreeItem deep = tree->InsertItem(u"deep", c15);
    EXPECT_EQ(texts(*tree, c), QStringList({ "c1", "c1.5", "c2" }));
    EXPECT_EQ(tree->GetParentItem(deep), c15);
    EXPECT_EQ(tree->GetParentItem(c15), c);
    EXPECT_TRUE(tree->GetParentItem(c).isNull());
    EXPECT_EQ(tree->GetChildItem(c), c1);
    EXPECT_EQ(tree->GetLastChildItem(c), c2);
    EXPECT_TRUE(tree->ItemHasChildren(c));
    EXPECT_FALSE(tree->ItemHasChildren(c2));
    EXPECT_EQ(tree->GetCount(), 9);

    // Positions follow every middle insertion.
    EXPECT_EQ(tree->GetItemIndex(c15), 1);
    EXPECT_EQ(tree->GetChildAt(c, 1), c15);
    EXPECT_EQ(tree->GetChildAt(c, 2), c2);

    // By index: the first, between two, the end, and among the roots.
    EXPECT_TRUE(tree->InsertItemAt(u"c0", c, 0));
    EXPECT_TRUE(tree->InsertItemAt(u"c1.7", c, 3));
    EXPECT_TRUE(tree->InsertItemAt(u"c3", c, 5));
    EXPECT_EQ(texts(*tree, c), QStringList({ "c0", "c1", "c1.5", "c1.7", "c2", "c3" }));
    const TreeItem f = tree->InsertItemAt(u"f", {}, 5);
    EXPECT_EQ(tree->GetLastRootItem(), f);
    EXPECT_EQ(textsBackwards(*tree, c), texts(*tree, c));
}

TEST_F(TreeTest, InsertRefusesBadParentOrPosition)
{
    const TreeItem a = tree->InsertItem(u"a");
    const TreeItem child = tree->InsertItem(u"child", a);
    const TreeItem b = tree->InsertItem(u"b");

    // after must be a child of parent
    EXPECT_TRUE(tree->InsertItem(u"x", b, child).isNull());
    EXPECT_TRUE(tree->InsertItem(u"x", {}, child).isNull());
    // a position handle is no parent
    EXPECT_TRUE(tree->InsertItem(u"x", TreeItem::First()).isNull());
    tree->DeleteItem(a);
    EXPECT_TRUE(tree->InsertItem(u"x", a).isNull());
    EXPECT_TRUE(tree->InsertItem(u"x", {}, a).isNull());
    // an index outside the children, or under a deleted parent
    EXPECT_TRUE(tree->InsertItemAt(u"x", b, 1).isNull());
    EXPECT_TRUE(tree->InsertItemAt(u"x", b, -1).isNull());
    EXPECT_TRUE(tree->InsertItemAt(u"x", {}, 2).isNull());
    EXPECT_TRUE(tree->InsertItemAt(u"x", a, 0).isNull());
    EXPECT_EQ(tree->GetCount(), 1);
}

TEST_F(TreeTest, StaleHandlesNeverReachAReusedSlot)
{
    const TreeItem old = tree->InsertItem(u"old");
    tree->SetItemData(old, 77);
    ASSERT_TRUE(tree->DeleteItem(old));
    const TreeItem fresh = tree->InsertItem(u"fresh");
    tree->SetItemData(fresh, 5);

    EXPECT_NE(old, fresh);
    EXPECT_FALSE(tree->IsValidItem(old));
    EXPECT_TRUE(tree->GetItemText(old).isEmpty());
    EXPECT_EQ(tree->GetItemData(old), 0u);
    EXPECT_FALSE(tree->SetItemText(old, u"x"));
    EXPECT_FALSE(tree->SetItemData(old, 1));
    EXPECT_FALSE(tree->DeleteItem(old));
    EXPECT_TRUE(tree->GetNextSiblingItem(old).isNull());
    EXPECT_EQ(tree->GetItemText(fresh), "fresh");
    EXPECT_EQ(tree->GetItemData(fresh), 5u);

    CTreeControl other;
    EXPECT_FALSE(other.IsValidItem(TreeItem::fromId(fresh.toId() + (quint64(1) << 32))));
    EXPECT_EQ(TreeItem::fromId(fresh.toId()), fresh);
}

TEST_F(TreeTest, DeleteTakesTheSubtreeAndDeleteAllEmpties)
{
    const TreeItem a = tree->InsertItem(u"a");
    const TreeItem a1 = tree->InsertItem(u"a1", a);
    const TreeItem a11 = tree->InsertItem(u"a11", a1);
    tree->SetItemKey(a11, u"\\a\\a1\\a11");
    const TreeItem b = tree->InsertItem(u"b");
    const TreeItem c = tree->InsertItem(u"c");

    ASSERT_TRUE(tree->DeleteItem(a));
    EXPECT_FALSE(tree->IsValidItem(a1));
    EXPECT_FALSE(tree->IsValidItem(a11));
    EXPECT_EQ(tree->GetCount(), 2);
    EXPECT_EQ(texts(*tree, {}), QStringList({ "b", "c" }));
    EXPECT_EQ(tree->GetItemIndex(c), 1);

    ASSERT_TRUE(tree->DeleteAllItems());
    EXPECT_EQ(tree->GetCount(), 0);
    EXPECT_FALSE(tree->IsValidItem(b));
    EXPECT_TRUE(tree->GetRootItem().isNull());
    EXPECT_EQ(tree->GetChildCount({}), 0);
    // usable again afterwards, and old handles stay dead
    const TreeItem again = tree->InsertItem(u"again");
    EXPECT_TRUE(tree->IsValidItem(again));
    EXPECT_FALSE(tree->IsValidItem(b));
}

// The items handed over keep their texts and shape in the store taken; the tree goes on empty
// and no handle of a taken item names one of its new items.
TEST_F(TreeTest, TakeAllItemsHandsTheStoreOverAndLeavesAnEmptyTree)
{
    const TreeItem a = tree->InsertItem(u"a");
    const TreeItem a1 = tree->InsertItem(u"a1", a);
    tree->InsertItem(u"b");
    tree->SelectItem(a1);

    const std::unique_ptr<TreeModel> taken = tree->TakeAllItems();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->count(), 3);
    EXPECT_EQ(taken->textView(taken->firstChild(a)), u"a1");
    EXPECT_FALSE(tree->GetSelectedItem());
    EXPECT_EQ(tree->GetCount(), 0);
    EXPECT_FALSE(tree->GetRootItem());
    EXPECT_FALSE(tree->IsValidItem(a));

    std::vector<TreeItem> fresh;
    for (int i = 0; i < 4; ++i)
        fresh.push_back(tree->InsertItem(u"new"));
    for (const TreeItem item : fresh) {
        EXPECT_TRUE(tree->IsValidItem(item));
        EXPECT_NE(item, a);
        EXPECT_NE(item, a1);
    }
    EXPECT_FALSE(tree->IsValidItem(a1));
}

// A taken store freed in parts gives its node blocks back as it goes and ends with nothing.
TEST(TreeModelReleaseTest, ReleaseInPartsEndsWithNothingLeft)
{
    TreeModel model;
    const TreeItem list = model.insertItem({}, TreeItem::Last(), u"list", -1, -1);
    for (int i = 0; i < 20000; ++i) {
        const TreeItem entry = model.insertItem(list, TreeItem::Last(), u"entry", -1, -1);
        model.setKey(entry, QStringLiteral("key%1").arg(i));
    }
    const size_t before = model.structureBytes();
    int parts = 1;
    while (!model.releaseSome(4096))
        ++parts;
    EXPECT_EQ(parts, 5);
    EXPECT_LT(model.structureBytes(), before / 4);
}

TEST_F(TreeTest, MoveItemsKeepsHandlesAndOrderAndRefusesWhatWouldBreakTheTree)
{
    const TreeItem a = tree->InsertItem(u"a");
    const TreeItem a1 = tree->InsertItem(u"a1", a);
    const TreeItem a11 = tree->InsertItem(u"a11", a1);
    const TreeItem a2 = tree->InsertItem(u"a2", a);
    const TreeItem b = tree->InsertItem(u"b");
    const TreeItem b1 = tree->InsertItem(u"b1", b);
    tree->SetItemData(a2, 42);
    tree->SetItemKey(a11, u"key");

    // Two items of two parents go in front of b1, in the order given.
    ASSERT_TRUE(tree->MoveItems({ a2, a1 }, b, 0));
    EXPECT_EQ(texts(*tree, b), QStringList({ "a2", "a1", "b1" }));
    EXPECT_EQ(textsBackwards(*tree, b), QStringList({ "a2", "a1", "b1" }));
    EXPECT_EQ(tree->GetChildCount(a), 0);
    EXPECT_FALSE(tree->ItemHasChildren(a));
    EXPECT_EQ(tree->GetParentItem(a1), b);
    EXPECT_EQ(tree->GetChildItem(a1), a11);
    EXPECT_EQ(tree->GetItemKey(a11), "key");
    EXPECT_EQ(tree->GetItemData(a2), 42u);
    EXPECT_EQ(tree->GetItemIndex(b1), 2);
    EXPECT_EQ(tree->GetItemDepth(a11), 2);
    EXPECT_EQ(tree->GetCount(), 6);
    // To the root level, between the roots.
    ASSERT_TRUE(tree->MoveItems({ a11 }, {}, 1));
    EXPECT_EQ(texts(*tree, {}), QStringList({ "a", "a11", "b" }));
    EXPECT_EQ(tree->FindLastRootWithText(u"a11"), a11);

    const TreeItem gone = tree->InsertItem(u"gone");
    tree->DeleteItem(gone);
    const struct
    {
        const char *what;
        std::vector<TreeItem> items;
        TreeItem parent;
        int index;
    } refused[] = {
        { "into its own subtree", { b }, a1, 0 },
        { "onto itself", { b }, b, 0 },
        { "named twice", { a, a }, b, 0 },
        { "already a child", { a1, a }, b, 0 },
        { "a deleted item", { gone }, b, 0 },
        { "a deleted parent", { a }, gone, 0 },
        { "an index outside", { a }, b, 4 },
        { "a negative index", { a }, b, -1 },
    };
    for (const auto &move : refused) {
        EXPECT_FALSE(tree->MoveItems(move.items, move.parent, move.index)) << move.what;
        EXPECT_EQ(texts(*tree, b), QStringList({ "a2", "a1", "b1" })) << move.what;
        EXPECT_EQ(texts(*tree, {}), QStringList({ "a", "a11", "b" })) << move.what;
    }
}

TEST_F(TreeTest, ItemDataKindsNeverMix)
{
    struct Case
    {
        const char *name;
        quintptr data;
    } const cases[] = { { "plain", 0 }, { "error", CTreeControl::ErrorItemData },
        { "capabilities", CTreeControl::CapabilitiesItemData },
        { "owner pointer", quintptr(0x7fff12345670) } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TreeItem item = tree->InsertItem(u"x");
        EXPECT_EQ(tree->GetItemData(item), 0u);
        tree->SetItemData(item, c.data);
        EXPECT_EQ(tree->GetItemData(item), c.data);
        EXPECT_FALSE(tree->HasItemKey(item));
        EXPECT_TRUE(tree->GetItemKey(item).isEmpty());
    }

    // A key replaces the value and is never read back as one, whatever its text or address.
    const TreeItem keyed = tree->InsertItem(u"\"mtu\":576");
    tree->SetItemData(keyed, CTreeControl::ErrorItemData);
    ASSERT_TRUE(tree->SetItemKey(keyed, u"\\interface\\mtu:576"));
    EXPECT_TRUE(tree->HasItemKey(keyed));
    EXPECT_EQ(tree->GetItemData(keyed), 0u);
    EXPECT_EQ(tree->GetItemKey(keyed), "\\interface\\mtu:576");
    EXPECT_EQ(tree->ItemKeyView(keyed), u"\\interface\\mtu:576");
    EXPECT_EQ(tree->OnCustomDraw(keyed).textColor, tree->TextColor);
    // an empty key is still a key
    const TreeItem emptyKey = tree->InsertItem(u"e");
    tree->SetItemKey(emptyKey, u"");
    EXPECT_TRUE(tree->HasItemKey(emptyKey));
    // setting a value drops the key
    tree->SetItemData(keyed, 3);
    EXPECT_FALSE(tree->HasItemKey(keyed));
    EXPECT_EQ(tree->GetItemData(keyed), 3u);
}

TEST_F(TreeTest, TracksWhetherKeyedChildrenAreInOrder)
{
    // Children inserted in turn under a fresh parent: at row (-1: last), keyless when key is
    // null. Order is ordinal over UTF-16 code units.
    struct Insert
    {
        int row;
        const char16_t *key;
    };
    struct Case
    {
        const char *name;
        std::vector<Insert> inserts;
        bool ordered;
    };
    const std::vector<Case> cases = {
        { "appended ascending, twins", { { -1, u"a" }, { -1, u"b" }, { -1, u"b" }, { -1, u"c" } },
            true },
        { "appended descending", { { -1, u"b" }, { -1, u"a" } }, false },
        { "placed in order", { { -1, u"a" }, { -1, u"c" }, { 1, u"b" }, { 0, u"0" } }, true },
        { "placed out of order", { { -1, u"a" }, { -1, u"c" }, { 0, u"b" } }, false },
        { "keyless between",
            { { -1, u"a" }, { -1, nullptr }, { -1, nullptr }, { -1, u"c" }, { 2, u"b" },
                { 0, nullptr } },
            true },
        { "out of order across keyless",
            { { -1, u"c" }, { -1, nullptr }, { -1, nullptr }, { -1, u"a" } }, false },
        { "upper case first", { { -1, u"B" }, { -1, u"a" } }, true },
        { "lower case first", { { -1, u"a" }, { -1, u"B" } }, false },
        { "code units, not code points", { { -1, u"\U0001F600" }, { -1, u"\uFF5E" } }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TreeItem parent = tree->InsertItem(u"parent");
        EXPECT_TRUE(tree->AreChildKeysOrdered(parent));
        for (const Insert &insert : c.inserts) {
            const TreeItem after = insert.row < 0 ? TreeItem::Last()
                : insert.row == 0                 ? TreeItem::First()
                                                  : tree->GetChildAt(parent, insert.row - 1);
            const TreeItem item = tree->InsertItem(u"child", parent, after);
            ASSERT_TRUE(item);
            if (insert.key)
                tree->SetItemKey(item, QStringView(insert.key));
        }
        EXPECT_EQ(tree->AreChildKeysOrdered(parent), c.ordered);
    }
}

// Key texts named by handles: handle n is texts[n].
class KeyList : public CTreeControl::KeySource
{
public:
    explicit KeyList(QStringList keys)
        : keyTexts(std::move(keys))
    {
    }
    QString keyText(quint32 handle) const override { return keyTexts.value(qsizetype(handle)); }
    int compareKeys(quint32 a, quint32 b) const override
    {
        return QStringView(keyText(a)).compare(QStringView(keyText(b)), Qt::CaseSensitive);
    }

private:
    QStringList keyTexts;
};

TEST_F(TreeTest, KeysHeldAsHandlesReadAndOrderAsTheirTexts)
{
    const KeyList source({ "\\a", "\\b", "\\c", "\\B" });
    tree->SetKeySource(&source);
    const TreeItem item = tree->InsertItem(u"x");
    tree->SetItemData(item, CTreeControl::ErrorItemData);
    ASSERT_TRUE(tree->SetItemKeyHandle(item, 1));
    EXPECT_TRUE(tree->HasItemKey(item));
    EXPECT_EQ(tree->GetItemData(item), 0u);
    EXPECT_EQ(tree->GetItemKey(item), "\\b");
    quint32 handle = 9;
    EXPECT_TRUE(tree->GetItemKeyHandle(item, &handle));
    EXPECT_EQ(handle, 1u);
    EXPECT_EQ(tree->GetItem(item).key, "\\b");
    // a handle and a text compare by their texts, either way round
    EXPECT_LT(tree->CompareItemKey(0, item), 0);
    EXPECT_EQ(tree->CompareItemKey(u"\\b", item), 0);
    EXPECT_GT(tree->CompareItemKey(u"\\ba", item), 0);
    const TreeItem textKeyed = tree->InsertItem(u"y");
    tree->SetItemKey(textKeyed, u"\\b");
    EXPECT_FALSE(tree->GetItemKeyHandle(textKeyed, &handle));
    EXPECT_EQ(tree->CompareItemKey(1, textKeyed), 0);
    EXPECT_GT(tree->CompareItemKey(2, textKeyed), 0);
    tree->SetItemData(item, 4);
    EXPECT_FALSE(tree->HasItemKey(item));
    EXPECT_EQ(tree->GetItemData(item), 4u);

    // The order of keyed children is tracked whichever way their keys are held.
    struct Case
    {
        const char *name;
        std::vector<std::pair<quint32, bool>> keys; // (handle, held as text) appended in turn
        bool ordered;
    };
    const std::vector<Case> cases = {
        { "handles ascending", { { 0, false }, { 1, false }, { 2, false } }, true },
        { "handles descending", { { 2, false }, { 1, false } }, false },
        { "upper case first", { { 3, false }, { 0, false } }, true },
        { "text then greater handle", { { 0, true }, { 1, false } }, true },
        { "handle then smaller text", { { 2, false }, { 1, true } }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TreeItem parent = tree->InsertItem(u"parent");
        for (const auto &[key, asText] : c.keys) {
            const TreeItem child = tree->InsertItem(u"child", parent);
            if (asText)
                tree->SetItemKey(child, source.keyText(key));
            else
                tree->SetItemKeyHandle(child, key);
        }
        EXPECT_EQ(tree->AreChildKeysOrdered(parent), c.ordered);
    }
    tree->DeleteAllItems();
    tree->SetKeySource(nullptr);
}

TEST_F(TreeTest, KeyOrderAfterKeyChangesAndDeletes)
{
    for (const TreeItem parent : { TreeItem(), tree->InsertItem(u"parent") }) {
        SCOPED_TRACE(parent ? "children" : "roots");
        std::vector<TreeItem> items;
        for (const char16_t *key : { u"a", u"b", u"c" }) {
            items.push_back(tree->InsertItem(u"child", parent));
            tree->SetItemKey(items.back(), QStringView(key));
        }
        const int offset = parent ? 0 : 1; // the parent item is the first root
        EXPECT_EQ(tree->GetChildAt(parent, offset + 1), items[1]);
        EXPECT_EQ(tree->GetItemIndex(items[2]), offset + 2);
        EXPECT_FALSE(tree->GetChildAt(parent, offset + 3));
        EXPECT_FALSE(tree->GetChildAt(parent, -1));

        tree->SetItemKey(items[1], u"bb"); // still between its neighbours
        tree->SetItemData(items[0], 0); // a key taken away
        tree->DeleteItem(items[2]);
        EXPECT_TRUE(tree->AreChildKeysOrdered(parent));
        tree->SetItemKey(items[0], u"z"); // now before "bb"
        EXPECT_FALSE(tree->AreChildKeysOrdered(parent));
        tree->DeleteItem(items[0]); // deletes never restore the flag...
        EXPECT_FALSE(tree->AreChildKeysOrdered(parent));
        tree->DeleteItem(items[1]); // ...but an emptied level starts afresh
        if (parent) {
            EXPECT_TRUE(tree->AreChildKeysOrdered(parent));
        }
    }
    tree->DeleteAllItems();
    EXPECT_TRUE(tree->AreChildKeysOrdered({}));
    EXPECT_FALSE(tree->AreChildKeysOrdered(TreeItem::First()));
}

// Sibling lists far longer than a node keeps in one array, changed at random places: every
// walk, row and model index agrees with a plain list of the same items, and the last root of
// a text is the one a walk back from the last root finds.
TEST_F(TreeTest, LongSiblingListsAgreeWithAPlainList)
{
    std::mt19937 random(11);
    auto below = [&](size_t n) { return size_t(random() % n); };
    const TreeItem parent = tree->InsertItem(u"parent");
    std::vector<TreeItem> roots { parent };
    std::vector<TreeItem> children;
    auto check = [&](TreeItem level, const std::vector<TreeItem> &items) {
        ASSERT_EQ(tree->GetChildCount(level), int(items.size()));
        TreeItem walked = tree->GetChildItem(level);
        for (size_t row = 0; row < items.size(); ++row) {
            ASSERT_EQ(walked, items[row]) << row;
            ASSERT_EQ(tree->GetChildAt(level, int(row)), items[row]) << row;
            ASSERT_EQ(tree->GetItemIndex(items[row]), int(row));
            ASSERT_EQ(tree->GetPrevSiblingItem(items[row]), row ? items[row - 1] : TreeItem());
            walked = tree->GetNextSiblingItem(walked);
        }
        ASSERT_FALSE(walked);
        ASSERT_EQ(tree->GetLastChildItem(level), items.empty() ? TreeItem() : items.back());
    };
    auto walkedLastRoot = [&] {
        for (auto root = roots.rbegin(); root != roots.rend(); ++root) {
            if (tree->ItemTextView(*root) == u"sep")
                return *root;
        }
        return TreeItem();
    };
    const char16_t *const texts[] = { u"x", u"sep" };
    for (int step = 0; step < 6000; ++step) {
        const bool atRoot = below(4) == 0;
        std::vector<TreeItem> &items = atRoot ? roots : children;
        const TreeItem level = atRoot ? TreeItem() : parent;
        const size_t action = below(100);
        size_t at = 0;
        if (action < 65 || items.size() < 2) {
            at = below(items.size() + 1); // the new item's row
            const TreeItem after = at == 0 ? TreeItem::First() : items[at - 1];
            const TreeItem item = tree->InsertItem(texts[below(6) == 0], level, after);
            ASSERT_TRUE(item);
            items.insert(items.begin() + std::ptrdiff_t(at), item);
        } else if (action < 95) {
            at = below(items.size());
            if (items[at] == parent)
                continue;
            ASSERT_TRUE(tree->DeleteItem(items[at]));
            items.erase(items.begin() + std::ptrdiff_t(at));
            at = std::min(at, items.size() - 1);
        } else {
            at = below(items.size());
            tree->SetItemText(items[at], texts[below(2)]);
        }
        ASSERT_EQ(tree->GetChildAt(level, int(at)), items[at]) << step;
        ASSERT_EQ(tree->GetItemIndex(items[at]), int(at)) << step;
        ASSERT_EQ(tree->FindLastRootWithText(u"sep"), walkedLastRoot()) << step;
        if (step % 1000 == 0) {
            check(TreeItem(), roots);
            check(parent, children);
        }
    }
    check(TreeItem(), roots);
    check(parent, children);
    EXPECT_GT(roots.size(), 400u);
    EXPECT_GT(children.size(), 1500u);

    // A long list goes with its parent; an emptied tree has no root of any text.
    EXPECT_TRUE(tree->DeleteItem(parent));
    EXPECT_FALSE(tree->IsValidItem(children.front()));
    EXPECT_EQ(tree->GetCount(), int(roots.size()) - 1);
    tree->DeleteAllItems();
    EXPECT_FALSE(tree->FindLastRootWithText(u"sep"));
    const TreeItem again = tree->InsertItem(u"sep");
    EXPECT_EQ(tree->FindLastRootWithText(u"sep"), again);
}

TEST_F(TreeTest, ItemRecordCarriesEverything)
{
    const TreeItem parent = tree->InsertItem(u"parent");
    const TreeItem source = tree->InsertItem(u"source", 1, 2, parent);
    tree->InsertItem(u"child", source);
    tree->SetItemData(source, CTreeControl::ErrorItemData);
    tree->Expand(source);

    const CTreeControl::ItemRecord record = tree->GetItem(source);
    EXPECT_EQ(record.text, "source");
    EXPECT_EQ(record.image, 1);
    EXPECT_EQ(record.selectedImage, 2);
    EXPECT_EQ(record.data, CTreeControl::ErrorItemData);
    EXPECT_FALSE(record.hasKey);
    EXPECT_TRUE(record.state & CTreeControl::StateExpanded);

    const TreeItem copy = tree->InsertItem(record, {});
    tree->InsertItem(u"copied child", copy);
    int image = 0;
    int selectedImage = 0;
    ASSERT_TRUE(tree->GetItemImage(copy, image, selectedImage));
    EXPECT_EQ(image, 1);
    EXPECT_EQ(selectedImage, 2);
    EXPECT_EQ(tree->GetItemData(copy), CTreeControl::ErrorItemData);
    EXPECT_TRUE(tree->GetItemState(copy, CTreeControl::StateExpanded));

    CTreeControl::ItemRecord keyed;
    keyed.text = "k";
    keyed.hasKey = true;
    keyed.key = "/a/b";
    const TreeItem k = tree->InsertItem(keyed, parent, TreeItem::First());
    EXPECT_EQ(tree->GetItemKey(k), "/a/b");
    EXPECT_EQ(tree->GetChildItem(parent), k);
}

TEST_F(TreeTest, CaretSelectionAndItsNotifications)
{
    const TreeItem a = tree->InsertItem(u"a");
    const TreeItem a1 = tree->InsertItem(u"a1", a);
    const TreeItem a2 = tree->InsertItem(u"a2", a);
    const TreeItem b = tree->InsertItem(u"b");
    QSignalSpy spy(tree.get(), &CTreeControl::itemSelectionChanged);

    ASSERT_TRUE(tree->SelectItem(a2));
    EXPECT_EQ(tree->GetSelectedItem(), a2);
    EXPECT_TRUE(tree->GetItemState(a2, CTreeControl::StateSelected));
    EXPECT_FALSE(tree->GetItemState(a1, CTreeControl::StateSelected));
    // selecting reveals the item
    EXPECT_TRUE(tree->GetItemState(a, CTreeControl::StateExpanded));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(1).value<TreeItem>(), a2);

    // Deleting the caret (or an ancestor of it) moves the caret, with one notification:
    // to the next sibling, else the previous one, else the parent.
    spy.clear();
    tree->DeleteItem(a2);
    EXPECT_EQ(tree->GetSelectedItem(), a1);
    EXPECT_EQ(spy.count(), 1);

    const TreeItem deep = tree->InsertItem(u"deep", a1);
    tree->SelectItem(deep);
    spy.clear();
    tree->DeleteItem(a);
    EXPECT_EQ(tree->GetSelectedItem(), b);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<TreeItem>(), deep);
    EXPECT_EQ(spy.at(0).at(1).value<TreeItem>(), b);

    spy.clear();
    ASSERT_TRUE(tree->SelectItem({}));
    EXPECT_TRUE(tree->GetSelectedItem().isNull());
    EXPECT_EQ(spy.count(), 1);

    tree->SelectItem(b);
    spy.clear();
    tree->DeleteAllItems();
    EXPECT_TRUE(tree->GetSelectedItem().isNull());
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(TreeTest, ExpandCollapseAndEnsureVisible)
{
    const TreeItem a = tree->InsertItem(u"a");
    const TreeItem leaf = tree->InsertItem(u"leaf");
    const TreeItem a1 = tree->InsertItem(u"a1", a);
    const TreeItem a11 = tree->InsertItem(u"a11", a1);

    EXPECT_FALSE(tree->Expand(leaf));
    EXPECT_FALSE(tree->GetItemState(leaf, CTreeControl::StateExpanded));
    EXPECT_TRUE(tree->Expand(a));
    EXPECT_TRUE(tree->GetItemState(a, CTreeControl::StateExpanded));
    EXPECT_TRUE(tree->Expand(a, CTreeControl::ExpandAction::Toggle));
    EXPECT_FALSE(tree->GetItemState(a, CTreeControl::StateExpanded));
    EXPECT_TRUE(tree->Expand(a, CTreeControl::ExpandAction::Collapse));
    EXPECT_FALSE(tree->GetItemState(a, CTreeControl::StateExpanded));

    ASSERT_TRUE(tree->EnsureVisible(a11));
    EXPECT_TRUE(tree->GetItemState(a, CTreeControl::StateExpanded));
    EXPECT_TRUE(tree->GetItemState(a1, CTreeControl::StateExpanded));
    EXPECT_FALSE(tree->GetItemState(a11, CTreeControl::StateExpanded));
}

// The shown rows as a plain walk finds them: every item whose ancestors are all expanded, in
// pre-order, with its depth.
std::vector<std::pair<TreeItem, int>> ShownByWalk(const TreeModel &model)
{
    std::vector<std::pair<TreeItem, int>> rows;
    std::vector<std::pair<TreeItem, int>> pending;
    for (TreeItem root = model.lastChild({}); root; root = model.previousSibling(root))
        pending.emplace_back(root, 0);
    while (!pending.empty()) {
        const auto [item, depth] = pending.back();
        pending.pop_back();
        rows.emplace_back(item, depth);
        if (!model.isExpanded(item))
            continue;
        for (TreeItem child = model.lastChild(item); child; child = model.previousSibling(child))
            pending.emplace_back(child, depth + 1);
    }
    return rows;
}

// A long keyed list in key order, as a stream's growing values of two leaves build it: every
// key is set where the search puts it, some children show rows of their own, and the shown
// rows agree with a plain walk however the list regroups its chunks around the new keys.
TEST(TreeModelRowsTest, ShownRowsAgreeWithAPlainWalkInALongKeyedList)
{
    std::mt19937 random(11);
    TreeModel model;
    const TreeItem level = model.insertItem({}, TreeItem::Last(), u"counters", -1, -1);
    model.setExpanded(level, true);
    for (int step = 0; step < 3000; ++step) {
        // Counters grow: most new values go to the end of their leaf's values.
        const QString key = QStringLiteral("counters\\%1-octets\\%2")
                                .arg(random() % 2 ? u"in" : u"out")
                                .arg(100000000 + step * 10 + int(random() % 40));
        int row = model.firstGreaterKeyRow(level, key);
        if (row < 0) {
            row = 0;
            while (row < model.childCount(level) && model.keyText(model.childAt(level, row)) <= key)
                ++row;
        }
        const TreeItem after = row == 0 ? TreeItem::First() : model.childAt(level, row - 1);
        const TreeItem item = model.insertItem(level, after, u"value", -1, -1);
        ASSERT_TRUE(model.setKey(item, key));
        if (random() % 3 == 0) {
            model.insertItem(item, TreeItem::Last(), u"detail", -1, -1);
            model.setExpanded(item, true);
        }
        if (step % 50 == 0 || step > 2900) {
            const auto walk = ShownByWalk(model);
            ASSERT_EQ(model.shownRowCount(), int(walk.size())) << step;
            for (int k = 0; k < 8; ++k) {
                const size_t at = random() % walk.size();
                ASSERT_EQ(model.itemAtRow(int(at)), walk[at].first) << step;
            }
        }
    }
    ASSERT_TRUE(model.childKeysOrdered(level));
}
// A list of a hundred thousand siblings, far more chunks than one group of the chunks' row
// table holds: inserts and removals at random rows, now and then runs of removals that empty
// chunks, and every row still names the child a plain list has there.
TEST(TreeModelRowsTest, RowsOfAListOfManyChunksAgreeWithAPlainList)
{
    std::mt19937 random(5);
    TreeModel model;
    const TreeItem level = model.insertItem({}, TreeItem::Last(), u"values", -1, -1);
    std::vector<TreeItem> plain;
    const auto checkSome = [&](int step) {
        for (int k = 0; k < 16; ++k) {
            const size_t row = random() % plain.size();
            ASSERT_EQ(model.childAt(level, int(row)), plain[row]) << step;
            ASSERT_EQ(model.rowOf(plain[row]), int(row)) << step;
        }
        ASSERT_EQ(model.childAt(level, int(plain.size()) - 1), plain.back()) << step;
        ASSERT_EQ(model.rowOf(plain.front()), 0) << step;
    };
    for (int step = 0; step < 200000; ++step) {
        const unsigned action = random() % 1000;
        if (action < 850 || plain.size() < 2) {
            const size_t row = random() % (plain.size() + 1);
            const TreeItem item = model.insertItemAt(level, int(row), u"v", -1, -1);
            ASSERT_TRUE(item);
            plain.insert(plain.begin() + std::ptrdiff_t(row), item);
        } else if (action < 999) {
            const size_t row = random() % plain.size();
            ASSERT_TRUE(model.deleteItem(plain[row]));
            plain.erase(plain.begin() + std::ptrdiff_t(row));
        } else {
            const size_t from = random() % plain.size();
            const size_t until = std::min(plain.size() - 1, from + 300);
            for (size_t row = from; row < until; ++row)
                ASSERT_TRUE(model.deleteItem(model.childAt(level, int(from))));
            plain.erase(
                plain.begin() + std::ptrdiff_t(from), plain.begin() + std::ptrdiff_t(until));
        }
        if (step % 97 == 0)
            checkSome(step);
    }
    ASSERT_GT(plain.size(), size_t(60000));
    ASSERT_EQ(model.childCount(level), int(plain.size()));
    for (size_t row = 0; row < plain.size(); ++row) {
        ASSERT_EQ(model.childAt(level, int(row)), plain[row]) << row;
        ASSERT_EQ(model.rowOf(plain[row]), int(row)) << row;
    }
}


// The values of a few counters of a stream, as a long keyed list of one parent: random
// values, so that every chunk's prefix and words change again and again (and the prefixes'
// store is packed anew many times), with single deletions and, now and then, a run of
// deletions that empties whole chunks. The tree must answer every search as a plain sorted
// list does, and keep the rows of its children.
TEST(TreeModelSearchTest, CounterValuesFindTheirRowsAsInAPlainSortedList)
{
    std::mt19937 random(5);
    auto below = [&](size_t n) { return size_t(random() % n); };
    const char *const leaves[] = { "in-octets", "in-errors", "out-octets", "out-unicast-pkts" };
    TreeModel model;
    const TreeItem level = model.insertItem({}, TreeItem::Last(), u"counters", -1, -1);
    std::vector<QString> keys; // the children's keys in row order
    int unanswered = 0;
    auto checkRows = [&](int step) {
        ASSERT_EQ(model.childCount(level), int(keys.size())) << step;
        for (int k = 0; k < 20 && !keys.empty(); ++k) {
            const size_t row = below(keys.size());
            const TreeItem child = model.childAt(level, int(row));
            ASSERT_EQ(model.keyText(child), keys[row]) << step;
            ASSERT_EQ(model.rowOf(child), int(row)) << step;
        }
    };
    for (int step = 0; step < 8000; ++step) {
        if (step % 2000 == 1999) {
            const size_t from = below(keys.size() - 600);
            for (int i = 0; i < 600; ++i)
                ASSERT_TRUE(model.deleteItem(model.childAt(level, int(from))));
            keys.erase(
                keys.begin() + std::ptrdiff_t(from), keys.begin() + std::ptrdiff_t(from) + 600);
            checkRows(step);
            continue;
        }
        if (keys.size() > 300 && below(8) == 0) {
            const size_t row = below(keys.size());
            ASSERT_TRUE(model.deleteItem(model.childAt(level, int(row))));
            keys.erase(keys.begin() + std::ptrdiff_t(row));
            continue;
        }
        // Two leaves have values far apart, two close together (which share long prefixes).
        const size_t leaf = below(4);
        const QString key
            = QStringLiteral("\\interfaces\\interface[name=eth0]\\state\\counters\\%1:%2")
                  .arg(QLatin1String(leaves[leaf]))
                  .arg(leaf % 2 ? random() % 1000000007u : 1234000000u + random() % 3000u);
        const auto expected = std::upper_bound(keys.begin(), keys.end(), key);
        const int row = model.firstGreaterKeyRow(level, key);
        if (row >= 0)
            ASSERT_EQ(row, int(expected - keys.begin())) << step;
        else
            ++unanswered;
        const TreeItem after = expected == keys.begin()
            ? TreeItem::First()
            : model.childAt(level, int(expected - keys.begin()) - 1);
        const TreeItem item = model.insertItem(level, after, u"value", -1, -1);
        ASSERT_TRUE(model.setKey(item, key));
        keys.insert(expected, key);
        if (step % 500 == 0)
            checkRows(step);
    }
    checkRows(8000);
    ASSERT_TRUE(model.childKeysOrdered(level));
    // Only the first searches, while the list is short, go without the tree's answer.
    EXPECT_LT(unanswered, 400);
}

// Inserts (at the front, the back or between siblings, under collapsed and expanded parents,
// some of them collecting sibling lists long enough to be kept in chunks), deletions of whole
// subtrees and expands and collapses, in random order, with the rows asked for at random
// moments in between: the counts that the changes leave stale must always come out as a plain
// walk of the tree finds them.
TEST(TreeModelRowsTest, StaleCountsAgreeWithAPlainWalk)
{
    std::mt19937 random(7);
    auto below = [&](size_t n) { return size_t(random() % n); };
    TreeModel model;
    const TreeItem wide = model.insertItem({}, TreeItem::Last(), u"wide", -1, -1);
    model.setExpanded(wide, true);
    const TreeItem hiddenWide = model.insertItem(wide, TreeItem::Last(), u"hidden", -1, -1);
    std::vector<TreeItem> items { wide, hiddenWide };
    auto anyItem = [&]() {
        for (;;) {
            const size_t at = below(items.size());
            if (model.isValid(items[at]))
                return items[at];
            items[at] = items.back();
            items.pop_back();
        }
    };
    auto check = [&](bool whole) {
        const auto walk = ShownByWalk(model);
        ASSERT_EQ(model.shownRowCount(), int(walk.size()));
        ASSERT_FALSE(model.itemAtRow(int(walk.size())));
        ASSERT_FALSE(model.itemAtRow(-1));
        std::unordered_set<TreeItem> shown;
        for (const auto &row : walk)
            shown.insert(row.first);
        const size_t samples = whole ? walk.size() : std::min<size_t>(walk.size(), 12);
        for (size_t k = 0; k < samples; ++k) {
            const size_t row = whole ? k : below(walk.size());
            int depth = -1;
            ASSERT_EQ(model.itemAtRow(int(row), &depth), walk[row].first) << row;
            ASSERT_EQ(depth, walk[row].second) << row;
            ASSERT_EQ(model.rowOfItem(walk[row].first), int(row));
            ASSERT_EQ(model.nextShown(walk[row].first),
                row + 1 < walk.size() ? walk[row + 1].first : TreeItem());
            ASSERT_EQ(
                model.previousShown(walk[row].first), row > 0 ? walk[row - 1].first : TreeItem());
        }
        for (int k = 0; k < 12; ++k) {
            const TreeItem item = anyItem();
            if (!shown.count(item)) {
                ASSERT_EQ(model.rowOfItem(item), -1);
            }
        }
    };
    for (int step = 0; step < 20000; ++step) {
        const size_t action = below(100);
        if (action < 55) {
            const size_t where = below(100);
            const TreeItem parent = where < 15 ? TreeItem()
                : where < 35                   ? wide
                : where < 50                   ? hiddenWide
                                               : anyItem();
            const int children = model.childCount(parent);
            const size_t position = below(4);
            const TreeItem after = position == 0 ? TreeItem::First()
                : position == 1 || children == 0
                ? TreeItem::Last()
                : model.childAt(parent, int(below(size_t(children))));
            const TreeItem item = model.insertItem(parent, after, u"x", -1, -1);
            ASSERT_TRUE(item);
            items.push_back(item);
            if (below(3) == 0)
                model.setExpanded(item, true); // expanded before it has children
        } else if (action < 63) {
            const TreeItem item = anyItem();
            if (item != wide && item != hiddenWide) {
                ASSERT_TRUE(model.deleteItem(item));
            }
        } else if (action < 93) {
            const TreeItem item = anyItem();
            if (item != wide)
                model.setExpanded(item, !model.isExpanded(item));
        } else {
            ASSERT_NO_FATAL_FAILURE(check(false)) << step;
        }
        if (step % 2500 == 0) {
            ASSERT_NO_FATAL_FAILURE(check(true)) << step;
        }
    }
    ASSERT_NO_FATAL_FAILURE(check(true));
    EXPECT_GT(model.childCount({}), 1000);
    EXPECT_GT(model.childCount(wide), 1000);
    EXPECT_GT(model.childCount(hiddenWide), 1000);
    // Emptied, the tree shows nothing and starts afresh.
    model.deleteAllItems();
    EXPECT_EQ(model.shownRowCount(), 0);
    const TreeItem again = model.insertItem({}, TreeItem::Last(), u"again", -1, -1);
    EXPECT_EQ(model.itemAtRow(0), again);
}

// Items moved (each with its subtree) between parents of every kind, flat and long lists,
// shown and collapsed, in among inserts, deletes and expansions: the shown rows agree with a
// plain walk, and the moved items keep their handles, texts and subtrees.
TEST(TreeModelRowsTest, MovedSubtreesCountAsAPlainWalkDoes)
{
    std::mt19937 random(23);
    auto below = [&](size_t n) { return size_t(random() % n); };
    TreeModel model;
    const TreeItem wide = model.insertItem({}, TreeItem::Last(), u"wide", -1, -1);
    model.setExpanded(wide, true);
    std::vector<TreeItem> items { wide };
    auto anyItem = [&]() {
        for (;;) {
            const size_t at = below(items.size());
            if (model.isValid(items[at]))
                return items[at];
            items[at] = items.back();
            items.pop_back();
        }
    };
    auto within = [&](TreeItem item, TreeItem top) {
        for (TreeItem up = item; up; up = model.parentItem(up)) {
            if (up == top)
                return true;
        }
        return false;
    };
    auto check = [&]() {
        const auto walk = ShownByWalk(model);
        ASSERT_EQ(model.shownRowCount(), int(walk.size()));
        for (size_t k = 0; k < std::min<size_t>(walk.size(), 16); ++k) {
            const size_t row = below(walk.size());
            int depth = -1;
            ASSERT_EQ(model.itemAtRow(int(row), &depth), walk[row].first) << row;
            ASSERT_EQ(depth, walk[row].second) << row;
            ASSERT_EQ(model.rowOfItem(walk[row].first), int(row));
        }
    };
    int moves = 0;
    for (int step = 0; step < 12000; ++step) {
        const size_t action = below(100);
        if (action < 45) {
            const TreeItem parent = below(3) == 0 ? wide : below(4) == 0 ? TreeItem() : anyItem();
            const TreeItem item = model.insertItem(parent, TreeItem::Last(), u"x", -1, -1);
            ASSERT_TRUE(item);
            items.push_back(item);
            if (below(3) == 0)
                model.setExpanded(item, true);
        } else if (action < 50) {
            const TreeItem item = anyItem();
            if (item != wide) {
                ASSERT_TRUE(model.deleteItem(item));
            }
        } else if (action < 65) {
            const TreeItem item = anyItem();
            if (item != wide)
                model.setExpanded(item, !model.isExpanded(item));
        } else if (action < 95) {
            // One to three items to a parent none of them holds or lies above.
            const TreeItem parent = below(3) == 0 ? wide : below(5) == 0 ? TreeItem() : anyItem();
            std::vector<TreeItem> moved;
            for (size_t n = 1 + below(3); n > 0; --n) {
                const TreeItem item = anyItem();
                if (item == wide || model.parentItem(item) == parent || within(parent, item)
                    || std::find(moved.begin(), moved.end(), item) != moved.end())
                    continue;
                moved.push_back(item);
            }
            if (moved.empty())
                continue;
            // One may lie in another's subtree: it then leaves it, which is still a move.
            const int row = int(below(size_t(model.childCount(parent)) + 1));
            std::vector<int> sizes;
            for (const TreeItem item : moved) {
                sizes.push_back(model.childCount(item));
                for (const TreeItem other : moved)
                    sizes.back() -= model.parentItem(other) == item ? 1 : 0;
            }
            ASSERT_TRUE(model.moveItems(moved, parent, row));
            for (size_t n = 0; n < moved.size(); ++n) {
                ASSERT_EQ(model.parentItem(moved[n]), parent);
                ASSERT_EQ(model.rowOf(moved[n]), row + int(n));
                ASSERT_EQ(model.childCount(moved[n]), sizes[n]);
                ASSERT_EQ(model.textView(moved[n]), u"x");
            }
            ++moves;
        } else {
            ASSERT_NO_FATAL_FAILURE(check()) << step;
        }
    }
    ASSERT_NO_FATAL_FAILURE(check());
    EXPECT_GT(moves, 2000);
    EXPECT_GT(model.childCount(wide), 300); // a long list, kept in chunks
}

// Keyed items moved into a long keyed list where the keys put them keep it searchable and in
// order; one moved out of order marks the order lost, as a key set there would.
TEST(TreeModelSearchTest, KeyedItemsMovedIntoALongListKeepItsOrder)
{
    TreeModel model;
    const TreeItem list = model.insertItem({}, TreeItem::Last(), u"list", -1, -1);
    const TreeItem elsewhere = model.insertItem({}, TreeItem::Last(), u"elsewhere", -1, -1);
    const auto keyOf = [](int n) { return QStringLiteral("k%1").arg(n, 6, 10, QLatin1Char('0')); };
    for (int n = 0; n < 2000; n += 2) {
        const TreeItem item = model.insertItem(list, TreeItem::Last(), u"v", -1, -1);
        ASSERT_TRUE(model.setKey(item, keyOf(n)));
    }
    for (int n = 1; n < 2000; n += 40) {
        const TreeItem item = model.insertItem(elsewhere, TreeItem::Last(), u"m", -1, -1);
        ASSERT_TRUE(model.setKey(item, keyOf(n)));
        model.insertItem(item, TreeItem::Last(), u"below", -1, -1);
    }
    while (const TreeItem item = model.firstChild(elsewhere)) {
        const QString key = model.keyText(item);
        int row = model.firstGreaterKeyRow(list, key);
        int plain = 0;
        while (plain < model.childCount(list) && model.keyText(model.childAt(list, plain)) <= key)
            ++plain;
        ASSERT_EQ(row, plain) << key.toStdString();
        ASSERT_TRUE(model.moveItems({ item }, list, row));
        ASSERT_EQ(model.childCount(item), 1);
    }
    EXPECT_TRUE(model.childKeysOrdered(list));
    EXPECT_EQ(model.firstGreaterKeyRow(list, keyOf(1)), 2); // after k000000 and k000001
    const TreeItem late = model.insertItem(elsewhere, TreeItem::Last(), u"late", -1, -1);
    ASSERT_TRUE(model.setKey(late, keyOf(0)));
    ASSERT_TRUE(model.moveItems({ late }, list, model.childCount(list)));
    EXPECT_FALSE(model.childKeysOrdered(list));
}

class ShownTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QHBoxLayout(window.get());
        tree = new CTreeControl(window.get());
        other = new QLineEdit(window.get());
        layout->addWidget(tree);
        layout->addWidget(other);
        window->resize(400, 300);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void focus(QWidget *widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(widget->hasFocus(), 2000);
    }

    QColor pixel(QPoint at)
    {
        const QImage image = tree->viewport()->grab().toImage();
        return image.pixelColor(at * image.devicePixelRatio());
    }

    // Whether any pixel of a rectangle has this colour.
    bool holds(const QRect &rect, const QColor &colour)
    {
        const QImage image = tree->viewport()->grab().toImage();
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (image.pixelColor(x, y) == colour)
                    return true;
        return false;
    }

    std::unique_ptr<QWidget> window;
    CTreeControl *tree = nullptr;
    QLineEdit *other = nullptr;
};

TEST_F(ShownTreeTest, ColourChoicePerState)
{
    const TreeItem plain = tree->InsertItem(u"plain");
    const TreeItem error = tree->InsertItem(u"error");
    const TreeItem caps = tree->InsertItem(u"caps");
    const TreeItem keyed = tree->InsertItem(u"keyed");
    tree->SetItemData(error, CTreeControl::ErrorItemData);
    tree->SetItemData(caps, CTreeControl::CapabilitiesItemData);
    tree->SetItemKey(keyed, u"9");

    struct Case
    {
        const char *name;
        TreeItem item;
        bool selected;
        bool focused;
        QColor text;
        QColor background; // invalid: the tree's own
    } const cases[] = {
        { "plain", plain, false, true, tree->TextColor, {} },
        { "error, not selected", error, false, true, tree->ErrorTextColor, {} },
        { "selected, focused", plain, true, true, tree->TextColor, tree->FocusSelectionColor },
        { "selected, unfocused", plain, true, false, tree->TextColor, tree->NoFocusSelectionColor },
        { "error selected, focused", error, true, true, tree->ErrorTextColor,
            tree->FocusSelectionColor },
        { "error selected, unfocused", error, true, false, tree->ErrorTextColor,
            tree->NoFocusSelectionColor },
        { "capabilities marker", caps, false, true, tree->TextColor, {} },
        { "capabilities marker selected", caps, true, false, tree->TextColor,
            tree->NoFocusSelectionColor },
        { "key text", keyed, false, false, tree->TextColor, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        focus(c.focused ? static_cast<QWidget *>(tree) : other);
        tree->SelectItem(c.selected ? c.item : TreeItem());
        const CTreeControl::CustomDraw draw = tree->OnCustomDraw(c.item);
        EXPECT_EQ(draw.textColor, c.text);
        EXPECT_EQ(draw.textBackground, c.background);
        EXPECT_FALSE(draw.fill); // no image list
    }
}

TEST_F(ShownTreeTest, DrawsTheChosenColours)
{
    const TreeItem plain = tree->InsertItem(u"WWWWWWWW");
    const TreeItem error = tree->InsertItem(u"WWWWWWWW");
    tree->SetItemData(error, CTreeControl::ErrorItemData);
    tree->SelectItem(plain);

    focus(other);
    const QRect plainText = tree->GetItemRect(plain, true);
    const QRect errorText = tree->GetItemRect(error, true);
    ASSERT_TRUE(plainText.isValid());
    EXPECT_EQ(pixel(plainText.topLeft() + QPoint(1, 1)), tree->NoFocusSelectionColor);
    EXPECT_TRUE(holds(errorText, QColor(255, 0, 0)) || holds(errorText, tree->ErrorTextColor));
    EXPECT_FALSE(holds(plainText, tree->ErrorTextColor));
    EXPECT_EQ(pixel(errorText.topLeft() + QPoint(1, 1)), QColor(Qt::white));

    focus(tree);
    EXPECT_EQ(pixel(plainText.topLeft() + QPoint(1, 1)), tree->FocusSelectionColor);
    // Without an image list only the text is backed: the indentation stays white.
    EXPECT_EQ(pixel(QPoint(1, plainText.center().y())), QColor(Qt::white));
}

TEST_F(ShownTreeTest, WithAnImageListTheSelectionStartsAtTheLeftEdge)
{
    QPixmap orange(16, 16);
    orange.fill(QColor(251, 127, 6));
    tree->SetImageList({ QIcon(orange) });
    const TreeItem group = tree->InsertItem(u"group", 0, 0);
    const TreeItem op = tree->InsertItem(u"operation", 0, 0, group);
    tree->Expand(group);
    tree->SelectItem(op);
    focus(tree);

    const QRect text = tree->GetItemRect(op, true);
    ASSERT_TRUE(text.isValid());
    const CTreeControl::CustomDraw draw = tree->OnCustomDraw(op);
    EXPECT_TRUE(draw.fill);
    EXPECT_EQ(draw.fillRect.left(), 0);
    EXPECT_EQ(draw.fillRect.right(), text.right());
    EXPECT_EQ(pixel(QPoint(1, text.top() + 1)), tree->FocusSelectionColor);
    // the unselected row keeps its background
    const QRect groupText = tree->GetItemRect(group, true);
    EXPECT_EQ(pixel(QPoint(1, groupText.top() + 1)), QColor(Qt::white));
}

TEST_F(ShownTreeTest, HitTestAcrossTheRow)
{
    const TreeItem a = tree->InsertItem(u"alpha");
    const TreeItem a1 = tree->InsertItem(u"child", a);
    tree->Expand(a);
    const QRect aText = tree->GetItemRect(a, true);
    const QRect a1Text = tree->GetItemRect(a1, true);
    ASSERT_TRUE(aText.isValid() && a1Text.isValid());

    struct Case
    {
        const char *name;
        QPoint point;
        TreeItem item;
        unsigned flags;
    } const cases[] = {
        { "label", aText.center(), a, CTreeControl::HitOnItemLabel },
        { "child label", a1Text.center(), a1, CTreeControl::HitOnItemLabel },
        { "right of the text", QPoint(aText.right() + 40, aText.center().y()), a,
            CTreeControl::HitOnItemRight },
        { "indentation of the child", QPoint(2, a1Text.center().y()), a1,
            CTreeControl::HitOnItemIndent },
        { "button of the parent", QPoint(aText.left() - 5, aText.center().y()), a,
            CTreeControl::HitOnItemButton },
        { "below the last row", QPoint(aText.center().x(), a1Text.bottom() + 40), {},
            CTreeControl::HitNowhere },
        { "outside the viewport", QPoint(-5, -5), {}, CTreeControl::HitNowhere },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unsigned flags = 0;
        EXPECT_EQ(tree->HitTest(c.point, &flags), c.item);
        EXPECT_EQ(flags, c.flags);
    }
}

// The items of a small tree, by their texts.
struct NamedItems
{
    CTreeControl *tree;
    std::map<QString, TreeItem> byName;
    // Each item (name, parent name or null for a root) after its parent.
    void add(std::initializer_list<std::pair<const char *, const char *>> entries)
    {
        for (const auto &[name, parent] : entries)
            byName[name] = tree->InsertItem(QString(name), parent ? byName[parent] : TreeItem());
    }
    TreeItem operator[](const QString &name) { return byName[name]; }
};

TEST_F(ShownTreeTest, HitTestOnTheIcon)
{
    QPixmap orange(16, 16);
    orange.fill(QColor(251, 127, 6));
    tree->SetImageList({ QIcon(orange) });
    const TreeItem group = tree->InsertItem(u"group", 0, 0);
    tree->InsertItem(u"operation", 0, 0, group);
    const QRect text = tree->GetItemRect(group, true);
    ASSERT_TRUE(text.isValid());
    const int y = text.center().y();
    struct Case
    {
        const char *name;
        int x;
        unsigned flags;
    } const cases[] = {
        { "icon", text.left() - 10, CTreeControl::HitOnItemIcon },
        { "label", text.left() + 5, CTreeControl::HitOnItemLabel },
        { "button, left of the icon", text.left() - 2 - 16 - 2 - 5, CTreeControl::HitOnItemButton },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unsigned flags = 0;
        EXPECT_EQ(tree->HitTest(QPoint(c.x, y), &flags), group);
        EXPECT_EQ(flags, c.flags);
    }
}

// Which items are shown, and in which rows, as items are expanded, collapsed and deleted: the
// row is found from the item (its rectangle) and the item from the row (a hit test), with
// collapsed subtrees left out however they were left inside.
TEST_F(ShownTreeTest, RowsOfItemsWithCollapsedSubtrees)
{
    NamedItems items { tree, {} };
    items.add({ { "a", nullptr }, { "a1", "a" }, { "a11", "a1" }, { "a2", "a" }, { "b", nullptr },
        { "b1", "b" }, { "b11", "b1" }, { "c", nullptr } });
    struct Case
    {
        const char *name;
        std::vector<const char *> expand;
        std::vector<const char *> collapse;
        const char *deleted;
        QStringList rows;
    };
    // Each case starts from the state the one before left.
    const std::vector<Case> cases = {
        { "all collapsed", {}, {}, nullptr, { "a", "b", "c" } },
        { "a open", { "a" }, {}, nullptr, { "a", "a1", "a2", "b", "c" } },
        { "a1 open", { "a1" }, {}, nullptr, { "a", "a1", "a11", "a2", "b", "c" } },
        { "b1 open under a closed b", { "b1" }, {}, nullptr, { "a", "a1", "a11", "a2", "b", "c" } },
        { "b open shows b1 open", { "b" }, {}, nullptr,
            { "a", "a1", "a11", "a2", "b", "b1", "b11", "c" } },
        { "a closed keeps a1 open inside", {}, { "a" }, nullptr, { "a", "b", "b1", "b11", "c" } },
        { "a open again", { "a" }, {}, nullptr, { "a", "a1", "a11", "a2", "b", "b1", "b11", "c" } },
        { "a1 deleted", {}, {}, "a1", { "a", "a2", "b", "b1", "b11", "c" } },
        { "b1 closed, b11 deleted inside", {}, { "b1" }, "b11", { "a", "a2", "b", "b1", "c" } },
        { "b1 childless now", { "b1" }, {}, nullptr, { "a", "a2", "b", "b1", "c" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *name : c.expand)
            tree->Expand(items[name], CTreeControl::ExpandAction::Expand);
        for (const char *name : c.collapse)
            tree->Expand(items[name], CTreeControl::ExpandAction::Collapse);
        if (c.deleted) {
            ASSERT_TRUE(tree->DeleteItem(items[c.deleted]));
            items.byName.erase(c.deleted);
        }
        const int height = tree->GetItemRect(items["a"], false).height();
        ASSERT_GT(height, 0);
        for (const auto &[name, item] : items.byName) {
            const int row = int(c.rows.indexOf(name));
            const QRect rect = tree->GetItemRect(item, false);
            if (row < 0) {
                EXPECT_FALSE(rect.isValid()) << name.toStdString();
                continue;
            }
            EXPECT_EQ(rect.top(), row * height) << name.toStdString();
            const QPoint inRow(
                tree->GetItemRect(item, true).center().x(), row * height + height / 2);
            EXPECT_EQ(tree->HitTest(inRow), item) << name.toStdString();
        }
        unsigned flags = 0;
        EXPECT_FALSE(tree->HitTest(QPoint(10, int(c.rows.size()) * height + 1), &flags));
        EXPECT_EQ(flags, CTreeControl::HitNowhere);
    }
}

// The platform tree's keys, step by step from the first root: where the caret goes and what
// opens and closes.
TEST_F(ShownTreeTest, KeyboardMovesTheCaret)
{
    NamedItems items { tree, {} };
    items.add({ { "a", nullptr }, { "a1", "a" }, { "a2", "a" }, { "a21", "a2" }, { "b", nullptr },
        { "b1", "b" }, { "c", nullptr } });
    tree->SelectItem(items["a"]);
    focus(tree);
    QSignalSpy moves(tree, &CTreeControl::itemSelectionChanged);
    struct Step
    {
        int key;
        const char *caret;
        QStringList expanded;
    };
    // clang-format off
    const std::vector<Step> steps = {
        { Qt::Key_Down, "b", {} },
        { Qt::Key_Up, "a", {} },
        { Qt::Key_Right, "a", { "a" } }, // expands
        { Qt::Key_Right, "a1", { "a" } }, // to the first child
        { Qt::Key_Right, "a1", { "a" } }, // a leaf: nothing
        { Qt::Key_Down, "a2", { "a" } },
        { Qt::Key_Plus, "a2", { "a", "a2" } },
        { Qt::Key_Down, "a21", { "a", "a2" } },
        { Qt::Key_Down, "b", { "a", "a2" } },
        { Qt::Key_Up, "a21", { "a", "a2" } },
        { Qt::Key_Left, "a2", { "a", "a2" } }, // a leaf: to the parent
        { Qt::Key_Left, "a2", { "a" } }, // collapses
        { Qt::Key_Left, "a", { "a" } },
        { Qt::Key_End, "c", { "a" } },
        { Qt::Key_Home, "a", { "a" } },
        { Qt::Key_PageDown, "c", { "a" } },
        { Qt::Key_PageUp, "a", { "a" } },
        { Qt::Key_Minus, "a", {} },
        { Qt::Key_Up, "a", {} }, // nothing above the first row
    };
    // clang-format on
    int caretMoves = 0;
    QString caret = "a";
    for (const Step &step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString() + " to " + step.caret);
        QTest::keyClick(tree, Qt::Key(step.key));
        EXPECT_EQ(tree->GetSelectedItem(), items[step.caret]);
        for (const auto &[name, item] : items.byName) {
            EXPECT_EQ(bool(tree->GetItemState(item, CTreeControl::StateExpanded)),
                step.expanded.contains(name))
                << name.toStdString();
        }
        caretMoves += caret != step.caret;
        caret = step.caret;
    }
    EXPECT_EQ(moves.count(), caretMoves);

    // A caret that a collapse hid moves from its nearest shown ancestor.
    tree->SelectItem(items["a21"]);
    tree->Expand(items["a"], CTreeControl::ExpandAction::Collapse);
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(tree->GetSelectedItem(), items["b"]);

    // F2 edits only while label editing is on.
    QTest::keyClick(tree, Qt::Key_F2);
    EXPECT_EQ(QApplication::focusWidget(), tree);
    tree->SetEditLabels(true);
    QTest::keyClick(tree, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "b");
    QTest::keyClick(editor, Qt::Key_Escape);
}

// The keys beyond moving the caret, step by step on a tree taller than the view: type-ahead,
// keypad '*', Backspace and Ctrl-scrolling, with the caret, what is expanded and where the
// view stands after each.
TEST_F(ShownTreeTest, TypeAheadExpandAllParentAndCtrlScrolling)
{
    NamedItems items { tree, {} };
    items.add({ { "alpha", nullptr }, { "apple", "alpha" }, { "avocado", "alpha" },
        { "avocado seed", "avocado" }, { "Beta", nullptr }, { "bravo", nullptr },
        { "bravo one", "bravo" }, { "charlie", nullptr }, { "in-octets", nullptr },
        { "in-pkts", nullptr } });
    for (int i = 0; i < 40; ++i) {
        const QString name = QString("delta %1").arg(i);
        items.byName[name] = tree->InsertItem(name);
    }
    tree->SelectItem(items["alpha"]);
    focus(tree);
    QScrollBar *bar = tree->verticalScrollBar();
    const int page = bar->pageStep();
    ASSERT_GT(bar->maximum(), page + 2);

    // The typed text grows as long as keys come within the interval. A step that starts
    // after a pause is given by setting the interval to nothing for its first key, so that
    // no step waits on the clock.
    const int interval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(600000);
    struct Step
    {
        const char *name;
        int key; // 0: type the text
        Qt::KeyboardModifiers modifiers;
        const char *text;
        bool afterPause;
        const char *caret;
        QStringList expanded;
        int scroll; // the vertical bar's value; -1: the last
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // clang-format off
    const std::vector<Step> steps = {
        { "b: the next item that begins with it, in any case", 0, none, "b", true, "Beta", {}, 0 },
        { "r follows: the text grows", 0, none, "r", false, "bravo", {}, 0 },
        { "b after a pause: a new search round the top", 0, none, "b", true, "Beta", {}, 0 },
        { "b again: the next with b", 0, none, "b", false, "bravo", {}, 0 },
        { "and again: round to the first", 0, none, "b", false, "Beta", {}, 0 },
        { "no item begins so: the caret stays", 0, none, "z", true, "Beta", {}, 0 },
        { "a search round the end", 0, none, "a", true, "alpha", {}, 0 },
        { "a space alone is no search", Qt::Key_Space, none, " ", true, "alpha", {}, 0 },
        { "keypad *: the caret and all below it", Qt::Key_Asterisk, Qt::KeypadModifier, "*",
            false, "alpha", { "alpha", "avocado" }, 0 },
        { "Down", Qt::Key_Down, none, nullptr, false, "apple", { "alpha", "avocado" }, 0 },
        { "a text with a space", 0, none, "avocado ", true, "avocado seed", { "alpha", "avocado" },
            0 },
        { "Backspace: the parent", Qt::Key_Backspace, none, nullptr, false, "avocado",
            { "alpha", "avocado" }, 0 },
        { "Backspace again", Qt::Key_Backspace, none, nullptr, false, "alpha",
            { "alpha", "avocado" }, 0 },
        { "Backspace on a root: nothing", Qt::Key_Backspace, none, nullptr, false, "alpha",
            { "alpha", "avocado" }, 0 },
        { "'-' collapses", Qt::Key_Minus, none, nullptr, false, "alpha", { "avocado" }, 0 },
        { "'*' of the main keys is typed", 0, none, "*", true, "alpha", { "avocado" }, 0 },
        { "Ctrl+Down scrolls a row", Qt::Key_Down, Qt::ControlModifier, nullptr, false, "alpha",
            { "avocado" }, 1 },
        { "Ctrl+PageDown a page", Qt::Key_PageDown, Qt::ControlModifier, nullptr, false, "alpha",
            { "avocado" }, 1 + page },
        { "Ctrl+End to the bottom", Qt::Key_End, Qt::ControlModifier, nullptr, false, "alpha",
            { "avocado" }, -1 },
        { "Ctrl+Up a row back", Qt::Key_Up, Qt::ControlModifier, nullptr, false, "alpha",
            { "avocado" }, -2 },
        { "Ctrl+PageUp a page back", Qt::Key_PageUp, Qt::ControlModifier, nullptr, false, "alpha",
            { "avocado" }, -2 - page },
        { "Ctrl+Home to the top", Qt::Key_Home, Qt::ControlModifier, nullptr, false, "alpha",
            { "avocado" }, 0 },
        { "'-' in a text being typed goes on the search", 0, none, "in-p", true, "in-pkts",
            { "avocado" }, 0 },
        { "typing scrolls the found item into sight", 0, none, "delta 39", true, "delta 39",
            { "avocado" }, -1 },
    };
    // clang-format on
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const QString text = step.text ? QString(step.text) : QString();
        if (step.afterPause)
            QApplication::setKeyboardInputInterval(0);
        if (step.key) {
            QTest::keyClick(tree, Qt::Key(step.key), step.modifiers);
        } else {
            QTest::keyClicks(tree, text.left(1));
            QApplication::setKeyboardInputInterval(600000);
            QTest::keyClicks(tree, text.mid(1));
        }
        QApplication::setKeyboardInputInterval(600000);
        EXPECT_EQ(tree->GetSelectedItem(), items[step.caret]);
        for (const auto &[name, item] : items.byName) {
            EXPECT_EQ(bool(tree->GetItemState(item, CTreeControl::StateExpanded)),
                step.expanded.contains(name))
                << name.toStdString();
        }
        const int scroll = step.scroll >= 0 ? step.scroll : bar->maximum() + 1 + step.scroll;
        EXPECT_EQ(bar->value(), scroll);
    }
    QApplication::setKeyboardInputInterval(interval);
}

// What the accessibility layer reports while a test looks: each event's type, child and, for
// a change of state, which states changed.
struct SeenEvent
{
    QAccessible::Event type;
    int child;
    bool expansionChanged;
    friend bool operator==(const SeenEvent &, const SeenEvent &) = default;
};

void PrintTo(const SeenEvent &event, std::ostream *out)
{
    *out << "event 0x" << std::hex << int(event.type) << std::dec << " child " << event.child
         << (event.expansionChanged ? " expansion" : "");
}

std::vector<SeenEvent> seenEvents;
QObject *watchedTree = nullptr;

void recordEvent(QAccessibleEvent *event)
{
    if (event->object() != watchedTree)
        return;
    bool expansion = false;
    if (event->type() == QAccessible::StateChanged) {
        const QAccessible::State changed
            = static_cast<QAccessibleStateChangeEvent *>(event)->changedStates();
        expansion = changed.expanded && changed.collapsed;
    }
    seenEvents.push_back({ event->type(), event->child(), expansion });
}

class AccessibleTreeTest : public ShownTreeTest
{
protected:
    void SetUp() override
    {
        ShownTreeTest::SetUp();
        // The offscreen platform has no accessibility bridge, so the layer never becomes
        // active and its update handler hears nothing: the tree's own listener hears what the
        // tree reports.
        previousListener = CTreeAccessible::InstallListener(&recordEvent);
        watchedTree = tree;
        seenEvents.clear();
        items.tree = tree;
        items.add(
            { { "a", nullptr }, { "a1", "a" }, { "a2", "a" }, { "a21", "a2" }, { "b", nullptr } });
    }

    void TearDown() override
    {
        watchedTree = nullptr;
        CTreeAccessible::InstallListener(previousListener);
    }

    QAccessibleInterface *accessible() { return QAccessible::queryAccessibleInterface(tree); }

    QStringList rowNames()
    {
        QStringList names;
        QAccessibleInterface *treeInterface = accessible();
        for (int i = 0; i < treeInterface->childCount(); ++i) {
            QAccessibleInterface *child = treeInterface->child(i);
            names << (child ? child->text(QAccessible::Name) : QString("(no row)"));
        }
        return names;
    }

    NamedItems items { nullptr, {} };
    QAccessible::UpdateHandler previousListener = nullptr;
};

TEST_F(AccessibleTreeTest, ShownRowsWithNamesLevelsAndStates)
{
    tree->Expand(items["a"]);
    tree->SelectItem(items["a1"]);
    focus(tree);
    QAccessibleInterface *treeInterface = accessible();
    ASSERT_NE(treeInterface, nullptr);
    EXPECT_EQ(treeInterface->role(), QAccessible::Tree);
    EXPECT_EQ(rowNames(), QStringList({ "a", "a1", "a2", "b" }));
    EXPECT_EQ(treeInterface->child(4), nullptr);

    struct Case
    {
        const char *name;
        int level;
        bool expandable, expanded, selected;
    } const cases[] = {
        { "a", 1, true, true, false },
        { "a1", 2, false, false, true },
        { "a2", 2, true, false, false },
        { "b", 1, false, false, false },
    };
    for (int row = 0; row < 4; ++row) {
        const Case &c = cases[row];
        SCOPED_TRACE(c.name);
        QAccessibleInterface *child = treeInterface->child(row);
        auto *rowInterface = dynamic_cast<CTreeAccessible::Row *>(child);
        ASSERT_NE(rowInterface, nullptr);
        EXPECT_EQ(rowInterface->Item(), items[c.name]);
        EXPECT_EQ(child->role(), QAccessible::TreeItem);
        EXPECT_EQ(rowInterface->Level(), c.level);
        EXPECT_EQ(child->parent(), treeInterface);
        EXPECT_EQ(treeInterface->indexOfChild(child), row);
        const QAccessible::State state = child->state();
        EXPECT_EQ(bool(state.expandable), c.expandable);
        EXPECT_EQ(bool(state.expanded), c.expanded);
        EXPECT_EQ(bool(state.collapsed), c.expandable && !c.expanded);
        EXPECT_EQ(bool(state.selected), c.selected);
        EXPECT_EQ(bool(state.focused), c.selected);
        EXPECT_FALSE(state.invisible);
        // Where the row is drawn, and what is found there.
        const QRect rect = child->rect();
        EXPECT_EQ(rect.topLeft(),
            tree->viewport()->mapToGlobal(tree->GetItemRect(items[c.name], false).topLeft()));
        EXPECT_EQ(treeInterface->childAt(rect.center().x(), rect.center().y()), child);
    }
    EXPECT_EQ(treeInterface->focusChild(), treeInterface->child(1));

    // A row's interface follows its item: collapsed away it is not shown, and the rows close up.
    QAccessibleInterface *a1 = treeInterface->child(1);
    tree->Expand(items["a"], CTreeControl::ExpandAction::Collapse);
    EXPECT_EQ(rowNames(), QStringList({ "a", "b" }));
    EXPECT_TRUE(a1->state().invisible);
    EXPECT_EQ(treeInterface->indexOfChild(a1), -1);
    // Unfocused, the caret is selected but not focused.
    tree->SelectItem(items["a"]);
    focus(other);
    EXPECT_TRUE(treeInterface->child(0)->state().selected);
    EXPECT_FALSE(treeInterface->child(0)->state().focused);
    EXPECT_EQ(treeInterface->focusChild(), nullptr);
    // An item's deletion leaves its interface invalid, not pointing at another item.
    tree->Expand(items["a"]);
    QAccessibleInterface *a2 = treeInterface->child(2);
    ASSERT_TRUE(tree->DeleteItem(items["a2"]));
    EXPECT_FALSE(a2->isValid());
    EXPECT_EQ(rowNames(), QStringList({ "a", "a1", "b" }));
}

TEST_F(AccessibleTreeTest, EventsFollowTheKeyboardAndExpansion)
{
    tree->SelectItem(items["a"]);
    focus(tree);
    const auto focusOn = [](int row) { return SeenEvent { QAccessible::Focus, row, false }; };
    const auto selectionOn = [](int row) {
        return SeenEvent { QAccessible::Selection, row, false };
    };
    const auto expansionOf = [](int row) {
        return SeenEvent { QAccessible::StateChanged, row, true };
    };
    struct Step
    {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::vector<SeenEvent> events;
    };
    const std::vector<Step> steps = {
        { "Down: focus and selection on row 1", Qt::Key_Down, Qt::NoModifier,
            { focusOn(1), selectionOn(1) } },
        { "Up", Qt::Key_Up, Qt::NoModifier, { focusOn(0), selectionOn(0) } },
        { "Right expands row 0", Qt::Key_Right, Qt::NoModifier, { expansionOf(0) } },
        { "Right to the first child", Qt::Key_Right, Qt::NoModifier,
            { focusOn(1), selectionOn(1) } },
        { "End: b is row 3", Qt::Key_End, Qt::NoModifier, { focusOn(3), selectionOn(3) } },
        { "Ctrl+Up scrolls: nothing to report", Qt::Key_Up, Qt::ControlModifier, {} },
        { "Home", Qt::Key_Home, Qt::NoModifier, { focusOn(0), selectionOn(0) } },
        { "keypad *: a2 below a opens", Qt::Key_Asterisk, Qt::KeypadModifier, { expansionOf(2) } },
        { "Left collapses a", Qt::Key_Left, Qt::NoModifier, { expansionOf(0) } },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        seenEvents.clear();
        QTest::keyClick(tree, Qt::Key(step.key), step.modifiers);
        QCoreApplication::processEvents();
        EXPECT_EQ(seenEvents, step.events);
    }

    // A typed name moves the focus too.
    tree->Expand(items["a"]);
    seenEvents.clear();
    QTest::keyClicks(tree, "a21");
    EXPECT_EQ(tree->GetSelectedItem(), items["a21"]);
    ASSERT_FALSE(seenEvents.empty());
    EXPECT_EQ(seenEvents.back(), selectionOn(3));

    // Getting the focus tells where the caret is.
    focus(other);
    seenEvents.clear();
    focus(tree);
    EXPECT_NE(std::find(seenEvents.begin(), seenEvents.end(), focusOn(3)), seenEvents.end());
}

// Expansions made by the program are reported once the view catches up, and beyond a few as
// one change of the rows, so that a renderer's many expansions cost one event.
TEST_F(AccessibleTreeTest, ManyExpansionsAreOneEvent)
{
    tree->Expand(items["a"]);
    tree->Expand(items["a2"]);
    EXPECT_TRUE(seenEvents.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(seenEvents,
        std::vector<SeenEvent>(
            { { QAccessible::StateChanged, 0, true }, { QAccessible::StateChanged, 2, true } }));

    std::vector<TreeItem> lists;
    for (int i = 0; i < 200; ++i) {
        lists.push_back(tree->InsertItem(QString("list %1").arg(i)));
        tree->InsertItem(u"entry", lists.back());
    }
    QCoreApplication::processEvents();
    seenEvents.clear();
    for (TreeItem list : lists)
        tree->Expand(list);
    QCoreApplication::processEvents();
    EXPECT_EQ(seenEvents, std::vector<SeenEvent>({ { QAccessible::ObjectReorder, -1, false } }));
    EXPECT_EQ(accessible()->childCount(), 5 + 400);
}

// A move tells assistive tools once that the rows changed, and the caret stays on its item.
TEST_F(AccessibleTreeTest, AMoveIsOneEventAndKeepsTheCaret)
{
    tree->Expand(items["a"]);
    tree->Expand(items["a2"]);
    tree->SelectItem(items["a21"]);
    QCoreApplication::processEvents();
    seenEvents.clear();
    ASSERT_TRUE(tree->MoveItems({ items["a2"] }, items["b"], 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(seenEvents, std::vector<SeenEvent>({ { QAccessible::ObjectReorder, -1, false } }));
    EXPECT_EQ(tree->GetSelectedItem(), items["a21"]);
    EXPECT_EQ(tree->GetParentItem(items["a2"]), items["b"]);
    // b is collapsed: only a, a1 and b show.
    EXPECT_EQ(rowNames(), QStringList({ "a", "a1", "b" }));
    tree->Expand(items["b"]);
    EXPECT_EQ(rowNames(), QStringList({ "a", "a1", "b", "a2", "a21" }));
}

// A row draws and measures only the start of a very long text, so that its paint costs the
// same for any length, and ends a cut text with an ellipsis; assistive tools hear the row as
// drawn; the accessors still give the whole text.
TEST_F(AccessibleTreeTest, LongTextsAreDrawnAndNamedByTheirStart)
{
    const int limit = CTreeControl::DrawnTextLimit;
    const QString surrogatePair = QString::fromUcs4(U"\U0001F600");
    const QString cut(QChar(0x2026));
    struct Case
    {
        const char *name;
        QString text;
        QString drawn; // what the row draws and is named
    } const cases[] = {
        { "short", "a", "a" },
        { "1 KB", QString(1024, 'W'), QString(1024, 'W') },
        { "at the limit", QString(limit, 'W'), QString(limit, 'W') },
        { "one past the limit", QString(limit + 1, 'W'), QString(limit, 'W') + cut },
        { "1 MB", QString(1 << 20, 'W'), QString(limit, 'W') + cut },
        { "10 MB", QString(10 << 20, 'W'), QString(limit, 'W') + cut },
        { "a pair across the limit is not split", QString(limit - 1, 'W') + surrogatePair,
            QString(limit - 1, 'W') + cut },
        { "a pair just inside the limit is kept", QString(limit - 2, 'W') + surrogatePair + "W",
            QString(limit - 2, 'W') + surrogatePair + cut },
    };
    tree->resize(400, 200);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tree->DeleteAllItems();
        const TreeItem item = tree->InsertItem(c.text);
        // A row whose whole text is what the long one draws: measured and painted the same.
        const TreeItem drawn = tree->InsertItem(c.drawn);
        EXPECT_EQ(tree->DrawnText(item), c.drawn);
        const QRect textRect = tree->GetItemRect(item, true);
        const QRect drawnRect = tree->GetItemRect(drawn, true);
        EXPECT_EQ(textRect.width(), drawnRect.width());
        // Scrolled to the end of the rows (as wide as the widest row drawn so far), where a
        // cut row shows its ellipsis.
        tree->viewport()->grab();
        QCoreApplication::processEvents();
        tree->horizontalScrollBar()->setValue(tree->horizontalScrollBar()->maximum());
        const QImage shot = tree->viewport()->grab().toImage();
        const QRect inSight = tree->viewport()->rect();
        const QRect a = tree->GetItemRect(item, true).intersected(inSight);
        const QRect b = tree->GetItemRect(drawn, true).intersected(inSight);
        ASSERT_FALSE(a.isEmpty());
        EXPECT_EQ(shot.copy(a.x(), a.y(), a.width(), a.height()),
            shot.copy(b.x(), b.y(), a.width(), a.height()));
        EXPECT_EQ(accessible()->child(0)->text(QAccessible::Name), c.drawn);
        EXPECT_EQ(tree->GetItemText(item), c.text);
        EXPECT_EQ(tree->GetItem(item).text.size(), c.text.size());
    }
}

// Page moves in a long list keep the caret in sight; Home and End go to the ends.
TEST_F(ShownTreeTest, KeyboardScrollsTheCaretIntoSight)
{
    std::vector<TreeItem> roots;
    for (int i = 0; i < 300; ++i)
        roots.push_back(tree->InsertItem(QString("root %1").arg(i)));
    tree->SelectItem(roots.front());
    focus(tree);
    const QRect area = tree->viewport()->rect();
    const auto inSight
        = [&](TreeItem item) { return area.contains(tree->GetItemRect(item, false)); };
    const int page = tree->verticalScrollBar()->pageStep();
    ASSERT_GT(page, 3);
    ASSERT_LT(page, 300);
    QTest::keyClick(tree, Qt::Key_PageDown);
    EXPECT_EQ(tree->GetItemIndex(tree->GetSelectedItem()), page - 1);
    EXPECT_TRUE(inSight(tree->GetSelectedItem()));
    QTest::keyClick(tree, Qt::Key_PageDown);
    EXPECT_EQ(tree->GetItemIndex(tree->GetSelectedItem()), 2 * (page - 1));
    EXPECT_TRUE(inSight(tree->GetSelectedItem()));
    QTest::keyClick(tree, Qt::Key_End);
    EXPECT_EQ(tree->GetSelectedItem(), roots.back());
    EXPECT_TRUE(inSight(roots.back()));
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_TRUE(inSight(roots[298]));
    QTest::keyClick(tree, Qt::Key_Home);
    EXPECT_EQ(tree->GetSelectedItem(), roots.front());
    EXPECT_EQ(tree->verticalScrollBar()->value(), 0);
    // Ctrl scrolls the view and leaves the caret.
    QTest::keyClick(tree, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(tree->GetSelectedItem(), roots.front());
    EXPECT_EQ(tree->verticalScrollBar()->value(), 1);
}

TEST_F(ShownTreeTest, MouseSelectsTogglesAndScrolls)
{
    const TreeItem a = tree->InsertItem(u"alpha");
    const TreeItem a1 = tree->InsertItem(u"alpha one", a);
    const TreeItem a11 = tree->InsertItem(u"alpha one one", a1);
    const TreeItem b = tree->InsertItem(u"beta");
    QWidget *view = tree->viewport();
    const auto label = [&](TreeItem item) { return tree->GetItemRect(item, true).center(); };
    const auto button = [&](TreeItem item) {
        return QPoint(tree->GetItemRect(item, true).left() - 8, label(item).y());
    };
    const auto expanded = [&](TreeItem item) {
        return bool(tree->GetItemState(item, CTreeControl::StateExpanded));
    };

    QTest::mouseClick(view, Qt::LeftButton, {}, label(a));
    EXPECT_EQ(tree->GetSelectedItem(), a);
    EXPECT_FALSE(expanded(a));
    EXPECT_TRUE(tree->hasFocus());
    QTest::mouseClick(view, Qt::LeftButton, {}, button(a));
    EXPECT_TRUE(expanded(a));
    EXPECT_EQ(tree->GetSelectedItem(), a); // the button does not select
    QTest::mouseDClick(view, Qt::LeftButton, {}, label(a1));
    EXPECT_EQ(tree->GetSelectedItem(), a1);
    EXPECT_TRUE(expanded(a1));
    QTest::mouseDClick(view, Qt::LeftButton, {}, label(a1));
    EXPECT_FALSE(expanded(a1));
    QTest::mouseClick(view, Qt::LeftButton, {}, button(a1));
    QTest::mouseClick(view, Qt::LeftButton, {}, label(a11));
    EXPECT_EQ(tree->GetSelectedItem(), a11);
    // A right press does not move the caret; a collapse that hides it does.
    QTest::mouseClick(view, Qt::RightButton, {}, label(b));
    EXPECT_EQ(tree->GetSelectedItem(), a11);
    QTest::mouseClick(view, Qt::LeftButton, {}, button(a));
    EXPECT_FALSE(expanded(a));
    EXPECT_EQ(tree->GetSelectedItem(), a);
    // Clicks on empty space change nothing.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, view->height() - 2));
    EXPECT_EQ(tree->GetSelectedItem(), a);

    // The wheel scrolls by rows.
    for (int i = 0; i < 200; ++i)
        tree->InsertItem(QString("more %1").arg(i));
    QApplication::processEvents();
    const QPoint at(20, 20);
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_EQ(tree->verticalScrollBar()->value(), QApplication::wheelScrollLines());
    EXPECT_EQ(tree->GetItemIndex(tree->HitTest(QPoint(20, 2))), QApplication::wheelScrollLines());
}

// An item at the bottom of a deep chain, below many rows: made visible, it is in sight,
// horizontally too, and a hit test finds it there.
TEST_F(ShownTreeTest, EnsureVisibleReachesADeepItem)
{
    TreeItem deepest;
    for (int level = 0; level < 3000; ++level)
        deepest = tree->InsertItem(QString("level %1").arg(level), deepest);
    for (int i = 0; i < 100; ++i)
        tree->InsertItem(QString("root %1").arg(i), {}, TreeItem::First());
    ASSERT_TRUE(tree->EnsureVisible(deepest));
    for (TreeItem up = tree->GetParentItem(deepest); up; up = tree->GetParentItem(up))
        ASSERT_TRUE(tree->GetItemState(up, CTreeControl::StateExpanded));
    QApplication::processEvents();
    const QRect text = tree->GetItemRect(deepest, true);
    EXPECT_TRUE(tree->viewport()->rect().contains(text)) << text.x() << "," << text.y();
    unsigned flags = 0;
    EXPECT_EQ(tree->HitTest(text.center(), &flags), deepest);
    EXPECT_EQ(flags, CTreeControl::HitOnItemLabel);
    // and back to the top
    ASSERT_TRUE(tree->EnsureVisible(tree->GetRootItem()));
    EXPECT_EQ(tree->verticalScrollBar()->value(), 0);
    EXPECT_EQ(tree->horizontalScrollBar()->value(), 0);
}

// A page in the middle of a list of a hundred thousand siblings, painted: the rows in sight are
// those the hit test names, in the colours of their states.
TEST_F(ShownTreeTest, PaintsAPageOfAHugeTree)
{
    const TreeItem list = tree->InsertItem(u"list");
    for (int i = 0; i < 100000; ++i)
        tree->InsertItem(QString::number(i), list);
    tree->Expand(list);
    const TreeItem error = tree->GetChildAt(list, 50000);
    const TreeItem plain = tree->GetChildAt(list, 50001);
    const TreeItem caret = tree->GetChildAt(list, 50002);
    tree->SetItemData(error, CTreeControl::ErrorItemData);
    tree->SelectItem(caret);
    focus(tree);
    QApplication::processEvents();

    const QRect errorText = tree->GetItemRect(error, true);
    const QRect plainText = tree->GetItemRect(plain, true);
    const QRect caretText = tree->GetItemRect(caret, true);
    ASSERT_TRUE(tree->viewport()->rect().contains(errorText));
    ASSERT_TRUE(tree->viewport()->rect().contains(caretText));
    EXPECT_EQ(plainText.top(), errorText.bottom() + 1);
    EXPECT_EQ(tree->GetItemText(tree->HitTest(errorText.center())), "50000");
    EXPECT_EQ(tree->GetItemText(tree->HitTest(plainText.center())), "50001");
    EXPECT_TRUE(holds(errorText, tree->ErrorTextColor));
    EXPECT_FALSE(holds(plainText, tree->ErrorTextColor));
    EXPECT_TRUE(holds(plainText, tree->TextColor));
    EXPECT_EQ(pixel(plainText.topLeft() + QPoint(1, 1)), QColor(Qt::white));
    EXPECT_EQ(pixel(caretText.topLeft() + QPoint(1, 1)), tree->FocusSelectionColor);

    // A jump to the far end of the list by the scroll bar.
    tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
    QApplication::processEvents();
    const TreeItem last = tree->GetLastChildItem(list);
    EXPECT_TRUE(tree->viewport()->rect().contains(tree->GetItemRect(last, false)));
    EXPECT_TRUE(holds(tree->GetItemRect(last, true), tree->TextColor));
}

TEST_F(ShownTreeTest, ClickReachesTheOwnerBeforeTheTreeSelects)
{
    const TreeItem a = tree->InsertItem(u"alpha");
    const TreeItem b = tree->InsertItem(u"beta");
    tree->SelectItem(a);
    std::vector<TreeItem> caretAtClick;
    QObject::connect(
        tree, &CTreeControl::treeClicked, [&] { caretAtClick.push_back(tree->GetSelectedItem()); });

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->GetItemRect(b, true).center());
    ASSERT_EQ(caretAtClick.size(), 1u);
    EXPECT_EQ(caretAtClick[0], a);
    EXPECT_EQ(tree->GetSelectedItem(), b);

    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->GetItemRect(a, true).center());
    EXPECT_EQ(caretAtClick.size(), 1u);
}

TEST_F(ShownTreeTest, LabelEditHandsTheTextToTheOwner)
{
    const TreeItem site = tree->InsertItem(u"old name");
    QSignalSpy spy(tree, &CTreeControl::labelEditEnded);
    EXPECT_FALSE(tree->EditLabel(site)); // editing is off by default

    tree->SetEditLabels(true);
    ASSERT_TRUE(tree->EditLabel(site));
    QWidget *editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "new name");
    QTest::keyClick(editor, Qt::Key_Return); // the delegate commits from the event loop
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 1; }, 2000));
    EXPECT_EQ(spy.at(0).at(0).value<TreeItem>(), site);
    EXPECT_EQ(spy.at(0).at(1).toString(), "new name");
    EXPECT_FALSE(spy.at(0).at(2).toBool());
    EXPECT_EQ(tree->GetItemText(site), "old name"); // the owner decides

    spy.clear();
    ASSERT_TRUE(tree->EditLabel(site));
    editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "discarded");
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 1; }, 2000));
    EXPECT_TRUE(spy.at(0).at(2).toBool());
    EXPECT_TRUE(spy.at(0).at(1).toString().isEmpty());
}

// The edit ends with what was typed when the focus leaves it, and unused when its item goes;
// Enter and Escape never reach the dialog the tree is in.
TEST_F(ShownTreeTest, LabelEditEndsOnFocusLossAndWithItsItem)
{
    const TreeItem site = tree->InsertItem(u"site");
    QSignalSpy spy(tree, &CTreeControl::labelEditEnded);
    tree->SetEditLabels(true);
    ASSERT_TRUE(tree->EditLabel(site));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClicks(QApplication::focusWidget(), " renamed");
    focus(other);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(1).toString(), "site renamed");
    EXPECT_FALSE(spy.at(0).at(2).toBool());
    EXPECT_EQ(QApplication::focusWidget(), other); // the focus stays where it went

    spy.clear();
    ASSERT_TRUE(tree->EditLabel(site));
    tree->DeleteItem(site);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(2).toBool());

    QDialog dialog;
    auto *layout = new QHBoxLayout(&dialog);
    auto *inDialog = new CTreeControl(&dialog);
    auto *button = new QPushButton("OK", &dialog);
    button->setDefault(true);
    layout->addWidget(inDialog);
    layout->addWidget(button);
    QSignalSpy pressed(button, &QPushButton::clicked);
    QSignalSpy ended(inDialog, &CTreeControl::labelEditEnded);
    const TreeItem entry = inDialog->InsertItem(u"entry");
    inDialog->SetEditLabels(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Escape }) {
        ASSERT_TRUE(inDialog->EditLabel(entry));
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_EQ(QApplication::focusWidget(), inDialog);
    }
    ASSERT_EQ(ended.count(), 2);
    EXPECT_FALSE(ended.at(0).at(2).toBool());
    EXPECT_TRUE(ended.at(1).at(2).toBool());
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
}

// A tree emptied and filled again, and rows added to a tree already on screen, in the same turn
// of the event loop or the next: the view shows what the tree holds.
TEST_F(ShownTreeTest, RebuiltAndGrownTreesReachTheView)
{
    const TreeItem old = tree->InsertItem(u"old");
    tree->SelectItem(old);
    QApplication::processEvents();

    tree->DeleteAllItems();
    const TreeItem group = tree->InsertItem(u"group");
    for (int i = 0; i < 50; ++i)
        tree->InsertItem(QString("leaf %1").arg(i), group);
    QApplication::processEvents();
    EXPECT_EQ(tree->GetChildCount({}), 1);
    EXPECT_EQ(tree->HitTest(QPoint(10, 5)), group);
    EXPECT_TRUE(tree->GetSelectedItem().isNull());

    tree->Expand(group);
    const TreeItem first = tree->InsertItem(u"first leaf", group, TreeItem::First());
    const TreeItem lateRoot = tree->InsertItem(u"late root");
    QApplication::processEvents();
    EXPECT_EQ(tree->GetItemIndex(first), 0);
    const QRect firstRect = tree->GetItemRect(first, true);
    ASSERT_TRUE(firstRect.isValid());
    EXPECT_EQ(tree->HitTest(firstRect.center()), first);
    EXPECT_TRUE(tree->EnsureVisible(lateRoot));
    EXPECT_EQ(tree->HitTest(tree->GetItemRect(lateRoot, true).center()), lateRoot);
}

// A tree that grows at every turn of the event loop, as under a fast stream: its scroll bar,
// which repaints whole whenever its range changes, follows the rows a few times a second, not
// at every turn; the range catches up once the growth stops, and a call that scrolls sees the
// exact range at once.
TEST_F(ShownTreeTest, AGrowingTreeMovesItsScrollBarAFewTimesASecond)
{
    QScrollBar *bar = tree->verticalScrollBar();
    for (int i = 0; i < 100; ++i)
        tree->InsertItem(QString("first %1").arg(i));
    QApplication::processEvents();
    int paints = 0;
    struct PaintCounter : QObject
    {
        int *paints;
        explicit PaintCounter(int *counted)
            : paints(counted)
        {
        }
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++*paints;
            return false;
        }
    } counter(&paints);
    bar->installEventFilter(&counter);

    QElapsedTimer clock;
    clock.start();
    constexpr int Turns = 20;
    TreeItem newest;
    for (int turn = 0; turn < Turns; ++turn) {
        for (int i = 0; i < 20; ++i)
            newest = tree->InsertItem(QString("turn %1 item %2").arg(turn).arg(i));
        QApplication::processEvents();
    }
    const qint64 elapsed = clock.elapsed();
    // One at the first change, then one per interval of a tenth of a second at most.
    EXPECT_LE(paints, 2 + int(elapsed / 100)) << elapsed << " ms";

    const int rowHeight = tree->GetItemRect(tree->GetRootItem(), false).height();
    const int inSight = std::max(1, tree->viewport()->height() / rowHeight);
    const int exact = std::max(0, 100 + Turns * 20 - inSight);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == exact; }, 2000)) << bar->maximum();

    // A scroll to the newest root, right after it was inserted, goes all the way.
    const TreeItem latest = tree->InsertItem(u"latest");
    QApplication::processEvents();
    EXPECT_TRUE(tree->EnsureVisible(latest));
    EXPECT_EQ(bar->maximum(), exact + 1);
    EXPECT_EQ(tree->HitTest(tree->GetItemRect(latest, true).center()), latest);
    bar->removeEventFilter(&counter);
}

// A wide and deep tree, expanded whole and scrolled to its end: the last row is the last item.
TEST_F(ShownTreeTest, LargeTreeExpandsAndScrollsToItsLastRow)
{
    TreeItem last;
    for (int r = 0; r < 20; ++r) {
        TreeItem parent = tree->InsertItem(QString("root %1").arg(r));
        for (int depth = 0; depth < 6; ++depth)
            parent = tree->InsertItem(QString("level %1").arg(depth), parent);
        for (int leaf = 0; leaf < 2000; ++leaf)
            last = tree->InsertItem(QString("leaf %1/%2").arg(r).arg(leaf), parent);
    }
    EXPECT_EQ(tree->GetCount(), 20 * (7 + 2000));

    for (TreeItem item = tree->GetRootItem(); item;) {
        tree->Expand(item);
        item = tree->GetChildItem(item) ? tree->GetChildItem(item) : [&] {
            TreeItem up = item;
            while (up && !tree->GetNextSiblingItem(up))
                up = tree->GetParentItem(up);
            return up ? tree->GetNextSiblingItem(up) : TreeItem();
        }();
    }
    QApplication::processEvents();
    tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
    QApplication::processEvents();
    const QPoint bottom(20, tree->viewport()->height() - 3);
    const TreeItem hit = tree->HitTest(bottom);
    EXPECT_EQ(hit, last);
    EXPECT_EQ(tree->GetItemText(hit), "leaf 19/1999");
}

} // namespace
