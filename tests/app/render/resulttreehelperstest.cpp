#include "resulttreehelpers.h"

#include "ctreecontrol.h"
#include "ordinalcompare.h"
#include "resultpathindex.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Children of parent (null: the roots) as texts.
QStringList Texts(const CTreeControl &tree, TreeItem parent)
{
    QStringList texts;
    for (TreeItem item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item))
        texts << tree.GetItemText(item);
    return texts;
}

TreeItem AddKeyed(CTreeControl &tree, const QString &key, TreeItem parent = {})
{
    const TreeItem item = tree.InsertItem(key, parent);
    tree.SetItemKey(item, key);
    return item;
}

// Inserts a keyed node where SortedInsertPosition says and returns the texts of its level.
QStringList InsertSorted(CTreeControl &tree, TreeItem start, TreeItem parent, const QString &key)
{
    const TreeItem after = SortedInsertPosition(&tree, start, parent, key);
    const TreeItem item = tree.InsertItem(key, parent, after.isNull() ? TreeItem::Last() : after);
    tree.SetItemKey(item, key);
    return Texts(tree, parent);
}

TEST(SortedInsertPositionTest, UnderAParentWithoutChildrenGivesFirst)
{
    CTreeControl tree;
    const TreeItem parent = tree.InsertItem(u"p");
    EXPECT_EQ(SortedInsertPosition(&tree, {}, parent, QStringLiteral("\\p\\a")), TreeItem::First());
}

TEST(SortedInsertPositionTest, KeepsKeyedSiblingsInOrdinalOrder)
{
    struct Case
    {
        QStringList existing;
        QString key;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        { { "\\x\\b", "\\x\\d" }, "\\x\\c", { "\\x\\b", "\\x\\c", "\\x\\d" } },
        { { "\\x\\b", "\\x\\d" }, "\\x\\a", { "\\x\\a", "\\x\\b", "\\x\\d" } },
        { { "\\x\\b", "\\x\\d" }, "\\x\\e", { "\\x\\b", "\\x\\d", "\\x\\e" } },
        // Ordinal, not natural: upper case first, "a:10" before "a:9", a prefix first.
        { { "\\x\\a" }, "\\x\\B", { "\\x\\B", "\\x\\a" } },
        { { "\\x\\a:9" }, "\\x\\a:10", { "\\x\\a:10", "\\x\\a:9" } },
        { { "\\x\\a" }, "\\x\\ab", { "\\x\\a", "\\x\\ab" } },
    };
    for (const Case &c : cases) {
        CTreeControl tree;
        const TreeItem parent = tree.InsertItem(u"x");
        for (const QString &key : c.existing)
            AddKeyed(tree, key, parent);
        EXPECT_EQ(InsertSorted(tree, {}, parent, c.key), c.expected) << c.key.toStdString();
    }
}

TEST(SortedInsertPositionTest, AnEqualKeyGoesAfterItsTwin)
{
    CTreeControl tree;
    const TreeItem parent = tree.InsertItem(u"x");
    const TreeItem first = AddKeyed(tree, QStringLiteral("k"), parent);
    tree.SetItemText(first, u"old");
    AddKeyed(tree, QStringLiteral("z"), parent);
    EXPECT_EQ(
        InsertSorted(tree, {}, parent, QStringLiteral("k")), QStringList({ "old", "k", "z" }));
}

TEST(SortedInsertPositionTest, KeylessSiblingsAreSteppedOver)
{
    CTreeControl tree;
    const TreeItem parent = tree.InsertItem(u"x");
    tree.InsertItem(u"plain", parent);
    AddKeyed(tree, QStringLiteral("m"), parent);
    EXPECT_EQ(
        InsertSorted(tree, {}, parent, QStringLiteral("c")), QStringList({ "plain", "c", "m" }));
}

TEST(SortedInsertPositionTest, AtRootLevelOnlyRootsAfterTheStartCount)
{
    CTreeControl tree;
    AddKeyed(tree, QStringLiteral("z-before"));
    const TreeItem start = tree.InsertItem(u"start");
    AddKeyed(tree, QStringLiteral("m"));
    AddKeyed(tree, QStringLiteral("p"));
    // Smaller than every root after the start: directly after the start, whatever the
    // roots before it hold.
    EXPECT_EQ(SortedInsertPosition(&tree, start, {}, QStringLiteral("a")), start);
    EXPECT_EQ(InsertSorted(tree, start, {}, QStringLiteral("n")),
        QStringList({ "z-before", "start", "m", "n", "p" }));
}

