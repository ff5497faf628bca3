#pragma once

#include "treeitem.h"

#include <QAbstractItemModel>
#include <QString>
#include <QStringView>

#include <memory>
#include <utility>
#include <vector>

// The item model behind CTreeControl: one column, nodes kept compact so that a result tree
// of a million items stays cheap to build and to walk.
//
// Nodes live in fixed blocks of slots (no reallocation as the tree grows, no doubling
// slack). Each node holds its text as a bare UTF-16 block, one pointer-sized value or an
// owned key text, its parent, its row and its children's slots. A node with up to FlatLimit
// children keeps them in one array and each child its own row, so that row lookups, parents
// and siblings are all O(1); inserting or removing in the middle renumbers the siblings after
// it. Beyond FlatLimit the children are kept in chunks of at most ChunkCapacity slots, each
// child holding its chunk's id: an insertion or removal anywhere moves one chunk's slots and
// shifts the first rows of the chunks after it, and a row lookup searches one chunk, so a
// list of a hundred thousand siblings (the values of one leaf of a long stream) grows at a
// cost that hardly depends on its length. While such a list has keyed children only, in key
// order, each chunk also keeps the prefix its keys share and a short order word of each key
// after it, so that finding where a new key goes reads a few lines of the chunks instead of
// the nodes and key texts of the children it passes (firstGreaterKeyRow).
//
// Quiet building: filling an empty tree (a new one, or one just emptied with deleteAllItems)
// runs inside one model reset that ends when the event loop next runs, or earlier when
// settle() is called, instead of announcing every row to the view. A renderer that rebuilds a
// tree of a million items thus pays nothing for the view until it is done. Everything that
// hands model indexes to the view (the control's expand, select, scroll, hit test, rectangle
// and index functions) settles first.
//
// The model never changes an item's text on its own: a label edit committed by the view is
// handed on through labelEdited and the owner decides.
class TreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Roles beyond Qt's own, read by the control's delegate.
    enum Role {
        ImageRole = Qt::UserRole + 1, // int, -1 for none
        SelectedImageRole, // int, -1 for none
        ItemDataRole, // quintptr (0 when the item holds a key)
    };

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

    explicit TreeModel(QObject *parent = nullptr);
    ~TreeModel() override;

    // Handle API (CTreeControl documents the behaviour).
    TreeItem insertItem(
        TreeItem parent, TreeItem after, QStringView text, int image, int selectedImage);
    bool deleteItem(TreeItem item);
    void deleteAllItems();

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

    // Ends a quiet build now (see above); nothing happens outside one.
    void settle();
    bool isBuildingQuietly() const { return quiet; }

    void setEditable(bool on);
    bool isEditable() const { return editable; }

    QModelIndex indexOf(TreeItem item) const;
    TreeItem itemOf(const QModelIndex &index) const;

    // Heap bytes held by the nodes beyond their texts and keys (the figure the benchmark
    // reports per item).
    size_t structureBytes() const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // A label edit was committed in the view with this text; the item is unchanged.
    void labelEdited(TreeItem item, const QString &text);

