#pragma once

#include "treeitem.h"
#include "treemodel.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CTreeControl;

// The map of one result tree from a rendered node's path key to its item, through which a
// renderer finds a path it has already drawn. It lives as a child of its tree, so it is made
// and destroyed with it. Every entry names an item of that tree: whoever deletes items
// removes their entries (DeleteAllItems does both for the whole tree).
//
// Words, here and in the renderers:
// - a key text is a text, a path of pieces joined by backslashes, matched exactly, code unit
//   by code unit;
// - a piece is a text too: the part of a key text between two backslashes (or before the
//   first, or after the last), itself without a backslash;
// - a key (Key) is a handle: the index's name for one key text, which a renderer walks down
//   (Append, Extend) and up (Cut) one piece at a time, each step a single lookup;
// - an entry is a key set to an item (SetAt), and EntryItem gives that item;
// - a node key is the key a tree item holds (its item data: a key text, or a key of this
//   index); every node key of a node the Subscribe renderer drew is its entry's key.
// The lookups that make nothing are named Find...: FindKey (the key of a whole key text),
// FindAppended and FindExtended (the key Append and Extend would give); a key never made has
// no entry, and neither has any key that begins with it.
//
// The index holds each key as the key before its last backslash and the piece after it, so a
// key costs memory for its last piece only, however deep it lies. A key stays valid until
// RemoveAll or a Compact that does something, whether or not an entry is set at it; removing
// an entry keeps its key.
//
// The index is its tree's key source: a node can hold its node key as a key (four bytes) and
// the tree derives the key text and the order of two keys from the index.
class ResultPathIndex : public QObject, public TreeModel::KeySource
{
    Q_OBJECT
public:
    using Key = quint32;
    // The handle of the empty key text.
    static constexpr Key EmptyKey = 0;

    explicit ResultPathIndex(CTreeControl *tree);
    ~ResultPathIndex() override;

    // The index of a result tree; null for a tree that has none.
    static ResultPathIndex *Of(const CTreeControl *tree);
    // Deletes every item of the tree and empties its index at the same moment.
    static void DeleteAllItems(CTreeControl *tree);

    // Entries by key text. Key texts match exactly, code unit by code unit. EntryItem gives
    // the item of the entry, or null when the key text has none.
    TreeItem EntryItem(const QString &keyText) const;
    bool Contains(const QString &keyText) const;
    // Setting a key that is present replaces its item.
    void SetAt(const QString &keyText, TreeItem item);
    // An absent key is ignored.
    void RemoveKey(const QString &keyText);
    void RemoveAll();
    // What the index holds: plain data, which may be freed on another thread.
    struct Storage;
    // RemoveAll, with the keys and pieces moved out whole rather than freed (a few moves at
    // any size): for a tree whose items are taken too (CTreeControl::TakeAllItems).
    std::unique_ptr<Storage> TakeStorage();
    // A removed entry leaves its key behind (keys stay valid), to be reused when the same
    // key text comes back. Once the keys left behind since the last compaction outnumber the
    // entries (and a floor), this drops every key that no entry needs and gives each entry's
    // item, when it holds its node key as a key, the new key of the same text; otherwise it
    // does nothing. So a stream that keeps deleting nodes holds keys in proportion to what it
    // shows. Every other key a caller holds is void afterwards.
    //
    // Correct only while every live item of the tree that holds its node key as a key is that
    // key's entry (NodeKeysAreEntries): an item that held a key with no entry, or with another
    // item's entry, would keep a key that now names another text or none. So whoever gives an
    // item a key makes it that key's entry (a copy of a node holds its key as a text), and
    // whoever removes or replaces an entry deletes its item too. Builds with checks (no NDEBUG,
    // or KESTRAVO_CHECKS) stop here when it does not hold.
    void Compact(CTreeControl *tree);
    // Whether every live item of tree that holds its node key as a key is the entry of that
    // key.
    bool NodeKeysAreEntries(const CTreeControl *tree) const;
    // Keys made, entries or not.
    size_t KeyCount() const { return nodes.size(); }
    // Removes every entry whose item gone(item) tells.
    void RemoveEntriesWhere(const std::function<bool(TreeItem)> &gone);
    // Whether every entry names an item of the tree: one look at each entry, no key text made.
    bool EntriesAreLive(const CTreeControl *tree) const;
    int Count() const { return entryCount; }
    // Every entry by its key text; made when asked for (for inspection, not for rendering).
    const QHash<QString, TreeItem> &Entries() const;

    // Keys. Append gives the key of the key's text + "\" + piece (the piece alone after the
    // empty key), making it when needed; Cut the key of the text before the key's last
    // backslash (the empty key when it has none), so Cut(Append(k, p)) is k for a piece
    // without a backslash.
    Key Append(Key key, QStringView piece);
    Key Cut(Key key) const;
    // The keys of key's text, a backslash and one piece without a backslash (what
    // FindAppended(key, piece) finds), by a walk over the keys made after key: the cost is
    // KeysMadeAfter(key), whatever the size of the index.
    std::vector<Key> ChildKeys(Key key) const;
    size_t KeysMadeAfter(Key key) const { return key < nodes.size() ? nodes.size() - 1 - key : 0; }
    // The key of a whole key text, or the key Append(key, piece) would give, when that key
    // has ever been made; they make nothing.
    std::optional<Key> FindKey(QStringView keyText) const;
    std::optional<Key> FindAppended(Key key, QStringView piece) const;
    // The key of the key's text + suffix, where the suffix may hold backslashes or none (so
    // Extend(k, "\\" + p) is k's text, a backslash and p, even after the empty key), made
    // when needed; FindExtended makes nothing.
    Key Extend(Key key, QStringView suffix);
    std::optional<Key> FindExtended(Key key, QStringView suffix) const;
    // The item of the entry at a key, or null when it has none.
    TreeItem EntryItem(Key key) const;
    bool Contains(Key key) const;
    void SetAt(Key key, TreeItem item);
    void RemoveKey(Key key);
    // The key's whole text, and its text after the last backslash (all of it when it has
    // none).
    QString Text(Key key) const;
    QStringView LastPiece(Key key) const;
    // Ordinal order of the texts of two keys (UTF-16 code units by value, a prefix first),
    // found from the pieces after their common part, without making either text.
    int Compare(Key a, Key b) const;

