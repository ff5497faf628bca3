#include "treemodel.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

QString keyOf(int row)
{
    return QStringLiteral("key%1").arg(row, 5, 10, QLatin1Char('0'));
}

// A key set between keyless siblings is checked against the nearest keyed sibling on each
// side, in a flat list and in one kept in chunks (whose gaps span chunk boundaries), both
// while the list is searchable by its words and after it no longer is.
TEST(SiblingKeySearchTest, KeyOrderLooksPastKeylessSiblingsOnBothSides)
{
    struct Case
    {
        const char *name;
        int children;
        int changedRow;
        int gap; // keyless siblings on each side of the changed row
        const char *key; // null: the key its row would have in order
        bool ordered;
    };
    const Case cases[] = {
        { "flat, fits", 20, 10, 3, nullptr, true },
        { "flat, less than the one before", 20, 10, 3, "a", false },
        { "flat, greater than the one after", 20, 10, 3, "z", false },
        { "chunks by words, fits", 600, 300, 0, nullptr, true },
        { "chunks by words, less than the one before", 600, 300, 0, "a", false },
        { "chunks by words, greater than the one after", 600, 300, 0, "z", false },
        // The gaps reach over the boundary between the first chunks (at row 128).
        { "chunks, fits", 600, 128, 6, nullptr, true },
        { "chunks, less than the one before", 600, 128, 6, "a", false },
        { "chunks, greater than the one after", 600, 128, 6, "z", false },
        { "chunks, before the first boundary", 600, 127, 6, "z", false },
        // Past 32 keyless siblings the order is taken as broken, which is always safe.
        { "beyond the reach", 600, 300, 40, nullptr, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TreeModel model;
        const TreeItem parent = model.insertItem({}, TreeItem::Last(), u"parent", -1, -1);
        for (int row = 0; row < c.children; ++row) {
            if (row == c.changedRow)
                continue;
            const TreeItem child = model.insertItem(parent, TreeItem::Last(), u"child", -1, -1);
            const int distance = row > c.changedRow ? row - c.changedRow : c.changedRow - row;
            if (distance > c.gap)
                model.setKey(child, keyOf(row));
        }
        // Inserted last, so that a list of keys alone is still searchable when it takes its key.
        const TreeItem changed = model.insertItemAt(parent, c.changedRow, u"changed", -1, -1);
        ASSERT_EQ(model.childCount(parent), c.children);
        if (c.gap < 32) {
            ASSERT_TRUE(model.childKeysOrdered(parent));
        }
        model.setKey(changed, c.key ? QString::fromLatin1(c.key) : keyOf(c.changedRow));
        EXPECT_EQ(model.childKeysOrdered(parent), c.ordered);
        if (c.ordered && c.gap == 0) {
            EXPECT_EQ(model.firstGreaterKeyRow(parent, keyOf(c.changedRow)), c.changedRow + 1);
        }
    }
}

} // namespace
