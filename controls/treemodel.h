#pragma once

#include "treeitem.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <utility>
#include <vector>

class SiblingKeySearch;

// The store behind CTreeControl: nodes kept compact so that a result tree of a million items
// stays cheap to build, to walk and to show.
//
// Nodes live in fixed blocks of slots (no reallocation as the tree grows, no doubling
// slack). Each node holds its text as a bare UTF-16 block, one pointer-sized value or an
// owned key text, its parent, its row and its children's slots. A node with up to FlatLimit
// children keeps them in one array and each child its own row, so that row lookups, parents
// and siblings are all O(1); inserting or removing in the middle renumbers the siblings after
// it. Beyond FlatLimit the children are kept in chunks of at most ChunkCapacity slots, each
// child holding its chunk's id: an insertion or removal anywhere moves one chunk's slots and
// updates the chunks' row sums in O(log chunks) (ChunkRows), and a row lookup searches those
// sums and then one chunk, so a list of millions of siblings (the values of one leaf of a long
// stream) grows at a cost that hardly depends on its length. While such a list has keyed
// children only, in key order, its chunks also keep what SiblingKeySearch needs to find where
// a new key goes from a few lines of memory (firstGreaterKeyRow); that unit keeps those parts
// up to date as the chunks change.
//
// Shown rows: an item is shown when all its ancestors are expanded, and the shown items are
// numbered in pre-order (row 0 is the first root). Each node counts the shown rows below it,
// and each chunk the rows of its children and theirs, so that the item of a row is found by
// skipping whole subtrees and chunks. Changes do not keep the counts up to date: they mark the
// node and its ancestors stale, stopping at the first one already stale or under a collapsed
// parent, so that building or expanding a tree top-down costs O(1) an item. The functions
// that answer in rows bring the stale counts up to date first, walking only what is stale.
class TreeModel
{
public:
    // A store of key texts that keyed items can name by a handle instead of holding a copy
    // of their key text (see setKeyHandle). It outlives every item that names one of its
    // handles, or is unset first.
    class KeySource
    {
    public:
        virtual ~KeySource() = default;
        virtual QString keyText(quint32 handle) const = 0;
        // Ordinal order of the texts of two handles: UTF-16 code units by value, a prefix
        // first (<0, 0, >0).
        virtual int compareKeys(quint32 a, quint32 b) const = 0;
    };

    TreeModel();
    ~TreeModel();
    TreeModel(const TreeModel &) = delete;
    TreeModel &operator=(const TreeModel &) = delete;

    // Handle API (CTreeControl documents the behaviour).
    TreeItem insertItem(
        TreeItem parent, TreeItem after, QStringView text, int image, int selectedImage);
    // The same at a row of parent's children (0 to childCount); null for a row outside.
    TreeItem insertItemAt(TreeItem parent, int row, QStringView text, int image, int selectedImage);
    bool deleteItem(TreeItem item);
    void deleteAllItems();
    // Moves items, each with its subtree, to be children of newParent (null: roots) from row
    // on, in their order (row counts newParent's children as they are). Items keep their
    // handles, texts, keys, data, images and expanded states. False, with nothing changed, for
    // an item that is invalid, named twice, already a child of newParent, newParent itself or
    // an ancestor of it, or for a row outside (false too when memory runs out, with the items
    // before the one it ran out at moved). Costs the depth of newParent once, then each item
    // its removal and insertion.
    bool moveItems(const std::vector<TreeItem> &items, TreeItem newParent, int row);
    // The items made from now on get generations after those of other, so that no handle of
    // an item of other names one of this store's (a store that takes another's place).
    void continueGenerations(const TreeModel &other) { nextGeneration = other.nextGeneration; }
    // Forgets the key source without a walk over the items, for a store that is only to be
    // freed (which never reads it): its source may go first.
    void forgetKeySource() { keySource = nullptr; }
    // Frees the items of up to count more slots, from the last one down, and the blocks that
    // empties: a store that is only to be freed, freed in parts (it holds no usable item after
    // the first call). True once nothing is left.
    bool releaseSome(quint32 count);

