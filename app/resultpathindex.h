#pragma once

#include "treeitem.h"

#include <QHash>
#include <QObject>
#include <QString>

class CTreeControl;

// The map of one result tree from a rendered node's path key to its item, through which a
// renderer finds a path it has already drawn. It lives as a child of its tree, so it is made
// and destroyed with it. Every entry names an item of that tree: whoever deletes items
// removes their entries (DeleteAllItems does both for the whole tree).
class ResultPathIndex : public QObject
{
    Q_OBJECT
public:
    explicit ResultPathIndex(CTreeControl *tree);

    // The index of a result tree; null for a tree that has none.
    static ResultPathIndex *Of(const CTreeControl *tree);
    // Deletes every item of the tree and empties its index at the same moment.
    static void DeleteAllItems(CTreeControl *tree);

    // Keys match exactly, code unit by code unit.
    TreeItem Lookup(const QString &key) const { return entries.value(key); }
    bool Contains(const QString &key) const { return entries.contains(key); }
    // Setting a key that is present replaces its item.
    void SetAt(const QString &key, TreeItem item) { entries.insert(key, item); }
    // An absent key is ignored.
    void RemoveKey(const QString &key) { entries.remove(key); }
    void RemoveAll() { entries.clear(); }
    int Count() const { return int(entries.size()); }
    const QHash<QString, TreeItem> &Entries() const { return entries; }

private:
    QHash<QString, TreeItem> entries;
};