    // TreeModel::KeySource
    QString keyText(quint32 handle) const override { return Text(handle); }
    int compareKeys(quint32 a, quint32 b) const override { return Compare(a, b); }

private:
    // No item has this id: its slot is that of the insert position TreeItem::First().
    static constexpr quint64 NoEntry = ~quint64(0);

    // One key: the key before its last backslash, its last piece (a run of the piece store),
    // and the id of its entry's item (NoEntry when none is set).
    struct Node
    {
        quint64 item = NoEntry;
        Key parent = EmptyKey;
        quint32 pieceStart = 0;
        quint32 pieceLength = 0;
    };

    // The order of two keys below one parent, from their pieces; a key that goes on has
    // more pieces after this one.
    int ComparePieces(Key x, Key y, bool xGoesOn, bool yGoesOn) const;
    // The hash of a child of parent whose piece is head followed by tail.
    static quint32 ChildHash(Key parent, QStringView head, QStringView tail = {});
    QStringView PieceOf(const Node &node) const;
    // The slot of childSlots that holds the child of parent whose piece is head followed by
    // tail, or the empty slot where it would go. A piece comes in two parts when a key's last
    // piece is lengthened (Extend), so that no lookup puts a text together first.
    size_t SlotOf(Key parent, QStringView head, QStringView tail, quint32 hash) const;
    std::optional<Key> Child(Key parent, QStringView head, QStringView tail = {}) const;
    Key MakeChild(Key parent, QStringView head, QStringView tail = {});
    // Whether key is the child of parent whose piece is head followed by tail.
    bool IsChild(Key key, Key parent, QStringView head, QStringView tail) const;
    Key &RecentStep(Key parent) const;
    // Append and FindAppended (extend false), Extend and FindExtended (extend true):
    // StepThrough steps from key through the pieces of text, each step a child made
    // (MakeSteps) or only found (FindSteps).
    Key MakeSteps(Key key, QStringView text, bool extend);
    std::optional<Key> FindSteps(Key key, QStringView text, bool extend) const;
    template <typename Step>
    std::optional<Key> StepThrough(Key key, QStringView text, bool extend, Step step) const;
    void Grow();
    // The second handle of the empty text (the first piece of a text that begins with a
    // backslash) is the empty key itself.
    Key Canonical(Key key) const;
    // Drops the entries made for Entries(), whose keys are whole texts.
    void Invalidate();

    // An array in blocks that never move: growing it neither copies what it holds nor
    // touches that memory again.
    template <typename T, int Bits> class BlockArray
    {
    public:
        size_t size() const { return count; }
        T &operator[](size_t i) { return blocks[i >> Bits][i & Mask]; }
        const T &operator[](size_t i) const { return blocks[i >> Bits][i & Mask]; }
        void push_back(const T &value)
        {
            if ((count & Mask) == 0)
                blocks.emplace_back(new T[Mask + 1]);
            (*this)[count++] = value;
        }
        void clear()
        {
            std::vector<std::unique_ptr<T[]>>().swap(blocks);
            count = 0;
        }

    private:
        static constexpr size_t Mask = (size_t(1) << Bits) - 1;
        std::vector<std::unique_ptr<T[]>> blocks;
        size_t count = 0;
    };

    // Copies a piece (head followed by tail) to the piece store; returns where it starts.
    quint32 StorePiece(QStringView head, QStringView tail);

    BlockArray<Node, 12> nodes;
    // The pieces of all keys, one after another, in windows of PieceWindow characters; a
    // piece never crosses from one block into another (a long piece gets a block of several
    // windows to itself). A piece starts at pieceWindows[start >> PieceBits] + the rest.
    static constexpr int PieceBits = 15;
    static constexpr quint32 PieceWindow = quint32(1) << PieceBits;
    std::vector<std::unique_ptr<char16_t[]>> pieceBlocks;
    std::vector<char16_t *> pieceWindows;
    quint32 pieceEnd = 0;
    // Open addressing over the children: each slot holds a node (0, the empty key, which is
    // nobody's child, marks a free slot) and its hash, so that a probe passes the slots of
    // other keys without reading their nodes (in a large index each of those reads would miss
    // the cache); a power of two in size, at most three quarters full.
    struct Slot
    {
        Key key = EmptyKey;
        quint32 hash = 0;
    };
    std::vector<Slot> childSlots;
    // The child last reached from a parent, by a hash of the parent (StepThrough).
    static constexpr int RecentBits = 6;
    mutable std::array<Key, size_t(1) << RecentBits> recentSteps {};
    int entryCount = 0;
    qint64 removedSinceCompact = 0;

    mutable QHash<QString, TreeItem> entries;
    mutable bool entriesValid = true;

public:
    struct Storage
    {
        BlockArray<Node, 12> nodes;
        std::vector<std::unique_ptr<char16_t[]>> pieceBlocks;
        std::vector<char16_t *> pieceWindows;
        std::vector<Slot> childSlots;
    };
};