    bool isValid(TreeItem item) const;
    int count() const { return liveCount; }

    TreeItem parentItem(TreeItem item) const;
    TreeItem firstChild(TreeItem item) const;
    TreeItem lastChild(TreeItem item) const;
    TreeItem nextSibling(TreeItem item) const;
    TreeItem previousSibling(TreeItem item) const;
    int childCount(TreeItem item) const;
    TreeItem childAt(TreeItem parent, int row) const;
    int rowOf(TreeItem item) const; // -1 for an invalid handle
    bool childKeysOrdered(TreeItem parent) const;
    // The row of the first child of parent whose key is greater than key (childCount when
    // none), when parent's children are all keyed and in order and kept in chunks that can
    // tell most of it by themselves; -1 otherwise (walk or halve over the children's keys).
    int firstGreaterKeyRow(TreeItem parent, QStringView key) const;
    int firstGreaterKeyRow(TreeItem parent, quint32 handle) const;

    QStringView textView(TreeItem item) const;
    bool setText(TreeItem item, QStringView text);

    quintptr itemData(TreeItem item) const;
    bool setItemData(TreeItem item, quintptr value);
    bool hasKey(TreeItem item) const;
    QStringView keyView(TreeItem item) const;
    bool setKey(TreeItem item, QStringView key);
    // The item's key is the text of a handle of the key source.
    void setKeySource(const KeySource *source);
    const KeySource *getKeySource() const { return keySource; }
    bool setKeyHandle(TreeItem item, quint32 handle);
    // Another handle of the same key text, for an item that holds its key as a handle.
    bool replaceKeyHandle(TreeItem item, quint32 handle);
    // True (and the handle) when the item's key is held as a handle.
    bool keyHandle(TreeItem item, quint32 *handle) const;
    // The whole key text, whichever way it is held.
    QString keyText(TreeItem item) const;
    // Ordinal order of a key (a text, or a handle of the key source) against the item's key.
    int compareKey(QStringView key, TreeItem item) const;
    int compareKey(quint32 handle, TreeItem item) const;

    bool image(TreeItem item, int *image, int *selectedImage) const;
    bool setImage(TreeItem item, int image, int selectedImage);

    // Expanded state; an item may be expanded before it has children.
    bool isExpanded(TreeItem item) const;
    bool setExpanded(TreeItem item, bool expanded);

    // Shown rows (see above). An item is shown when every ancestor is expanded.
    int shownRowCount();
    // The item of a shown row and its depth (0 for a root), or null outside the rows.
    TreeItem itemAtRow(int row, int *depth = nullptr);
    // The row of a shown item; -1 for an item under a collapsed ancestor or an invalid handle.
    int rowOfItem(TreeItem item);
    // The shown item after (before) a shown item in pre-order, or null at the end (start).
    TreeItem nextShown(TreeItem item) const;
    TreeItem previousShown(TreeItem item) const;
    int depthOf(TreeItem item) const; // -1 for an invalid handle

    // Heap bytes held by the nodes beyond their texts and keys (the figure the benchmark
    // reports per item).
    size_t structureBytes() const;

private:
    // The search keeps its parts of the chunks (see Chunk and ChunkedChildren).
    friend class SiblingKeySearch;

    static constexpr quint32 FlatLimit = 256;
    static constexpr quint32 ChunkCapacity = 256;

    struct Chunk
    {
        quint32 id = 0;
        quint32 count = 0;
        quint32 shownRows = 0; // the children's rows and theirs, while !shownStale
        bool shownStale = true;
        // While the list is searchable: for each child an order word of its key's units after
        // the chunk's prefix (SiblingKeySearch), so that most steps of a search compare words
        // here instead of keys elsewhere.
        std::unique_ptr<quint64[]> words;
        quint32 items[ChunkCapacity]; // slots of the children
    };