private:
    static constexpr quint32 FlatLimit = 256;
    static constexpr quint32 ChunkCapacity = 256;

    struct Chunk
    {
        quint32 id = 0;
        quint32 count = 0;
        // While the list is searchable: the code units that every key of the chunk begins
        // with, and for each child an order word of its key's units after them (orderWord),
        // so that most steps of a search compare words here instead of keys elsewhere.
        QString prefix;
        std::unique_ptr<quint32[]> words;
        quint32 items[ChunkCapacity]; // slots of the children
    };

    // The children of a node that has more than FlatLimit of them.
    struct ChunkedChildren
    {
        std::vector<std::unique_ptr<Chunk>> chunks; // in row order
        std::vector<quint32> firstRows; // the row of each chunk's first child
        std::vector<quint32> positions; // chunk id -> its position in chunks
        std::vector<quint32> freeIds; // ids of chunks that were dropped
        // Every child keyed and the keys in ascending order, each chunk with its prefix and
        // words (see Chunk). Once lost (a keyless child, a key out of order), the list stays
        // unsearchable and is searched through its children's keys.
        bool searchable = false;
        // A child inserted whose key is not set yet (0: none); its word is not yet known.
        quint32 pendingSlot = 0;
        // While searchable, for each chunk in row order the length of its prefix and its
        // first word: a search over the chunks reads these, and a chunk itself only where
        // the key is not yet known to begin with the chunk's prefix.
        struct Fence
        {
            quint32 prefixLength = 0;
            quint32 firstWord = 0;
        };
        std::vector<Fence> fences;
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
        qint16 image = -1;
        qint16 selectedImage = -1;
        bool live = false;
        bool isKeyed = false;
        bool keyIsHandle = false; // value is a handle of the key source, not a key block
        // Set once a key may have broken the ascending order of the keyed children; cleared
        // only when the last child goes. Removing a key or a child never breaks the order.
        bool childKeysUnordered = false;
        bool isChunked = false;
    };

    static constexpr int BlockShift = 12;
    static constexpr quint32 BlockSize = 1u << BlockShift;

    Node &node(quint32 slot) { return blocks[slot >> BlockShift][slot & (BlockSize - 1)]; }
    const Node &node(quint32 slot) const
    {
        return blocks[slot >> BlockShift][slot & (BlockSize - 1)];
    }
    const Node *liveNode(TreeItem item) const;
    Node *liveNode(TreeItem item);
    const Node *nodeOfIndex(const QModelIndex &index) const;
    TreeItem handleOf(quint32 slot) const;
    QModelIndex indexOfSlot(quint32 slot) const;

    static constexpr quint32 MaxSlots = 0x7FFFFFF0u;

    bool reserveSlot();
    bool reserveChild(Node &parent, quint32 row);
    bool makeChunked(Node &parent);
    // Splits before the child at offset at, or where it suits the words best (at 0).
    bool splitChunk(ChunkedChildren &list, size_t position, quint32 at = 0);
    static quint32 earlyParting(const ChunkedChildren &list, const Chunk &chunk);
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
    // Order of a key (text is its whole text) against the key of the child at offset of a
    // chunk of a searchable list, from the chunk's prefix and words where they tell.
    // The first units of text up to from are known to be shared with that key; same (when
    // given) gets how many units they are known to share.
    int compareKeyToChunkChild(QStringView text, const KeyRef &key, const Chunk &chunk,
        quint32 offset, qsizetype from = 0, qsizetype *same = nullptr) const;
    int searchGreaterKeyRow(TreeItem parent, const KeyRef &key) const;
    // The order of a key (text: its whole text) against another node's key.
    int compareSearchKey(QStringView text, const KeyRef &key, const Node &other) const;
    // Makes a chunked list searchable when every child has a key and the keys ascend.
    void makeSearchable(Node &parent);
    static void dropSearch(ChunkedChildren &list);
    static void noteFence(ChunkedChildren &list, size_t position);
    // Gives a chunk of a searchable list the longest prefix its first and last words show
    // in common, and words after it (after a split, which narrows what a chunk spans).
    void refitChunk(Chunk &chunk);
    // Called after the child at slot took the key whose whole text is text.
    void noteSearchKey(quint32 slot, QStringView text);
    // The whole text of a key that is about to be set on the child at slot when its list is
    // searchable (the words need it), else a null text.
    QString searchKeyText(quint32 slot, const KeyRef &key) const;
    void noteKeyChange(quint32 slot, const KeyRef &key, QStringView text = {});
    // Gives the node at slot a key (a key block it now owns, or a handle) in place of what
    // it held.
    void takeKey(quint32 slot, quintptr value, bool isHandle);
    void beginQuietBuild();

    std::vector<std::unique_ptr<Node[]>> blocks;
    quint32 usedSlots = 0; // slots handed out so far (slot 0 is the root level)
    quint32 freeSlots = 0; // head of the free list, 0 when empty
    quint32 nextGeneration = 1;
    int liveCount = 0;
    bool editable = false;
    bool quiet = false;
    const KeySource *keySource = nullptr;
};
