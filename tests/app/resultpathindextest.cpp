#include "resultpathindex.h"

#include "ctreecontrol.h"

#include <gtest/gtest.h>

#include <QStringList>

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
        EXPECT_EQ(index.Lookup(made), item) << c.text.toStdString();
        EXPECT_EQ(index.Find(c.text), made) << c.text.toStdString();
        EXPECT_EQ(index.Entries().keys(), QStringList { c.text }) << c.text.toStdString();
        EXPECT_EQ(index.Count(), 1);

        index.RemoveKey(made);
        EXPECT_FALSE(index.Contains(c.text)) << c.text.toStdString();
        EXPECT_EQ(index.Count(), 0);
        EXPECT_TRUE(index.Entries().isEmpty());
        // The handle outlives its entry.
        index.SetAt(made, item);
        EXPECT_EQ(index.Lookup(c.text), item) << c.text.toStdString();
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
    EXPECT_EQ(index.Lookup(QStringLiteral(R"(x\y)")), a);
    EXPECT_EQ(index.Lookup(QStringLiteral(R"(x\Y)")), b);
    // A prefix of a key was made on the way, but holds no entry.
    EXPECT_TRUE(index.Find(QStringLiteral("x")).has_value());
    EXPECT_FALSE(index.Contains(QStringLiteral("x")));
    EXPECT_FALSE(index.Find(QStringLiteral(R"(x\y\z)")).has_value());
    EXPECT_FALSE(index.Find(index.Append(ResultPathIndex::EmptyKey, u"x"), u"z").has_value());
    EXPECT_TRUE(index.Lookup(QStringLiteral("xy")).isNull());
    index.SetAt(QStringLiteral(R"(x\y)"), b); // replaces
    EXPECT_EQ(index.Lookup(QStringLiteral(R"(x\y)")), b);
    EXPECT_EQ(index.Count(), 2);

    index.RemoveAll();
    EXPECT_EQ(index.Count(), 0);
    EXPECT_TRUE(index.Entries().isEmpty());
    EXPECT_FALSE(index.Find(QStringLiteral("x")).has_value());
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
        EXPECT_EQ(index.Lookup(keys[n]).toId(), item.toId() + (quint64(n) << 32));
    EXPECT_EQ(index.Lookup(QStringLiteral("4999")).toId(), item.toId() + (quint64(9999) << 32));
}

} // namespace