    // The first row of each chunk of a chunked list, in a table of two levels: the chunks are
    // taken in groups of Group by position, each group holding its first row, each chunk its
    // first row less its group's. A child inserted or removed anywhere changes the rows of the
    // chunks after it in its group and the first rows of the groups after it (a few hundred
    // words in a row, where a table of first rows had all of the chunks' after it, a cost that
    // grew with the list); a row is a sum of two words. Every change of a chunk's child count
    // goes through addRows; splitting or erasing a chunk redoes the table from its group on in
    // one sequential pass, once per chunk's worth of inserts.
    class ChunkRows
    {
    public:
        // One chunk per count, in row order.
        void assign(const std::vector<quint32> &counts);
        size_t size() const { return offsets.size(); }
        // The rows of the chunks before position (its first child's row).
        quint32 firstRow(size_t position) const
        {
            return bases[position >> GroupShift] + offsets[position];
        }
        // The last chunk whose first row is at most row (the last chunk for the row after the
        // last child), and the row's place in it.
        std::pair<size_t, quint32> locate(quint32 row) const;
        // The chunk at position gained (or lost, delta < 0) children.
        void addRows(size_t position, qint64 delta);
        // The chunk at position keeps its first keep children; the rest become the chunk after
        // it. Needs room for one more chunk (reserve).
        void split(size_t position, quint32 keep);
        // Drops the chunk at position, which has no children.
        void erase(size_t position);
        void reserve(size_t chunks);
        size_t capacity() const { return offsets.capacity() + bases.capacity(); }

    private:
        static constexpr int GroupShift = 7;
        static constexpr size_t Group = size_t(1) << GroupShift;

        // Turns the chunks' first rows from the group of position on into whole rows, and
        // back after the chunks there changed.
        void toWholeRows(size_t position);
        void toGroupRows(size_t position);

        std::vector<quint32> offsets; // per chunk: its first row less its group's
        std::vector<quint32> bases; // per group: the first row of its first chunk
    };

    // The children of a node that has more than FlatLimit of them.
    struct ChunkedChildren
    {
        std::vector<std::unique_ptr<Chunk>> chunks; // in row order
        ChunkRows rows; // the row of each chunk's first child
        std::vector<quint32> positions; // chunk id -> its position in chunks
        std::vector<quint32> freeIds; // ids of chunks that were dropped
        // Every child keyed and the keys in ascending order, each chunk with its prefix and
        // words (see Chunk and Fence). Once lost (a keyless child, a key out of order), the list
        // stays unsearchable and is searched through its children's keys.
        bool searchable = false;
        // A child inserted whose key is not set yet (0: none); its word is not yet known.
        quint32 pendingSlot = 0;
        // While searchable, for each chunk in row order its prefix (the code units that every
        // key of the chunk begins with, kept in prefixes) and its first word: a search over
        // the chunks reads these and the prefixes, which lie together, and a chunk itself
        // only where its first key and the key agree as far as the words tell.
        struct Fence
        {
            quint32 prefixStart = 0; // in prefixes
            quint32 prefixLength = 0;
            quint64 firstWord = 0;
        };
        std::vector<Fence> fences;
        // The fences' prefixes. A prefix that shrinks keeps its place; any other change
        // appends the new one, and once the units left unused outgrow prefixLimit the live
        // ones are copied anew.
        std::vector<char16_t> prefixes;
        size_t prefixLimit = 0;
        // The place of the child last inserted or looked up by row, which is most often the
        // one asked for next (placeOf checks it before it searches the chunk).
        struct Place
        {
            quint32 slot = 0;
            quint32 position = 0;
            quint32 offset = 0;
        };
        mutable Place lastPlace;
    };

