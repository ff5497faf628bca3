/*
 * Helpers over a result tree that expand every item, order path keys, find where a key belongs
 * among sorted siblings, copy a subtree and remove a subtree's entries from a ResultPathIndex.
 * Each one moves through the tree by CTreeControl's parent, child and sibling links, without
 * recursion. Copying and removing keep an explicit stack of pending items. SortedInsertPosition
 * orders siblings with ComparePathKeys.
 */
#include "resulttreehelpers.h"

#include "ctreecontrol.h"
#include "resultpathindex.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

// Walks depth first without recursion. It descends through first children and expands each parent
// on the way, then climbs until an ancestor has a next sibling. The walk ends when a top-level
// item has no next sibling, because item then becomes null.
void ExpandAllItems(CTreeControl *tree)
{
    TreeItem item = tree->GetRootItem();
    while (item) {
        while (tree->ItemHasChildren(item)) {
            tree->Expand(item);
            item = tree->GetChildItem(item);
        }
        // Climbs out of finished subtrees and stops at a top-level item, whose next sibling, if
        // any, continues the walk.
        while (!tree->GetNextSiblingItem(item) && tree->GetParentItem(item))
            item = tree->GetParentItem(item);
        item = tree->GetNextSiblingItem(item);
    }
}

// Compares raw UTF-16 code units as unsigned values, with no locale or case folding, so "B" (0x42)
// sorts before "a" (0x61). The result is negative, zero or positive, as from
// std::u16string_view::compare.
int ComparePathKeys(QStringView a, QStringView b)
{
    const std::u16string_view left(reinterpret_cast<const char16_t *>(a.utf16()), size_t(a.size()));
    const std::u16string_view right(
        reinterpret_cast<const char16_t *>(b.utf16()), size_t(b.size()));
    return left.compare(right);
}

// Returns the item after which key goes. That is TreeItem::First() to go before every child of
// parent, start itself when the first keyed sibling after start sorts after key, or else the last
// sibling passed. Start is ignored when parent is given. Items with no key are stepped over but
// still become previous. Example: for children keyed "a" and "c" and the key "b", "a" does not
// sort after "b", so previous becomes "a"; "c" does, so "a" is returned.
TreeItem SortedInsertPosition(
    const CTreeControl *tree, TreeItem start, TreeItem parent, const QString &key)
{
    enum class Previous { None, Parent, Item };
    Previous previousKind = Previous::None;
    TreeItem previous;
    TreeItem candidate;
    if (parent) {
        candidate = tree->GetChildItem(parent);
        // The parent has no children, so the new item goes first.
        if (!candidate)
            return TreeItem::First();
        previousKind = Previous::Parent;
    } else if (start) {
        candidate = tree->GetNextSiblingItem(start);
    }
    for (; candidate; candidate = tree->GetNextSiblingItem(candidate)) {
        if (tree->HasItemKey(candidate) && ComparePathKeys(key, tree->ItemKeyView(candidate)) < 0) {
            switch (previousKind) {
            case Previous::None:
                return start;
            case Previous::Parent:
                return TreeItem::First();
            case Previous::Item:
                return previous;
            }
        }
        previous = candidate;
        previousKind = Previous::Item;
    }
    // No keyed sibling sorts after key, so the new item goes after the last sibling scanned. The
    // result is null only when there was nothing to scan: start had no next sibling, or neither
    // start nor parent was given.
    return previousKind == Previous::Item ? previous : TreeItem();
}

// Returns the copy of source, made as the last child of newParent. The result is null when source
// is invalid or its copy cannot be inserted.
TreeItem CopySubtree(CTreeControl *tree, TreeItem source, TreeItem newParent)
{
    // Iterative, so that a device-controlled depth cannot exhaust the stack. Each copy is
    // appended to its new parent, and siblings are taken first child first, so the copies
    // keep their order.
    if (!tree->IsValidItem(source))
        return TreeItem();
    const TreeItem top = tree->InsertItem(tree->GetItem(source), newParent, TreeItem::Last());
    if (!top)
        return top;
    std::vector<std::pair<TreeItem, TreeItem>> pending; // (source child, its new parent)
    auto pushChildren = [&](TreeItem from, TreeItem to) {
        const size_t mark = pending.size();
        for (TreeItem child = tree->GetChildItem(from); child;
             child = tree->GetNextSiblingItem(child))
            pending.emplace_back(child, to);
        // Each family of children is reversed on the stack so that popping from the back takes the
        // first child first.
        std::reverse(pending.begin() + std::ptrdiff_t(mark), pending.end());
    };
    pushChildren(source, top);
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        const TreeItem copy = tree->InsertItem(tree->GetItem(from), to, TreeItem::Last());
        // A child whose copy cannot be inserted is skipped together with its whole subtree.
        if (copy)
            pushChildren(from, copy);
    }
    return top;
}

// Builds each item's index key as its parent's key, a backslash and the item's text, starting from
// parentKey, and removes that key for item and every descendant. For example, item "eth0" under
// parentKey "interfaces" gives "interfaces\eth0". With an empty parentKey the key is the bare
// text. Null item or index does nothing.
void RemoveIndexEntries(
    ResultPathIndex *index, const CTreeControl *tree, TreeItem item, const QString &parentKey)
{
    if (!item || !index)
        return;
    std::vector<std::pair<TreeItem, QString>> pending; // (item, its parent's key)
    pending.emplace_back(item, parentKey);
    while (!pending.empty()) {
        auto [current, parent] = std::move(pending.back());
        pending.pop_back();
        QString key = parent;
        if (!key.isEmpty())
            key += QLatin1Char('\\');
        key += tree->ItemTextView(current);
        index->RemoveKey(key);
        for (TreeItem child = tree->GetChildItem(current); child;
             child = tree->GetNextSiblingItem(child))
            pending.emplace_back(child, key);
    }
}
