/*
 * Tests that FillCapabilitiesView draws a capabilities result as top-level items for the version,
 * models and encodings, each expanded, with only the version item marked by CapabilitiesItemData.
 * Both tests read the tree through Texts, which lists a parent's child texts in sibling order. The
 * first test also seeds an index entry beforehand and expects the fill to leave the index empty.
 */
#include "capabilitiesview.h"

#include "ctreecontrol.h"
#include "gnmiclient.h"
#include "resultpathindex.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Called with an empty item, the walk starts at the top-level items, as the first test relies on.
QStringList Texts(const CTreeControl &tree, TreeItem parent)
{
    QStringList texts;
    for (TreeItem item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item))
        texts << tree.GetItemText(item);
    return texts;
}

TEST(CapabilitiesViewTest, ShowsVersionModelsAndEncodingsExpanded)
{
    CTreeControl tree;
    auto *index = new ResultPathIndex(&tree);
    // A leftover entry; the Count check at the end expects filling to drop it.
    index->SetAt(QStringLiteral("\\old"), tree.InsertItem(u"old result"));
    kestravo::CapabilitiesResult result;
    result.gnmiVersion = "0.10.0";
    // Empty strings are kept as items of their own, in their place.
    result.models = { "openconfig-interfaces", "", "openconfig-system" };
    result.encodings = { "JSON", "", "JSON_IETF" };

    FillCapabilitiesView(&tree, result);

    EXPECT_EQ(Texts(tree, {}),
        QStringList({ "gNMI version", "Supported Models", "Supported Encodings" }));
    const TreeItem version = tree.GetRootItem();
    EXPECT_EQ(tree.GetItemData(version), CTreeControl::CapabilitiesItemData);
    EXPECT_EQ(Texts(tree, version), QStringList({ "0.10.0" }));
    const TreeItem models = tree.GetNextSiblingItem(version);
    EXPECT_EQ(tree.GetItemData(models), 0u);
    EXPECT_EQ(
        Texts(tree, models), QStringList({ "openconfig-interfaces", "", "openconfig-system" }));
    const TreeItem encodings = tree.GetNextSiblingItem(models);
    EXPECT_EQ(Texts(tree, encodings), QStringList({ "JSON", "", "JSON_IETF" }));
    for (TreeItem root : { version, models, encodings })
        EXPECT_TRUE(tree.GetItemState(root, CTreeControl::StateExpanded));
    EXPECT_EQ(index->Count(), 0);
}

TEST(CapabilitiesViewTest, NoVersionMeansNoMarkerAndEmptyListsStayLeaves)
{
    CTreeControl tree;
    // A default result has no version, so only the two list headers appear, neither with children.
    FillCapabilitiesView(&tree, kestravo::CapabilitiesResult());
    EXPECT_EQ(Texts(tree, {}), QStringList({ "Supported Models", "Supported Encodings" }));
    for (TreeItem root = tree.GetRootItem(); root; root = tree.GetNextSiblingItem(root)) {
        EXPECT_EQ(tree.GetItemData(root), 0u);
        EXPECT_FALSE(tree.ItemHasChildren(root));
    }
}

} // namespace
