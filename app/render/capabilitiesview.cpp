/*
 * Clears the tree and its index, then draws a device's capabilities as root branches whose
 * children are the result's strings, each converted with QString::fromStdString, and expands
 * everything at the end.
 */
#include "capabilitiesview.h"

#include "ctreecontrol.h"
#include "gnmiclient.h"
#include "resultpathindex.h"
#include "resulttreehelpers.h"

void FillCapabilitiesView(CTreeControl *tree, const kestravo::CapabilitiesResult &result)
{
    ResultPathIndex::DeleteAllItems(tree);
    if (!result.gnmiVersion.empty()) {
        const TreeItem version = tree->InsertItem(u"gNMI version");
        tree->InsertItem(QString::fromStdString(result.gnmiVersion), version);
        // The mark goes on the "gNMI version" branch, not on the child that holds the version
        // text.
        tree->SetItemData(version, CTreeControl::CapabilitiesItemData);
    }
    const TreeItem models = tree->InsertItem(u"Supported Models");
    // An empty model or encoding list still leaves its branch, just without children.
    for (const std::string &model : result.models)
        tree->InsertItem(QString::fromStdString(model), models);
    const TreeItem encodings = tree->InsertItem(u"Supported Encodings");
    for (const std::string &encoding : result.encodings)
        tree->InsertItem(QString::fromStdString(encoding), encodings);
    ExpandAllItems(tree);
    // Without a version, the first root is "Supported Models".
    tree->EnsureVisible(tree->GetRootItem());
}