TEST(SortedInsertPositionTest, AtRootLevelWithNothingAfterTheStartGoesLast)
{
    CTreeControl tree;
    AddKeyed(tree, QStringLiteral("z"));
    const TreeItem start = tree.InsertItem(u"start");
    EXPECT_TRUE(SortedInsertPosition(&tree, start, {}, QStringLiteral("a")).isNull());
    EXPECT_TRUE(SortedInsertPosition(&tree, {}, {}, QStringLiteral("a")).isNull());
}

// The walk from the first candidate, as plain as it can be written: the reference the
// search must agree with.
TreeItem WalkedInsertPosition(
    const CTreeControl &tree, TreeItem start, TreeItem parent, const QString &key)
{
    TreeItem candidate = parent ? tree.GetChildItem(parent) : tree.GetNextSiblingItem(start);
    if (parent && !candidate)
        return TreeItem::First();
    TreeItem previous = parent ? TreeItem::First() : start;
    bool stepped = false;
    for (; candidate; candidate = tree.GetNextSiblingItem(candidate)) {
        if (tree.HasItemKey(candidate) && OrdinalCompare(key, tree.ItemKeyView(candidate)) < 0)
            return previous;
        previous = candidate;
        stepped = true;
    }
    return stepped ? previous : TreeItem();
}

bool KeysAscend(const CTreeControl &tree, TreeItem level)
{
    QString last;
    bool any = false;
    for (TreeItem item = tree.GetChildItem(level); item; item = tree.GetNextSiblingItem(item)) {
        if (!tree.HasItemKey(item))
            continue;
        const QString key = tree.GetItemKey(item); // held as a text or as a handle
        if (any && OrdinalCompare(last, key) > 0)
            return false;
        last = key;
        any = true;
    }
    return true;
}

// Random trees built the way the renderers build them (sorted inserts) mixed with what can
// spoil the order (keys set anywhere, keyless items, deletes, key changes): every position
// must be the one the plain walk gives, and a level the tree reports as ordered must be. The
// long runs let levels grow to thousands of siblings (kept in chunks) that stay ordered, with
// keyless items among them.
TEST(SortedInsertPositionTest, AgreesWithThePlainWalkOnRandomTrees)
{
    // Code units chosen so that ordinal order differs from code point and natural order.
    const QString alphabet = QStringLiteral("aabZ9:") + QChar(0xFF5E) + QChar(0xD83D);
    struct Run
    {
        unsigned seed;
        int steps;
        bool spoilAndEmpty;
    };
    for (const Run run : { Run { 1, 4000, true }, Run { 7, 4000, true }, Run { 2024, 4000, true },
             Run { 5, 8000, false }, Run { 31, 8000, false } }) {
        const unsigned seed = run.seed;
        std::mt19937 random(seed);
        auto below = [&](int n) { return int(random() % unsigned(n)); };
        auto randomKey = [&] {
            QString key = QStringLiteral("\\p");
            for (int i = below(run.spoilAndEmpty ? 4 : 8); i > 0; --i)
                key += alphabet[below(int(alphabet.size()))];
            return key;
        };
        CTreeControl tree;
        TreeItem parent;
        auto reset = [&] {
            tree.DeleteAllItems();
            parent = tree.InsertItem(u"parent");
        };
        reset();
        int orderedSearches = 0;
        size_t largestLevel = 0;
        for (int step = 0; step < run.steps; ++step) {
            const bool atRoot = below(3) == 0;
            const TreeItem level = atRoot ? TreeItem() : parent;
            const int count = tree.GetChildCount(level);
            const TreeItem someChild = count ? tree.GetChildAt(level, below(count)) : TreeItem();
            const TreeItem start = atRoot && below(8) ? someChild : TreeItem();
            const QString key = randomKey();
            const TreeItem expected = WalkedInsertPosition(tree, start, level, key);
            orderedSearches += tree.AreChildKeysOrdered(level) ? 1 : 0;
            ASSERT_EQ(SortedInsertPosition(&tree, start, level, key), expected)
                << "seed " << seed << " step " << step << " key " << key.toStdString();

            int action = below(100);
            // The long runs leave out what breaks the order or empties a level, and the runs of
            // keyless items that a key change cannot look past.
            if (!run.spoilAndEmpty
                && ((action >= 67 && action < 75) || (action >= 90 && action < 93)))
                action = 0;
            if (action < 55) {
                const TreeItem item = tree.InsertItem(key, level, expected);
                tree.SetItemKey(item, key);
            } else if (action < 67) {
                const TreeItem item = tree.InsertItem(u"keyless", level, someChild);
                if (below(2))
                    tree.SetItemData(item, CTreeControl::ErrorItemData);
            } else if (action < 70) {
                tree.SetItemKey(tree.InsertItem(key, level, someChild), key);
            } else if (action < 72) {
                tree.SetItemKey(someChild, key);
            } else if (action < 75) {
                tree.SetItemData(someChild, 0);
            } else if (action < 90) {
                if (someChild != parent)
                    tree.DeleteItem(someChild);
            } else if (action < 91) {
                // A run of keyless items longer than the search looks past.
                for (int i = 0; i < 40; ++i)
                    tree.InsertItem(u"keyless", level, someChild);
            } else if (action < 93) {
                // Emptying a level lets it start ordered again.
                if (atRoot) {
                    reset();
                } else {
                    while (TreeItem child = tree.GetChildItem(parent))
                        tree.DeleteItem(child);
                }
            }
            ASSERT_TRUE(!tree.AreChildKeysOrdered(level) || KeysAscend(tree, level))
                << "seed " << seed << " step " << step;
            largestLevel = std::max(largestLevel, size_t(tree.GetChildCount(level)));
        }
        if (!run.spoilAndEmpty) {
            EXPECT_GT(largestLevel, 2000u) << seed;
            EXPECT_TRUE(tree.AreChildKeysOrdered(parent)) << seed;
        }
        EXPECT_GT(orderedSearches, 1000) << seed; // the search, not only the walk, was tried
    }
}

