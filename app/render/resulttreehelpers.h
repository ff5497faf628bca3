#pragma once

#include "resultpathindex.h"
#include "treeitem.h"

#include <QString>

class CTreeControl;

// Tree helpers shared by the renderers of the result trees and the operations tree. They keep
// no state and work only on the tree and index they are given.

// Expands every item that has children, in pre-order over all roots. Nothing is collapsed,
// selected or scrolled.
void ExpandAllItems(CTreeControl *tree);

// Where to insert a node with the given key so that siblings stay in ascending ordinal order
// of their path keys (siblings without a key are stepped over): TreeItem::First(), an
// existing item to insert after, or a null handle (insert last). With a parent the
// candidates are its children; without one (a new root) only the roots after start count.
// Over a level the tree knows to be in key order the position is found by halving (over a
// long level of keyed children only, by the tree from the order words it keeps), else by
// walking every candidate; all give the same position.
TreeItem SortedInsertPosition(
    const CTreeControl *tree, TreeItem start, TreeItem parent, const QString &key);
// The same for a key held as a handle of the tree's key source (its ResultPathIndex).
TreeItem SortedInsertPosition(
    const CTreeControl *tree, TreeItem start, TreeItem parent, ResultPathIndex::Key key);

// Inserts text as a new item where SortedInsertPosition places key. A long level of keyed
// children only that answers by itself gets the item at its row straight away, without the
// sibling before it being read.
TreeItem InsertSortedItem(CTreeControl *tree, const QString &text, TreeItem start, TreeItem parent,
    ResultPathIndex::Key key);

// Copies source with its whole subtree as the last child of newParent (texts whole, images,
// states, item data and keys) and returns the copy. The source stays; copies enter no index.
TreeItem CopySubtree(CTreeControl *tree, TreeItem source, TreeItem newParent);

// Removes the index entries of item and its subtree in the key form of the Get renderer: a
// node's key is its parent's key, a backslash and its text; a root's key is its text.
void RemoveIndexEntries(
    ResultPathIndex *index, const CTreeControl *tree, TreeItem item, const QString &parentKey);
// The same with the parent's key as a handle of that index.
void RemoveIndexEntries(ResultPathIndex *index, const CTreeControl *tree, TreeItem item,
    ResultPathIndex::Key parentKey);
