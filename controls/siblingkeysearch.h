#pragma once

#include "treemodel.h"

#include <QString>
#include <QStringView>

#include <vector>

// Where a key goes among the sorted keyed children of a tree node that keeps its children in
// chunks (TreeModel), found from a few lines of memory per step instead of the nodes and key
// texts of the children the search passes: the tree's long lists (the values of one leaf of a
// long stream, the entries of a wide list) are searched at every insert, and their children
// lie far beyond the caches.
//
// Structure, for each searchable list (TreeModel::ChunkedChildren):
// - every chunk has a prefix, code units that every key of the chunk begins with, kept in
//   the list's prefixes and named by the chunk's fence;
// - every child has an order word in its chunk's words: up to eight units of its key after
//   the chunk's prefix, one byte each (0 past the key's end, unit + 1 below 254, 255 for any
//   other unit, after which the word tells nothing more), so that words of the same chunk
//   compare as their keys do wherever they differ; equal words tell nothing and the keys
//   decide;
// - every chunk's fence also holds the word of its first child, so that halving over the
//   chunks reads the fences and prefixes, which lie together, and a chunk itself only where
//   the words tie.
// A search halves over the fences to the last chunk whose first key is not greater, then over
// that chunk's words (comparing keys only where words are equal), each step comparing only
// from the units the key is known to share with the bounds so far.
//
// Invariants while a list is searchable (searchable set):
// - every child is keyed, by a text or a handle of the key source, and the keys ascend; the
//   one exception is pendingSlot, a child inserted whose key is not set yet, whose word is 0
//   and which ends the search (firstGreaterKeyRow answers -1) until its key is noted;
// - the prefix of a chunk is a prefix of each of its keys, each word is that key's word
//   after the prefix, and a fence's first word is its chunk's first word;
// - a prefix that shrinks keeps its place in prefixes; any other change appends the new one,
//   and the live ones are copied anew once the units left unused outgrow prefixLimit.
// Anything that could break these (a keyless child, a key out of order, a key source
// changed, memory running out) drops the search for good: the list is then searched by its
// callers through the children's keys, which is always right, only slower.
//
// The same unit keeps the node's childKeysUnordered flag true to its keys: every key change
// compares the new key with its nearest keyed neighbours.
class SiblingKeySearch
{
public:
    using Word = quint64;

    // How many keyless siblings a search among sorted siblings looks past before it gives up
    // on their order (which is always safe, only slower): a key change looking for its keyed
    // neighbours, and a search of the result tree's helpers looking for a keyed row.
    static constexpr quint32 KeylessReach = 32;

    explicit SiblingKeySearch(TreeModel &treeModel)
        : tree(treeModel)
    {
    }
    SiblingKeySearch(const SiblingKeySearch &) = delete;
    SiblingKeySearch &operator=(const SiblingKeySearch &) = delete;

    // The row of the first child of parent (null: the root level) whose key is greater than
    // key; -1 where the list cannot tell (see TreeModel::firstGreaterKeyRow).
    int firstGreaterKeyRow(TreeItem parent, const TreeModel::KeyRef &key) const;

    // A list just made of chunks: searchable when every child has a key and the keys ascend.
    void makeSearchable(TreeModel::Node &parent);
    static void dropSearch(TreeModel::ChunkedChildren &list);

    // The list's changes. An inserted child is told once its slot is at offset of the chunk at
    // position, before the chunk's count grows; a removed one before it leaves the chunk.
    static void childInserted(
        TreeModel::ChunkedChildren &list, size_t position, quint32 offset, quint32 child);
    static void childRemoved(TreeModel::ChunkedChildren &list, size_t position, quint32 offset);
    static void chunkErased(TreeModel::ChunkedChildren &list, size_t position);
    // Before a split of the list, gives upper what the split will need, so that nothing fails
    // later; throws std::bad_alloc when there is no memory (the search may be dropped).
    static void reserveSplit(TreeModel::ChunkedChildren &list, TreeModel::Chunk &upper);
    // Where to split lower where none is asked for (0: in the middle).
    static quint32 splitPoint(
        const TreeModel::ChunkedChildren &list, const TreeModel::Chunk &lower);
    // After the chunk at position was split at keep into itself and the next chunk (both in
    // place in the list).
    void chunkSplit(TreeModel::ChunkedChildren &list, size_t position, quint32 keep);
    // Where a half-full chunk holds the values of two leaves, the place between them, at
    // which it parts before it is full (0: none).
    static quint32 earlyParting(
        const TreeModel::ChunkedChildren &list, const TreeModel::Chunk &chunk);

    // A key about to be set on the child at slot: the whole text the words need when its list
    // is searchable, else a null text.
    QString keyTextToNote(quint32 slot, const TreeModel::KeyRef &key) const;
    // Before the child at slot takes key (text: its whole text, where keyTextToNote gave one):
    // marks the parent's keys unordered when key does not fit between its keyed neighbours.
    void checkKeyOrder(quint32 slot, const TreeModel::KeyRef &key, QStringView text = {});
    // After the child at slot took the key whose whole text is text.
    void noteKey(quint32 slot, QStringView text);

    static size_t heapBytes(const TreeModel::ChunkedChildren &list);

private:
    using Node = TreeModel::Node;
    using Chunk = TreeModel::Chunk;
    using ChunkedChildren = TreeModel::ChunkedChildren;
    using KeyRef = TreeModel::KeyRef;

    Node &node(quint32 slot) { return tree.node(slot); }
    const Node &node(quint32 slot) const { return tree.node(slot); }

    // Order of a key (text is its whole text) against the key of the child at offset of the
    // chunk at position, from the chunk's prefix and words where they tell. The first units of
    // text up to from are known to be shared with that key; same (when given) gets how many
    // units they are known to share.
    int compareToChild(QStringView text, const KeyRef &key, const ChunkedChildren &list,
        size_t position, quint32 offset, qsizetype from = 0, qsizetype *same = nullptr) const;
    // The order of a key (text: its whole text) against another node's key.
    int compareToNode(QStringView text, const KeyRef &key, const Node &other) const;
    // Gives the chunk at position the prefix its first and last keys share (texts are the
    // chunk's keys) and the words after it; false, with the search dropped, when there is no
    // memory for it.
    static bool fitChunk(ChunkedChildren &list, size_t position, const std::vector<QString> &texts);
    // Refits the chunk at position once its words share too many units to tell much.
    void refitChunk(ChunkedChildren &list, size_t position);
    static void noteFence(ChunkedChildren &list, size_t position);
    static QStringView prefixOf(const ChunkedChildren &list, size_t position);
    // Gives the chunk at position the prefix (not a view of the list's prefixes); false,
    // with the search dropped, when there is no memory for it.
    static bool setPrefix(ChunkedChildren &list, size_t position, QStringView prefix);
    static void prefetchChunk(const Chunk &chunk);

    TreeModel &tree;
};