// Long levels of keyed children only, as the Subscribe renderer grows them (the values of
// leaves below one parent), with keys held as texts and as handles of the tree's index: the
// tree answers such a search by itself, and every answer must be the plain walk's, through
// sorted inserts, deletes, keys that share long prefixes with their neighbours (and end
// inside them), code units beyond a byte, and now and then a key set out of order or a
// keyless child that the tree must notice.
TEST(SortedInsertPositionTest, AgreesWithThePlainWalkOnLongKeyedLevels)
{
    const QString units = QStringLiteral("0159:ab") + QChar(0xFD) + QChar(0xFE) + QChar(0xFF)
        + QChar(0x100) + QChar(0xD83D) + QChar(0xFF5E) + QChar(0);
    const QStringList leaves { QStringLiteral("in-octets:"), QStringLiteral("in-errors:"),
        QStringLiteral("out-octets:"), QStringLiteral("in-"), QStringLiteral("x") };
    struct Run
    {
        unsigned seed;
        int steps;
        bool handles;
        bool spoil; // keys set out of order, keyless children
    };
    for (const Run run : { Run { 3, 5000, false, false }, Run { 11, 5000, true, false },
             Run { 17, 3000, true, true }, Run { 23, 3000, false, true } }) {
        std::mt19937 random(run.seed);
        auto below = [&](int n) { return int(random() % unsigned(n)); };
        // A leaf name, then digits and other units; a few keys are bare prefixes of others.
        auto randomKey = [&] {
            QString key = QStringLiteral("\\p\\") + leaves[below(int(leaves.size()))];
            for (int i = below(12); i > 0; --i)
                key += below(4) ? units[below(4)] : units[below(int(units.size()))];
            return key;
        };
        CTreeControl tree;
        auto *index = new ResultPathIndex(&tree);
        const TreeItem parent = tree.InsertItem(u"parent");
        auto keyOf = [&](TreeItem item) {
            return run.handles ? tree.GetItemKey(item) : tree.ItemKeyView(item).toString();
        };
        auto setKey = [&](TreeItem item, const QString &key) {
            if (run.handles)
                tree.SetItemKeyHandle(item, index->Append(ResultPathIndex::EmptyKey, key));
            else
                tree.SetItemKey(item, key);
        };
        auto walked = [&](const QString &key) {
            TreeItem previous = TreeItem::First();
            for (TreeItem item = tree.GetChildItem(parent); item;
                 item = tree.GetNextSiblingItem(item)) {
                if (tree.HasItemKey(item) && OrdinalCompare(key, keyOf(item)) < 0)
                    return previous;
                previous = item;
            }
            return previous;
        };
        int answeredByTheTree = 0;
        for (int step = 0; step < run.steps; ++step) {
            const QString key = randomKey();
            const int count = tree.GetChildCount(parent);
            const TreeItem someChild = count ? tree.GetChildAt(parent, below(count)) : TreeItem();
            // The walk, the search and the tree's own answer, where it gives one.
            const TreeItem expected = walked(key);
            TreeItem found;
            if (run.handles) {
                const ResultPathIndex::Key handle = index->Append(ResultPathIndex::EmptyKey, key);
                found = SortedInsertPosition(&tree, {}, parent, handle);
                answeredByTheTree += tree.FindGreaterKeyIndex(parent, handle) >= 0 ? 1 : 0;
            } else {
                found = SortedInsertPosition(&tree, {}, parent, key);
                answeredByTheTree += tree.FindGreaterKeyIndex(parent, key) >= 0 ? 1 : 0;
            }
            ASSERT_EQ(found, expected) << "seed " << run.seed << " step " << step;

            const int action = below(100);
            if (action < 80 || count < 2) {
                setKey(tree.InsertItem(key, parent, expected), key);
            } else if (action < 95) {
                tree.DeleteItem(someChild);
            } else if (run.spoil && action < 97) {
                setKey(someChild, key);
            } else if (run.spoil && action < 98) {
                tree.InsertItem(u"keyless", parent, someChild);
            } else if (run.spoil && action < 99) {
                tree.SetItemData(someChild, 0);
            }
            if (step % 50 == 0) {
                ASSERT_TRUE(!tree.AreChildKeysOrdered(parent) || KeysAscend(tree, parent))
                    << "seed " << run.seed << " step " << step;
            }
        }
        EXPECT_GT(tree.GetChildCount(parent), run.spoil ? 1000 : 2000) << run.seed;
        if (!run.spoil) {
            EXPECT_GT(answeredByTheTree, run.steps / 2) << run.seed;
        }
    }
}

