#include "resultpathindex.h"

#include "ctreecontrol.h"
#include "ordinalcompare.h"
#include "resulttreehelpers.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <random>
#include <vector>

namespace {

using Key = ResultPathIndex::Key;

// The handle of a key text made piece by piece from the pieces given.
Key Made(ResultPathIndex &index, const QStringList &pieces)
{
    Key key = ResultPathIndex::EmptyKey;
    for (const QString &piece : pieces)
        key = index.Append(key, piece);
    return key;
}

// Key texts and one way each to make it from pieces: a text splits at every backslash,
// whichever pieces brought them, so a piece that holds backslashes names the same key as
// the pieces between them.
struct KeyCase
{
    QString text;
    QStringList pieces;
};

const std::vector<KeyCase> KeyCases = {
    { R"("a":)", { R"("a":)" } },
    { R"("a":\"b":1)", { R"("a":)", R"("b":1)" } },
    { R"("interfaces":\"interface":\"name":"eth0")",
        { R"("interfaces":\"interface":)", R"("name":"eth0")" } },
    { R"(\interfaces\interface[name=eth0])", { R"(\interfaces)", "interface[name=eth0]" } },
    { R"(\x)", { R"(\x)" } },
    { "/a/b[k=v]", { "/a/b[k=v]" } },
    { R"(a\\b)", { "a", "", "b" } },
    { R"(a\)", { "a", "" } },
    { R"(\)", { R"(\)" } },
    { "", {} },
    { "", { "" } },
};

TEST(ResultPathIndexTest, TextsAndHandlesNameTheSameEntries)
{
    for (const KeyCase &c : KeyCases) {
        CTreeControl tree;
        ResultPathIndex index(&tree);
        const TreeItem item = tree.InsertItem(u"x");
        index.SetAt(c.text, item);
        const Key made = Made(index, c.pieces);
        EXPECT_EQ(index.EntryItem(made), item) << c.text.toStdString();
        EXPECT_EQ(index.FindKey(c.text), made) << c.text.toStdString();
        EXPECT_EQ(index.Entries().keys(), QStringList { c.text }) << c.text.toStdString();
        EXPECT_EQ(index.Count(), 1);

        index.RemoveKey(made);
        EXPECT_FALSE(index.Contains(c.text)) << c.text.toStdString();
        EXPECT_EQ(index.Count(), 0);
        EXPECT_TRUE(index.Entries().isEmpty());
        // The handle outlives its entry.
        index.SetAt(made, item);
        EXPECT_EQ(index.EntryItem(c.text), item) << c.text.toStdString();
    }
}

TEST(ResultPathIndexTest, CutEndsBeforeTheLastBackslash)
{
    const std::vector<std::pair<QString, QString>> cases = {
        { R"("a":\"b":\"c":1)", R"("a":\"b":)" },
        { R"("a":)", "" },
        { R"(\a)", "" },
        { R"(\a\b)", R"(\a)" },
        { R"(a\)", "a" },
        { R"(\)", "" },
        { "", "" },
    };
    for (const auto &[text, cut] : cases) {
        CTreeControl tree;
        ResultPathIndex index(&tree);
        const Key key = index.Append(ResultPathIndex::EmptyKey, text);
        const TreeItem item = tree.InsertItem(u"x");
        index.SetAt(index.Cut(key), item);
        EXPECT_EQ(index.Entries().keys(), QStringList { cut }) << text.toStdString();
    }
}

TEST(ResultPathIndexTest, KeysMatchExactlyAndNeverMadeKeysAreAbsent)
{
    CTreeControl tree;
    ResultPathIndex index(&tree);
    const TreeItem a = tree.InsertItem(u"a");
    const TreeItem b = tree.InsertItem(u"b");
    index.SetAt(QStringLiteral(R"(x\y)"), a);
    index.SetAt(QStringLiteral(R"(x\Y)"), b);
    EXPECT_EQ(index.EntryItem(QStringLiteral(R"(x\y)")), a);
    EXPECT_EQ(index.EntryItem(QStringLiteral(R"(x\Y)")), b);
    // A prefix of a key was made on the way, but holds no entry.
    EXPECT_TRUE(index.FindKey(QStringLiteral("x")).has_value());
    EXPECT_FALSE(index.Contains(QStringLiteral("x")));
    EXPECT_FALSE(index.FindKey(QStringLiteral(R"(x\y\z)")).has_value());
    EXPECT_FALSE(
        index.FindAppended(index.Append(ResultPathIndex::EmptyKey, u"x"), u"z").has_value());
    EXPECT_TRUE(index.EntryItem(QStringLiteral("xy")).isNull());
    index.SetAt(QStringLiteral(R"(x\y)"), b); // replaces
    EXPECT_EQ(index.EntryItem(QStringLiteral(R"(x\y)")), b);
    EXPECT_EQ(index.Count(), 2);

    index.RemoveAll();
    EXPECT_EQ(index.Count(), 0);
    EXPECT_TRUE(index.Entries().isEmpty());
    EXPECT_FALSE(index.FindKey(QStringLiteral("x")).has_value());
}

TEST(ResultPathIndexTest, ManyKeysStayApart)
{
    // Enough keys to make the table grow several times, siblings and chains mixed.
    CTreeControl tree;
    ResultPathIndex index(&tree);
    const TreeItem item = tree.InsertItem(u"x");
    std::vector<Key> keys;
    Key chain = index.Append(ResultPathIndex::EmptyKey, u"c");
    for (int n = 0; n < 5000; ++n) {
        chain = index.Append(chain, QString::number(n % 7));
        keys.push_back(chain);
        keys.push_back(index.Append(ResultPathIndex::EmptyKey, QString::number(n)));
    }
    for (size_t n = 0; n < keys.size(); ++n)
        index.SetAt(keys[n], TreeItem::fromId(item.toId() + (quint64(n) << 32)));
    EXPECT_EQ(index.Count(), 10000);
    for (size_t n = 0; n < keys.size(); ++n)
        EXPECT_EQ(index.EntryItem(keys[n]).toId(), item.toId() + (quint64(n) << 32));
    EXPECT_EQ(index.EntryItem(QStringLiteral("4999")).toId(), item.toId() + (quint64(9999) << 32));
}

TEST(ResultPathIndexTest, ExtendAddsItsSuffixAsItStands)
{
    struct Case
    {
        QString base;
        QString suffix;
        QString text;
    };
    const std::vector<Case> cases = {
        { "", R"(\interface)", R"(\interface)" },
        { R"(\interface)", "[name=1]", R"(\interface[name=1])" },
        { R"(\interface[name=1])", R"(\state)", R"(\interface[name=1]\state)" },
        { R"(\a)", R"(\mtu:a\b)", R"(\a\mtu:a\b)" },
        { R"(\a)", R"([k=x\y])", R"(\a[k=x\y])" },
        { "", "/interface[name=1]", "/interface[name=1]" },
        { "/interface[name=1]", "/state", "/interface[name=1]/state" },
        { "", R"(\)", R"(\)" },
        { R"(\)", R"(\)", R"(\\)" },
        { "a", "", "a" },
    };
    for (const Case &c : cases) {
        CTreeControl tree;
        ResultPathIndex index(&tree);
        const Key base = index.Append(ResultPathIndex::EmptyKey, c.base);
        EXPECT_EQ(index.FindExtended(base, c.suffix).has_value(), c.suffix.isEmpty())
            << c.text.toStdString();
        const Key made = index.Extend(base, c.suffix);
        EXPECT_EQ(index.Text(made), c.text) << c.text.toStdString();
        EXPECT_EQ(index.FindKey(c.text), made) << c.text.toStdString();
        EXPECT_EQ(index.FindExtended(base, c.suffix), made) << c.text.toStdString();
        EXPECT_EQ(index.LastPiece(made), c.text.mid(c.text.lastIndexOf(QLatin1Char('\\')) + 1))
            << c.text.toStdString();
    }
}

TEST(ResultPathIndexTest, HandlesCompareAsTheirTexts)
{
    // Short texts over the characters that matter to the order (the separator, the characters
    // of the renderers' key forms, and one on either side of the backslash), all pairs.
    const QString alphabet = QStringLiteral("\\[]/:=aZ");
    std::mt19937 random(12);
    CTreeControl tree;
    ResultPathIndex index(&tree);
    QStringList texts { QString(), QStringLiteral("\\") };
    for (int n = 0; n < 300; ++n) {
        QString text;
        const int length = int(random() % 7);
        for (int i = 0; i < length; ++i)
            text += alphabet.at(qsizetype(random() % alphabet.size()));
        texts << text;
    }
    std::vector<Key> keys;
    for (const QString &text : texts)
        keys.push_back(index.Append(ResultPathIndex::EmptyKey, text));
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (size_t a = 0; a < keys.size(); ++a) {
        ASSERT_EQ(index.Text(keys[a]), texts[qsizetype(a)]);
        for (size_t b = 0; b < keys.size(); ++b) {
            ASSERT_EQ(sign(index.Compare(keys[a], keys[b])),
                sign(OrdinalCompare(texts[qsizetype(a)], texts[qsizetype(b)])))
                << texts[qsizetype(a)].toStdString() << " against "
                << texts[qsizetype(b)].toStdString();
        }
    }
}

// A tree drawn the way the Subscribe renderer draws it: every keyed node holds its key as a
// key of the index and is that key's entry; plain nodes hold nothing.
// The keys of one more piece below a key are found among those made after it, whichever
// way they were made, and only those: not deeper keys, not keys below another key, not the
// key of a piece with a backslash (which is deeper).
TEST(ResultPathIndexTest, ChildKeysAreTheKeysOfOneMorePiece)
{
    CTreeControl tree;
    auto *index = new ResultPathIndex(&tree);
    const Key a = Made(*index, { "a" });
    const Key ab = Made(*index, { "a", "b" });
    Made(*index, { "a", "b", "c" });
    Made(*index, { "x", "b" });
    const Key ad = index->Extend(a, u"\\d");
    Made(*index, { "a\\e\\f" });
    const Key ae = *index->FindKey(u"a\\e");
    std::vector<QStringView> pieces;
    for (const Key child : index->ChildKeys(a))
        pieces.push_back(index->LastPiece(child));
    EXPECT_EQ(pieces, std::vector<QStringView>({ u"b", u"d", u"e" }));
    EXPECT_EQ(index->ChildKeys(a), std::vector<Key>({ ab, ad, ae }));
    EXPECT_TRUE(index->ChildKeys(ad).empty());
    EXPECT_EQ(index->KeysMadeAfter(ab), index->KeyCount() - 1 - ab);
    // Roots are the children of the empty key.
    std::vector<QString> roots;
    for (const Key child : index->ChildKeys(ResultPathIndex::EmptyKey))
        roots.push_back(index->Text(child));
    EXPECT_EQ(roots, std::vector<QString>({ "a", "x" }));
}

// Entries of given items go, the others stay; the liveness check looks at items, not texts.
TEST(ResultPathIndexTest, EntriesOfItemsGoAndLivenessIsCheckedByItem)
{
    CTreeControl tree;
    auto *index = new ResultPathIndex(&tree);
    const TreeItem a = tree.InsertItem(u"a");
    const TreeItem b = tree.InsertItem(u"b", a);
    const TreeItem c = tree.InsertItem(u"c");
    index->SetAt(QString("a"), a);
    index->SetAt(QString("a\\b"), b);
    index->SetAt(QString("c"), c);
    index->SetAt(QString("c\\again"), c);
    EXPECT_TRUE(index->EntriesAreLive(&tree));
    index->RemoveEntriesWhere([c](TreeItem item) { return item == c; });
    EXPECT_EQ(index->Count(), 2);
    EXPECT_EQ(index->EntryItem(QString("a\\b")), b);
    EXPECT_FALSE(index->Contains(QString("c")));
    EXPECT_FALSE(index->Contains(QString("c\\again")));
    tree.DeleteItem(b);
    EXPECT_FALSE(index->EntriesAreLive(&tree));
    index->RemoveEntriesWhere([b](TreeItem item) { return item == b; });
    EXPECT_TRUE(index->EntriesAreLive(&tree));
}

class ResultPathIndexCompactTest : public ::testing::Test
{
protected:
    TreeItem Draw(TreeItem parent, const QString &piece)
    {
        quint32 parentKey = ResultPathIndex::EmptyKey;
        if (parent)
            tree.GetItemKeyHandle(parent, &parentKey);
        const Key key = index->Append(parentKey, piece);
        const TreeItem item = tree.InsertItem(piece, parent);
        tree.SetItemKeyHandle(item, key);
        index->SetAt(key, item);
        return item;
    }

