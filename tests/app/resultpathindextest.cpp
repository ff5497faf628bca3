/*
 * Tests ResultPathIndex, which maps backslash-separated key texts to tree items and hands out Key
 * handles built piece by piece with Append or Extend. Each test builds its own CTreeControl and
 * index, sets entries by text or by handle and reads them back the other way. It checks that texts
 * and handles name the same entry, that a handle outlives its entry, that exact texts are kept
 * apart, that Cut, Extend and LastPiece agree with the texts, and that Compare orders handles as
 * OrdinalCompare orders their texts.
 */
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
    // EmptyKey names the empty text. So no pieces give "", and the first piece is taken without a
    // leading backslash, as the { "", { "" } } case expects.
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

// Each case's text is set directly and its pieces are appended one by one. Empty pieces still
// bring their separator: "a" then "" then "b" gives a\\b, and "a" then "" gives a\.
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
        // FindKey yields an optional, so this checks that the text lookup reaches the very handle
        // the pieces built.
        EXPECT_EQ(index.FindKey(c.text), made) << c.text.toStdString();
        EXPECT_EQ(index.Entries().keys(), QStringList { c.text }) << c.text.toStdString();
        EXPECT_EQ(index.Count(), 1);

        // Only the entry goes here, while the handle stays valid, so the SetAt below can reuse it.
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
    // The cut ends before the last backslash. \a\b gives \a, while \a gives "" because its only
    // backslash comes first.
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
        // Appending the whole text to EmptyKey splits it at its backslashes, as Made does piece by
        // piece.
        const Key key = index.Append(ResultPathIndex::EmptyKey, text);
        const TreeItem item = tree.InsertItem(u"x");
        index.SetAt(index.Cut(key), item);
        EXPECT_EQ(index.Entries().keys(), QStringList { cut }) << text.toStdString();
    }
}

// Keys differ by case alone here, so a match that ignored case would mix up a and b.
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
    // FindAppended looks a key up without making it: x exists but x\z was never made.
    EXPECT_FALSE(
        index.FindAppended(index.Append(ResultPathIndex::EmptyKey, u"x"), u"z").has_value());
    EXPECT_TRUE(index.EntryItem(QStringLiteral("xy")).isNull());
    // A text that already has an entry gets its item replaced. Count stays 2, for x\y and x\Y.
    index.SetAt(QStringLiteral(R"(x\y)"), b); // replaces
    EXPECT_EQ(index.EntryItem(QStringLiteral(R"(x\y)")), b);
    EXPECT_EQ(index.Count(), 2);

    index.RemoveAll();
    EXPECT_EQ(index.Count(), 0);
    EXPECT_TRUE(index.Entries().isEmpty());
    // Unlike RemoveKey, RemoveAll drops the handles too, so even the made prefix "x" is gone.
    EXPECT_FALSE(index.FindKey(QStringLiteral("x")).has_value());
}

TEST(ResultPathIndexTest, ManyKeysStayApart)
{
    // Enough keys to make the table grow several times, siblings and chains mixed.
    CTreeControl tree;
    ResultPathIndex index(&tree);
    const TreeItem item = tree.InsertItem(u"x");
    std::vector<Key> keys;
    // One chain c\d\d… grows by the digit n % 7 at each step, and a top-level key "n" is made
    // beside it. That gives 10000 keys, none equal, since only chain texts start with c.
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
    // "4999" is the last top-level key, pushed at position 2 × 4999 + 1 = 9999.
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
    // Extend joins the suffix with no separator added. Backslashes inside the suffix, even within
    // brackets, still split the text.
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
        // Before Extend, FindExtended finds a key only for an empty suffix, where the result is
        // base itself.
        EXPECT_EQ(index.FindExtended(base, c.suffix).has_value(), c.suffix.isEmpty())
            << c.text.toStdString();
        const Key made = index.Extend(base, c.suffix);
        EXPECT_EQ(index.Text(made), c.text) << c.text.toStdString();
        EXPECT_EQ(index.FindKey(c.text), made) << c.text.toStdString();
        EXPECT_EQ(index.FindExtended(base, c.suffix), made) << c.text.toStdString();
        // The expected last piece follows the final backslash. With none, lastIndexOf gives -1 and
        // the whole text is kept.
        EXPECT_EQ(index.LastPiece(made), c.text.mid(c.text.lastIndexOf(QLatin1Char('\\')) + 1))
            << c.text.toStdString();
    }
}

TEST(ResultPathIndexTest, HandlesCompareAsTheirTexts)
{
    // Short texts over the characters that matter to the order (the separator, the characters
    // of the renderers' key forms, and one on either side of the backslash), all pairs.
    const QString alphabet = QStringLiteral("\\[]/:=aZ");
    // A fixed seed keeps the texts the same on every run.
    std::mt19937 random(12);
    CTreeControl tree;
    ResultPathIndex index(&tree);
    // A null QString and a lone backslash are always among the texts.
    QStringList texts { QString(), QStringLiteral("\\") };
    for (int n = 0; n < 300; ++n) {
        QString text;
        // Each text has 0 to 6 characters.
        const int length = int(random() % 7);
        for (int i = 0; i < length; ++i)
            text += alphabet.at(qsizetype(random() % alphabet.size()));
        texts << text;
    }
    std::vector<Key> keys;
    for (const QString &text : texts)
        keys.push_back(index.Append(ResultPathIndex::EmptyKey, text));
    // Only the sign of a comparison is checked, since its size may differ.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (size_t a = 0; a < keys.size(); ++a) {
        ASSERT_EQ(index.Text(keys[a]), texts[qsizetype(a)]);
        for (size_t b = 0; b < keys.size(); ++b) {
            // All 302 × 302 ordered pairs are checked, so equal texts must compare equal and the
            // order must agree in both directions.
            ASSERT_EQ(sign(index.Compare(keys[a], keys[b])),
                sign(OrdinalCompare(texts[qsizetype(a)], texts[qsizetype(b)])))
                << texts[qsizetype(a)].toStdString() << " against "
                << texts[qsizetype(b)].toStdString();
        }
    }
}

} // namespace