TEST(ExpandAllItemsTest, ExpandsEveryItemWithChildrenAtAnyDepth)
{
    CTreeControl tree;
    ExpandAllItems(&tree); // empty: nothing happens
    const TreeItem leafRoot = tree.InsertItem(u"leaf");
    const TreeItem root = tree.InsertItem(u"root");
    std::vector<TreeItem> chain { root };
    for (int depth = 0; depth < 50; ++depth)
        chain.push_back(tree.InsertItem(u"n", chain.back()));
    const TreeItem side = tree.InsertItem(u"side", root);
    const TreeItem sideChild = tree.InsertItem(u"side child", side);
    const TreeItem lastRoot = tree.InsertItem(u"last");
    tree.InsertItem(u"last child", lastRoot);

    ExpandAllItems(&tree);

    for (size_t i = 0; i + 1 < chain.size(); ++i)
        EXPECT_TRUE(tree.GetItemState(chain[i], CTreeControl::StateExpanded)) << i;
    EXPECT_TRUE(tree.GetItemState(side, CTreeControl::StateExpanded));
    EXPECT_TRUE(tree.GetItemState(lastRoot, CTreeControl::StateExpanded));
    EXPECT_FALSE(tree.GetItemState(leafRoot, CTreeControl::StateExpanded));
    EXPECT_FALSE(tree.GetItemState(sideChild, CTreeControl::StateExpanded));
    EXPECT_FALSE(tree.GetItemState(chain.back(), CTreeControl::StateExpanded));
}