    // Deletes item with its subtree and removes their entries first.
    void Delete(TreeItem item)
    {
        std::vector<TreeItem> pending = { item };
        while (!pending.empty()) {
            const TreeItem at = pending.back();
            pending.pop_back();
            quint32 held = 0;
            if (tree.GetItemKeyHandle(at, &held))
                index->RemoveKey(held);
            for (TreeItem child = tree.GetChildItem(at); child;
                 child = tree.GetNextSiblingItem(child))
                pending.push_back(child);
        }
        tree.DeleteItem(item);
    }

    CTreeControl tree;
    ResultPathIndex *index = new ResultPathIndex(&tree); // a child of the tree
};

TEST_F(ResultPathIndexCompactTest, KeyedNodesKeepTheirKeysAfterDeletesRenamesAndLifts)
{
    const TreeItem rootA = Draw({}, QStringLiteral("\\a"));
    const TreeItem leaf = Draw(rootA, QStringLiteral("leaf"));
    std::vector<TreeItem> values;
    for (int n = 0; n < 5000; ++n)
        values.push_back(Draw(leaf, QStringLiteral("v:%1").arg(n)));
    const TreeItem rootB = Draw({}, QStringLiteral("\\b"));
    const TreeItem entry = Draw(rootB, QStringLiteral("[k=1]"));
    // Deletes: most values go, enough for the keys left behind to outnumber the entries.
    for (int n = 0; n < 4800; ++n)
        Delete(values[size_t(n)]);
    values.erase(values.begin(), values.begin() + 4800);
    // Renames: a node's text changes, its key does not; a key whose node went is drawn anew.
    tree.SetItemText(values.front(), u"renamed");
    Delete(values.back());
    values.back() = Draw(leaf, QStringLiteral("v:4999"));
    // Lifts: plain nodes move under a keyed one as copies, their sources deleted.
    const TreeItem plain = tree.InsertItem(u"plain");
    tree.InsertItem(u"below", plain);
    CopySubtree(&tree, plain, entry);
    tree.DeleteItem(plain);

    std::vector<std::pair<TreeItem, QString>> keyed;
    for (TreeItem item : values)
        keyed.emplace_back(item, tree.GetItemKey(item));
    keyed.emplace_back(entry, QStringLiteral(R"(\b\[k=1])"));
    keyed.emplace_back(leaf, QStringLiteral(R"(\a\leaf)"));
    keyed.emplace_back(rootA, QStringLiteral(R"(\a)"));
    keyed.emplace_back(rootB, QStringLiteral(R"(\b)"));
    ASSERT_TRUE(index->NodeKeysAreEntries(&tree));
    const size_t keysBefore = index->KeyCount();

    index->Compact(&tree);

    EXPECT_LT(index->KeyCount(), keysBefore / 10);
    EXPECT_TRUE(index->NodeKeysAreEntries(&tree));
    EXPECT_EQ(index->Count(), int(keyed.size()));
    for (const auto &[item, text] : keyed) {
        quint32 held = 0;
        ASSERT_TRUE(tree.GetItemKeyHandle(item, &held)) << text.toStdString();
        EXPECT_EQ(tree.GetItemKey(item), text);
        EXPECT_EQ(index->FindKey(text), held) << text.toStdString();
        EXPECT_EQ(index->EntryItem(text), item) << text.toStdString();
    }
    EXPECT_EQ(tree.GetItemKey(values.back()), R"(\a\leaf\v:4999)");
    EXPECT_EQ(tree.GetItemText(tree.GetChildItem(tree.GetChildItem(entry))), "below");
    // The kept keys still order as their texts do.
    EXPECT_LT(tree.CompareItemKey(QStringView(uR"(\a\leaf\v:4800)"), values[1]), 0);
}

// What Compact must never meet: a live item holding a key that is not its entry.
TEST_F(ResultPathIndexCompactTest, NodeKeysAreEntriesFindsAnItemThatIsNotItsKeysEntry)
{
    struct Case
    {
        const char *name;
        void (*breakIt)(CTreeControl &tree, ResultPathIndex &index, TreeItem node);
    };
    const Case cases[] = {
        { "a second node given the key",
            [](CTreeControl &t, ResultPathIndex &, TreeItem node) {
                quint32 held = 0;
                t.GetItemKeyHandle(node, &held);
                t.SetItemKeyHandle(t.InsertItem(u"twin"), held);
            } },
        { "an entry removed from a live node",
            [](CTreeControl &t, ResultPathIndex &i, TreeItem node) {
                quint32 held = 0;
                t.GetItemKeyHandle(node, &held);
                i.RemoveKey(held);
            } },
        { "an entry given to another item",
            [](CTreeControl &t, ResultPathIndex &i, TreeItem node) {
                quint32 held = 0;
                t.GetItemKeyHandle(node, &held);
                i.SetAt(held, t.InsertItem(u"other"));
            } },
    };
    for (const Case &c : cases) {
        tree.DeleteAllItems();
        index->RemoveAll();
        const TreeItem node = Draw(Draw({}, QStringLiteral("\\a")), QStringLiteral("b"));
        ASSERT_TRUE(index->NodeKeysAreEntries(&tree)) << c.name;
        c.breakIt(tree, *index, node);
        EXPECT_FALSE(index->NodeKeysAreEntries(&tree)) << c.name;
    }
}

} // namespace