    struct Node
    {
        char16_t *text = nullptr; // textLength code units, not terminated; null when empty
        quintptr value = 0; // the item data, or the owned key block when isKeyed
        union {
            quint32 *children = nullptr; // childCapacity slots, when !isChunked
            ChunkedChildren *chunked; // when isChunked
        };
        quint32 textLength = 0;
        quint32 childCount = 0;
        quint32 childCapacity = 0;
        quint32 parent = 0; // slot of the parent (0: the root level); next free slot when free
        quint32 row = 0; // position among the parent's children, or the id of its chunk
        quint32 generation = 0;
        // Rows shown below the node: 0 when collapsed, else its children's and theirs. Valid
        // while !shownStale, or while an ancestor is collapsed.
        quint32 shownRows = 0;
        qint16 image = -1;
        qint16 selectedImage = -1;
        bool live : 1 = false;
        bool isKeyed : 1 = false;
        bool keyIsHandle : 1 = false; // value is a handle of the key source, not a key block
        // Set once a key may have broken the ascending order of the keyed children; cleared
        // only when the last child goes. Removing a key or a child never breaks the order.
        bool childKeysUnordered : 1 = false;
        bool isChunked : 1 = false;
        bool expanded : 1 = false;
        bool shownStale : 1 = false;
    };
    static_assert(sizeof(void *) != 8 || sizeof(Node) == 64, "a node fills one cache line");

    static constexpr int BlockShift = 12;
    static constexpr quint32 BlockSize = 1u << BlockShift;

    Node &node(quint32 slot) { return blocks[slot >> BlockShift][slot & (BlockSize - 1)]; }
    const Node &node(quint32 slot) const
    {
        return blocks[slot >> BlockShift][slot & (BlockSize - 1)];
    }
    const Node *liveNode(TreeItem item) const;
    Node *liveNode(TreeItem item);
    TreeItem handleOf(quint32 slot) const;

    static constexpr quint32 MaxSlots = 0x7FFFFFF0u;

    TreeItem insertAtRow(
        quint32 parentSlot, quint32 row, QStringView text, int image, int selectedImage);
    bool reserveSlot();
    bool reserveChild(Node &parent, quint32 row);
    bool makeChunked(Node &parent);
    // Splits before the child at offset at, or where it suits the words best (at 0).
    bool splitChunk(ChunkedChildren &list, size_t position, quint32 at = 0);
    static std::pair<size_t, quint32> locate(const ChunkedChildren &list, quint32 row);
    // The chunk and the place in it of a child of a chunked list.
    std::pair<size_t, quint32> placeOf(const ChunkedChildren &list, quint32 slot) const;
    quint32 childSlot(const Node &parent, quint32 row) const;
    quint32 rowOfSlot(quint32 slot) const;
    static void freeChildren(Node &n);
    quint32 allocateSlot();
    void releaseNode(quint32 slot);
    void releaseContents(Node &n);
    void insertChild(Node &parent, quint32 row, quint32 child);
    // Tells the sibling search and the key order of its new parent about a child that came
    // with its key (moveItems).
    void noteMovedKey(quint32 slot);
    void removeChild(Node &parent, quint32 row);
    void clearStorage();
    // A key being compared: a text, or a handle of the key source.
    struct KeyRef
    {
        QStringView text;
        quint32 handle = 0;
        bool isHandle = false;
    };
    int compareKeyRef(const KeyRef &key, const Node &other) const;
    // The whole text of a key, and of a node's key (empty for a keyless node).
    QString textOfKey(const KeyRef &key) const;
    QString keyTextOf(const Node &n) const;
    // Gives the node at slot a key (a key block it now owns, or a handle) in place of what
    // it held.
    void takeKey(quint32 slot, quintptr value, bool isHandle);
    Chunk &chunkOf(quint32 slot);
    void markShownStale(quint32 slot);
    void updateShownRows();
    quint32 shownRowsOf(const quint32 *items, quint32 count) const;
    quint32 shownRowsBefore(quint32 slot) const;

    std::vector<std::unique_ptr<Node[]>> blocks;
    quint32 usedSlots = 0; // slots handed out so far (slot 0 is the root level)
    quint32 freeSlots = 0; // head of the free list, 0 when empty
    quint32 nextGeneration = 1;
    int liveCount = 0;
    const KeySource *keySource = nullptr;
    std::unique_ptr<SiblingKeySearch> search;
};
