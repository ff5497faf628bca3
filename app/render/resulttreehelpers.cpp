#include "resulttreehelpers.h"

#include "ctreecontrol.h"
#include "resultpathindex.h"
#include "siblingkeysearch.h"

#include <algorithm>
#include <utility>
#include <vector>

void ExpandAllItems(CTreeControl *tree)
{
    TreeItem item = tree->GetRootItem();
    while (item) {
        while (tree->ItemHasChildren(item)) {
            tree->Expand(item);
            item = tree->GetChildItem(item);
        }
        while (!tree->GetNextSiblingItem(item) && tree->GetParentItem(item))
            item = tree->GetParentItem(item);
        item = tree->GetNextSiblingItem(item);
    }
}

namespace {

// The first keyed row at or after row and before end: end when there is none, -1 when more
// than SiblingKeySearch::KeylessReach keyless rows come first (the level is then left to the
// plain walk). The item of a keyed row found goes to keyed.
int NextKeyedRow(
    const CTreeControl *tree, TreeItem level, int row, int end, TreeItem *keyed = nullptr)
{
    for (int steps = 0; row < end; ++row, ++steps) {
        if (steps > int(SiblingKeySearch::KeylessReach))
            return -1;
        const TreeItem item = tree->GetChildAt(level, row);
        if (tree->HasItemKey(item)) {
            if (keyed)
                *keyed = item;
            return row;
        }
    }
    return end;
}

// The row of the first keyed candidate among rows [begin, end) of level whose key is greater
// than key (end: none), found by halving; -1 when the keyless rows are too many to search
// that way. Needs the keyed children of level in ascending order.
template <typename KeyType>
int FirstGreaterKeyedRow(
    const CTreeControl *tree, TreeItem level, int begin, int end, const KeyType &key)
{
    // Invariant: every keyed row before low holds a key not greater than key, and the first
    // keyed row at or after high (if any) holds a greater one.
    int low = begin;
    int high = end;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        TreeItem item;
        const int keyed = NextKeyedRow(tree, level, middle, high, &item);
        if (keyed < 0)
            return -1;
        if (keyed == high || tree->CompareItemKey(key, item) < 0)
            high = middle;
        else
            low = keyed + 1;
    }
    return NextKeyedRow(tree, level, low, end);
}

// The walk over every candidate, for levels whose keys may be out of order.
template <typename KeyType>
TreeItem LinearInsertPosition(
    const CTreeControl *tree, TreeItem start, TreeItem parent, const KeyType &key)
{
    enum class Previous { None, Parent, Item };
    Previous previousKind = Previous::None;
    TreeItem previous;
    TreeItem candidate;
    if (parent) {
        candidate = tree->GetChildItem(parent);
        if (!candidate)
            return TreeItem::First();
        previousKind = Previous::Parent;
    } else if (start) {
        candidate = tree->GetNextSiblingItem(start);
    }
    for (; candidate; candidate = tree->GetNextSiblingItem(candidate)) {
        if (tree->HasItemKey(candidate) && tree->CompareItemKey(key, candidate) < 0) {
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
    return previousKind == Previous::Item ? previous : TreeItem();
}

template <typename KeyType>
TreeItem SortedPosition(
    const CTreeControl *tree, TreeItem start, TreeItem parent, const KeyType &key)
{
    // Over siblings whose keys are known to be in order, halving finds the same position as
    // the walk from the first candidate: after the item just before the first keyed candidate
    // with a greater key (keyless candidates before it included).
    TreeItem level = parent;
    int begin = 0;
    if (!parent) {
        if (!tree->IsValidItem(start))
            return TreeItem();
        level = tree->GetParentItem(start);
        begin = tree->GetItemIndex(start) + 1;
    }
    const int end = tree->GetChildCount(level);
    if (parent && end == 0)
        return TreeItem::First();
    if (!tree->AreChildKeysOrdered(level))
        return LinearInsertPosition(tree, start, parent, key);
    // A long level of keyed children only can answer by itself, without reading most of them.
    int found = parent ? tree->FindGreaterKeyIndex(parent, key) : -1;
    if (found < 0)
        found = FirstGreaterKeyedRow(tree, level, begin, end, key);
    if (found < 0)
        return LinearInsertPosition(tree, start, parent, key);
    if (found > begin)
        return tree->GetChildAt(level, found - 1);
    if (found < end)
        return parent ? TreeItem::First() : start;
    return TreeItem(); // a new root after a start without followers: last
}

} // namespace

TreeItem SortedInsertPosition(
    const CTreeControl *tree, TreeItem start, TreeItem parent, const QString &key)
{
    return SortedPosition(tree, start, parent, QStringView(key));
}

TreeItem SortedInsertPosition(
    const CTreeControl *tree, TreeItem start, TreeItem parent, ResultPathIndex::Key key)
{
    return SortedPosition(tree, start, parent, quint32(key));
}

TreeItem InsertSortedItem(CTreeControl *tree, const QString &text, TreeItem start, TreeItem parent,
    ResultPathIndex::Key key)
{
    if (parent) {
        const int row = tree->FindGreaterKeyIndex(parent, quint32(key));
        if (row >= 0)
            return tree->InsertItemAt(text, parent, row);
    }
    return tree->InsertItem(text, parent, SortedInsertPosition(tree, start, parent, key));
}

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
        std::reverse(pending.begin() + std::ptrdiff_t(mark), pending.end());
    };
    pushChildren(source, top);
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        const TreeItem copy = tree->InsertItem(tree->GetItem(from), to, TreeItem::Last());
        if (copy)
            pushChildren(from, copy);
    }
    return top;
}

void RemoveIndexEntries(
    ResultPathIndex *index, const CTreeControl *tree, TreeItem item, const QString &parentKey)
{
    if (!index)
        return;
    // A parent key never made has no key below it either.
    if (const std::optional<ResultPathIndex::Key> parent = index->FindKey(parentKey))
        RemoveIndexEntries(index, tree, item, *parent);
}

void RemoveIndexEntries(
    ResultPathIndex *index, const CTreeControl *tree, TreeItem item, ResultPathIndex::Key parentKey)
{
    if (!item || !index)
        return;
    std::vector<std::pair<TreeItem, ResultPathIndex::Key>> pending; // (item, its parent's key)
    pending.emplace_back(item, parentKey);
    while (!pending.empty()) {
        const auto [current, parent] = pending.back();
        pending.pop_back();
        // The item's key is its parent's key, a backslash and its text. When that key was
        // never made, no key of its subtree was either.
        const std::optional<ResultPathIndex::Key> key
            = index->FindAppended(parent, tree->ItemTextView(current));
        if (!key)
            continue;
        index->RemoveKey(*key);
        for (TreeItem child = tree->GetChildItem(current); child;
             child = tree->GetNextSiblingItem(child))
            pending.emplace_back(child, *key);
    }
}
