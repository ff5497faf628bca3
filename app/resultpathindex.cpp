#include "resultpathindex.h"

#include "ctreecontrol.h"

ResultPathIndex::ResultPathIndex(CTreeControl *tree)
    : QObject(tree)
{
}

ResultPathIndex *ResultPathIndex::Of(const CTreeControl *tree)
{
    if (!tree)
        return nullptr;
    return tree->findChild<ResultPathIndex *>(QString(), Qt::FindDirectChildrenOnly);
}

void ResultPathIndex::DeleteAllItems(CTreeControl *tree)
{
    if (!tree)
        return;
    tree->DeleteAllItems();
    if (ResultPathIndex *index = Of(tree))
        index->RemoveAll();
}