TEST(CopySubtreeTest, CopiesEveryLevelInOrderAndKeepsTheSource)
{
    CTreeControl tree;
    const TreeItem source = tree.InsertItem(u"a");
    tree.SetItemData(source, CTreeControl::ErrorItemData);
    const TreeItem b1 = tree.InsertItem(u"b1", source);
    tree.InsertItem(u"b2", source);
    const TreeItem c1 = tree.InsertItem(u"c1", b1);
    tree.SetItemImage(c1, 3, 4);
    tree.InsertItem(u"d1", c1);
    tree.InsertItem(u"d2", c1);
    tree.Expand(b1);
    const QString longText(1500, QLatin1Char('x'));
    tree.InsertItem(longText, b1);
    const TreeItem target = tree.InsertItem(u"target");

    const TreeItem copy = CopySubtree(&tree, source, target);

    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(tree.GetParentItem(copy), target);
    EXPECT_EQ(tree.GetItemText(copy), QStringLiteral("a"));
    EXPECT_EQ(tree.GetItemData(copy), CTreeControl::ErrorItemData);
    EXPECT_EQ(Texts(tree, copy), QStringList({ "b1", "b2" }));
    const TreeItem copyB1 = tree.GetChildItem(copy);
    EXPECT_TRUE(tree.GetItemState(copyB1, CTreeControl::StateExpanded));
    EXPECT_EQ(Texts(tree, copyB1), QStringList({ "c1", longText })); // texts are never cut
    const TreeItem copyC1 = tree.GetChildItem(copyB1);
    int image = 0, selectedImage = 0;
    tree.GetItemImage(copyC1, image, selectedImage);
    EXPECT_EQ(image, 3);
    EXPECT_EQ(selectedImage, 4);
    EXPECT_EQ(Texts(tree, copyC1), QStringList({ "d1", "d2" }));
    // The source stays where it was, whole.
    EXPECT_EQ(Texts(tree, {}), QStringList({ "a", "target" }));
    EXPECT_EQ(Texts(tree, c1), QStringList({ "d1", "d2" }));
}

TEST(CopySubtreeTest, ADeepChainDoesNotExhaustTheStack)
{
    CTreeControl tree;
    const TreeItem source = tree.InsertItem(u"0");
    TreeItem last = source;
    for (int depth = 1; depth < 100000; ++depth)
        last = tree.InsertItem(u"n", last);
    const TreeItem copy = CopySubtree(&tree, source, {});
    int depth = 0;
    for (TreeItem item = copy; item; item = tree.GetChildItem(item))
        ++depth;
    EXPECT_EQ(depth, 100000);
}

TEST(RemoveIndexEntriesTest, RemovesTheGetKeysOfTheWholeSubtree)
{
    struct Case
    {
        QString parentKey;
        QStringList removed;
    };
    const std::vector<Case> cases = {
        { "", { "a", "a\\b", "a\\b\\c", "a\\d" } },
        { "p\\q", { "p\\q\\a", "p\\q\\a\\b", "p\\q\\a\\b\\c", "p\\q\\a\\d" } },
    };
    for (const Case &c : cases) {
        CTreeControl tree;
        ResultPathIndex index(&tree);
        const TreeItem a = tree.InsertItem(u"a");
        const TreeItem b = tree.InsertItem(u"b", a);
        tree.InsertItem(u"c", b);
        tree.InsertItem(u"d", a);
        for (const QString &key : c.removed)
            index.SetAt(key, a);
        index.SetAt(QStringLiteral("other"), a);
        index.SetAt(QStringLiteral("a\\x"), a);

        RemoveIndexEntries(&index, &tree, a, c.parentKey);

        for (const QString &key : c.removed)
            EXPECT_FALSE(index.Contains(key)) << key.toStdString();
        EXPECT_TRUE(index.Contains(QStringLiteral("other")));
        EXPECT_TRUE(index.Contains(QStringLiteral("a\\x")));
        EXPECT_EQ(index.Count(), 2);
    }
}

TEST(RemoveIndexEntriesTest, NoItemDoesNothing)
{
    CTreeControl tree;
    ResultPathIndex index(&tree);
    index.SetAt(QStringLiteral("a"), tree.InsertItem(u"a"));
    RemoveIndexEntries(&index, &tree, {}, QString());
    EXPECT_EQ(index.Count(), 1);
}

TEST(ResultPathIndexTest, LivesWithItsTreeAndEmptiesWithDeleteAll)
{
    CTreeControl tree;
    EXPECT_EQ(ResultPathIndex::Of(&tree), nullptr);
    auto *index = new ResultPathIndex(&tree);
    EXPECT_EQ(ResultPathIndex::Of(&tree), index);
    const TreeItem item = tree.InsertItem(u"a");
    index->SetAt(QStringLiteral("\\a"), item);
    index->SetAt(QStringLiteral("\\a"), item); // replaces
    EXPECT_EQ(index->EntryItem(QStringLiteral("\\a")), item);
    EXPECT_TRUE(index->EntryItem(QStringLiteral("\\A")).isNull());
    index->RemoveKey(QStringLiteral("absent"));
    ResultPathIndex::DeleteAllItems(&tree);
    EXPECT_EQ(tree.GetCount(), 0);
    EXPECT_EQ(index->Count(), 0);
}

} // namespace
