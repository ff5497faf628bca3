/*
 * Keeps the map from path keys to tree items as a trie of backslash-separated pieces. Each Node,
 * numbered by its position in nodes, holds its parent, its piece (kept in shared char16_t
 * windows), the hash of both and, when set, a tree item id. childSlots is an open-addressed table
 * that finds a node from its parent and piece, so a key's text is never stored whole; Text
 * rebuilds it by walking up the parents. Removing an entry only clears a node's item, and Compact
 * later rebuilds the trie from the live entries and renumbers the keys that tree items hold.
 * Entries builds a text-to-item hash lazily.
 */
#include "resultpathindex.h"

#include "ctreecontrol.h"

#include <algorithm>

namespace {

const QChar Separator = QLatin1Char('\\');

// Calls step with each part of text between backslashes, in order (an empty text has one
// empty part); stops early when step returns false.
template <typename Step> void ForEachPart(QStringView text, Step step)
{
    // For "\a\b" the parts are "", "a" and "b": a leading backslash gives an empty first part, and
    // a trailing one gives an empty last part.
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(Separator, start);
        if (!step(text.sliced(start, (end < 0 ? text.size() : end) - start)) || end < 0)
            return;
        start = end + 1;
    }
}

} // namespace

ResultPathIndex::ResultPathIndex(CTreeControl *tree)
    : QObject(tree)
{
    // Node 0 is the empty key. MakeChild never returns 0, so 0 also marks a free slot in
    // childSlots.
    nodes.push_back(Node());
    if (tree)
        tree->SetKeySource(this);
}

ResultPathIndex::~ResultPathIndex()
{
    // While the tree itself is being destroyed it is no longer a tree control here, and its
    // items have gone already.
    if (auto *tree = qobject_cast<CTreeControl *>(parent())) {
        if (tree->GetKeySource() == this)
            tree->SetKeySource(nullptr);
    }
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
    // Clears the items and then every index entry with its storage; a tree without an index is
    // only cleared.
    tree->DeleteAllItems();
    if (ResultPathIndex *index = Of(tree))
        index->RemoveAll();
}

TreeItem ResultPathIndex::Lookup(const QString &key) const
{
    const std::optional<Key> found = Find(key);
    return found ? Lookup(*found) : TreeItem();
}

bool ResultPathIndex::Contains(const QString &key) const
{
    const std::optional<Key> found = Find(key);
    return found && Contains(*found);
}

void ResultPathIndex::SetAt(const QString &key, TreeItem item)
{
    // Append makes the nodes of every part, so SetAt("\a\b") first creates any missing nodes for
    // "", "a" and "b".
    SetAt(Append(EmptyKey, key), item);
}

void ResultPathIndex::RemoveKey(const QString &key)
{
    if (const std::optional<Key> found = Find(key))
        RemoveKey(*found);
}

void ResultPathIndex::RemoveAll()
{
    // Swapped out rather than cleared, so that the memory of a large rendering goes too.
    nodes.clear();
    nodes.push_back(Node());
    std::vector<std::unique_ptr<char16_t[]>>().swap(pieceBlocks);
    std::vector<char16_t *>().swap(pieceWindows);
    pieceEnd = 0;
    std::vector<Key>().swap(childSlots);
    entryCount = 0;
    removedSinceCompact = 0;
    entries = {};
    entriesValid = true;
}

void ResultPathIndex::Compact(CTreeControl *tree)
{
    // Amortised: a compaction costs in proportion to the keys, and comes only after as many
    // removals as there are entries.
    constexpr qint64 Floor = 4096;
    // E.g. with 10000 entries a compaction waits for 10000 removals, and with 100 entries it still
    // waits for 4096.
    if (removedSinceCompact < std::max<qint64>(Floor, entryCount))
        return;
    removedSinceCompact = 0;
    // Unmoved marks old keys that have no node in fresh yet; the empty key maps to itself.
    constexpr Key Unmoved = ~Key(0);
    ResultPathIndex fresh(nullptr);
    std::vector<Key> moved(nodes.size(), Unmoved);
    moved[EmptyKey] = EmptyKey;
    std::vector<Key> chain;
    // For each live entry, this walks up to the nearest ancestor already copied and then copies
    // the missing chain top down. Nodes that neither hold an entry nor lead to one are not copied,
    // and the pieces are stored anew.
    for (Key key = 1; key < Key(nodes.size()); ++key) {
        if (nodes[key].item == NoEntry)
            continue;
        chain.clear();
        Key at = key;
        for (; moved[at] == Unmoved; at = nodes[at].parent)
            chain.push_back(at);
        Key made = moved[at];
        for (auto next = chain.rbegin(); next != chain.rend(); ++next) {
            made = fresh.MakeChild(made, PieceOf(nodes[*next]));
            moved[*next] = made;
        }
        fresh.nodes[made].item = nodes[key].item;
        ++fresh.entryCount;
    }
    // Items whose stored handle is this old key get the new one; an item holding another handle is
    // left as it is.
    for (Key key = 1; key < Key(nodes.size()); ++key) {
        if (nodes[key].item == NoEntry || !tree)
            continue;
        const TreeItem item = TreeItem::fromId(nodes[key].item);
        quint32 held = 0;
        if (tree->GetItemKeyHandle(item, &held) && held == key)
            tree->ReplaceItemKeyHandle(item, moved[key]);
    }
    // The old storage goes with fresh when this call ends, and key handles taken before it no
    // longer name the same texts.
    std::swap(nodes, fresh.nodes);
    std::swap(pieceBlocks, fresh.pieceBlocks);
    std::swap(pieceWindows, fresh.pieceWindows);
    std::swap(pieceEnd, fresh.pieceEnd);
    std::swap(childSlots, fresh.childSlots);
    std::swap(entryCount, fresh.entryCount);
    Invalidate();
}

void ResultPathIndex::RemoveEntriesOfDeletedItems(const CTreeControl *tree)
{
    // Key 0 is checked too, since the empty text can hold an entry.
    for (Key key = 0; key < Key(nodes.size()); ++key) {
        if (nodes[key].item != NoEntry && !tree->IsValidItem(TreeItem::fromId(nodes[key].item)))
            RemoveKey(key);
    }
}

const QHash<QString, TreeItem> &ResultPathIndex::Entries() const
{
    // Rebuilt only on the first call after SetAt, RemoveKey or Compact marked it stale.
    if (entriesValid)
        return entries;
    entries.clear();
    for (Key key = 0; key < Key(nodes.size()); ++key) {
        if (nodes[key].item != NoEntry)
            entries.insert(Text(key), TreeItem::fromId(nodes[key].item));
    }
    entriesValid = true;
    return entries;
}

ResultPathIndex::Key ResultPathIndex::Append(Key key, QStringView piece)
{
    // Only the empty text on the empty key stays empty; otherwise every part adds a level.
    // Append(EmptyKey, "\a") makes a child "" of the empty key and then "a" under it, and
    // Append(k, "") adds an empty piece below k.
    if (key == EmptyKey && piece.isEmpty())
        return EmptyKey;
    ForEachPart(piece, [&](QStringView part) {
        key = MakeChild(key, part);
        return true;
    });
    return key;
}

ResultPathIndex::Key ResultPathIndex::Cut(Key key) const
{
    // The parent key passed through Canonical: for "\a" the parent is the empty first piece, which
    // is returned as EmptyKey.
    if (key == EmptyKey || key >= nodes.size())
        return EmptyKey;
    return Canonical(nodes[key].parent);
}

std::optional<ResultPathIndex::Key> ResultPathIndex::Find(QStringView key) const
{
    return Find(EmptyKey, key);
}

std::optional<ResultPathIndex::Key> ResultPathIndex::Find(Key key, QStringView piece) const
{
    if (key >= nodes.size())
        return std::nullopt;
    // Unlike Append, this creates nothing and stops at the first part without a node, giving
    // nullopt.
    if (key == EmptyKey && piece.isEmpty())
        return EmptyKey;
    std::optional<Key> found = key;
    ForEachPart(piece, [&](QStringView part) {
        found = Child(*found, part);
        return found.has_value();
    });
    return found;
}

ResultPathIndex::Key ResultPathIndex::Extend(Key key, QStringView suffix)
{
    if (key >= nodes.size())
        key = EmptyKey;
    if (suffix.isEmpty())
        return key;
    if (key == EmptyKey)
        return Append(EmptyKey, suffix);
    // The suffix up to its first backslash lengthens the key's last piece; every further part
    // is a piece of its own.
    const qsizetype cut = suffix.indexOf(Separator);
    const QStringView first = suffix.first(cut < 0 ? suffix.size() : cut);
    Key at = key;
    if (!first.isEmpty()) {
        // A copy, because MakeChild may grow nodes and move the storage a reference would point
        // into. E.g. extending the key of "\a\b" by "c\d": "b" and "c" make the piece "bc" under
        // "\a", then "d" goes below it, giving "\a\bc\d".
        const Node node = nodes[key];
        at = MakeChild(node.parent, PieceOf(node).toString().append(first));
    }
    return cut < 0 ? at : Append(at, suffix.sliced(cut + 1));
}

std::optional<ResultPathIndex::Key> ResultPathIndex::FindExtended(Key key, QStringView suffix) const
{
    if (key >= nodes.size())
        return std::nullopt;
    if (suffix.isEmpty())
        return key;
    if (key == EmptyKey)
        return Find(EmptyKey, suffix);
    const qsizetype cut = suffix.indexOf(Separator);
    const QStringView first = suffix.first(cut < 0 ? suffix.size() : cut);
    std::optional<Key> at = key;
    if (!first.isEmpty()) {
        const Node &node = nodes[key];
        // The same steps as Extend, except that a missing node ends the search with nullopt.
        at = Child(node.parent, PieceOf(node).toString().append(first));
    }
    if (!at || cut < 0)
        return at;
    return Find(*at, suffix.sliced(cut + 1));
}

QString ResultPathIndex::Text(Key key) const
{
    if (key >= nodes.size() || key == EmptyKey)
        return QString();
    // n pieces need n-1 separators, hence the start at -1. For "\a\b" the pieces "", "a" and "b"
    // give -1 + 1 + 2 + 2 = 4, the length of "\a\b".
    qsizetype length = -1;
    for (Key at = key; at != EmptyKey; at = nodes[at].parent)
        length += qsizetype(nodes[at].pieceLength) + 1;
    // Filled with separators first, so the loop copies only the pieces, from the end backwards,
    // leaving one position before each piece that has a parent.
    QString text(length, Separator);
    QChar *end = text.data() + length;
    for (Key at = key; at != EmptyKey; at = nodes[at].parent) {
        const QStringView piece = PieceOf(nodes[at]);
        end -= piece.size();
        std::copy(piece.begin(), piece.end(), end);
        if (nodes[at].parent != EmptyKey)
            --end; // the separator before the piece
    }
    return text;
}

QStringView ResultPathIndex::LastPiece(Key key) const
{
    if (key >= nodes.size() || key == EmptyKey)
        return QStringView();
    return PieceOf(nodes[key]);
}

// Orders keys as their texts would compare, code unit by code unit, without building the texts;
// keys beyond nodes count as the empty key.
int ResultPathIndex::Compare(Key a, Key b) const
{
    if (a >= nodes.size())
        a = EmptyKey;
    if (b >= nodes.size())
        b = EmptyKey;
    if (a == b)
        return 0;
    // Siblings (the common case: the values of one leaf) differ in their last pieces only.
    if (a != EmptyKey && b != EmptyKey && nodes[a].parent == nodes[b].parent)
        return ComparePieces(a, b, false, false);
    auto depthOf = [&](Key key) {
        int depth = 0;
        for (; key != EmptyKey; key = nodes[key].parent)
            ++depth;
        return depth;
    };
    const int depthA = depthOf(a);
    const int depthB = depthOf(b);
    // One key an ancestor of the other: the shorter text is a prefix of the longer, and they
    // are equal only when the longer adds nothing (an empty first piece, the second handle of
    // the empty text).
    auto liftTo = [&](Key key, int from, int to) {
        for (; from > to; --from)
            key = nodes[key].parent;
        return key;
    };
    Key x = a;
    Key y = b;
    if (depthA > depthB) {
        const Key child = liftTo(a, depthA, depthB + 1);
        x = nodes[child].parent;
        if (x == b) {
            const bool adds = b != EmptyKey || nodes[child].pieceLength > 0 || depthA > depthB + 1;
            return adds ? 1 : 0;
        }
    } else if (depthB > depthA) {
        const Key child = liftTo(b, depthB, depthA + 1);
        y = nodes[child].parent;
        if (y == a) {
            const bool adds = a != EmptyKey || nodes[child].pieceLength > 0 || depthB > depthA + 1;
            return adds ? -1 : 0;
        }
    }
    // Once both are at one depth, they step up together until they are siblings; a side goes on
    // when it is no longer the key it started as.
    while (nodes[x].parent != nodes[y].parent) {
        x = nodes[x].parent;
        y = nodes[y].parent;
    }
    return ComparePieces(x, y, x != a, y != b);
}

int ResultPathIndex::ComparePieces(Key x, Key y, bool xGoesOn, bool yGoesOn) const
{
    // Same text before x and y: the order is that of their pieces, each followed by a
    // backslash when its key goes deeper, or by the end of its text.
    const QStringView pieceA = PieceOf(nodes[x]);
    const QStringView pieceB = PieceOf(nodes[y]);
    // E.g. with the pieces "ab" and "abc", if x's key goes deeper its text continues with '\'
    // (U+005C), which sorts before 'c', giving -1. If x's key ends there, the shorter text sorts
    // first, also giving -1.
    const qsizetype common = std::min(pieceA.size(), pieceB.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (pieceA[i] != pieceB[i])
            return pieceA[i].unicode() < pieceB[i].unicode() ? -1 : 1;
    }
    if (pieceA.size() == pieceB.size())
        return 0; // one parent and one piece make one key: not reached
    if (pieceA.size() < pieceB.size()) {
        if (!xGoesOn)
            return -1;
        return Separator.unicode() < pieceB[common].unicode() ? -1 : 1;
    }
    if (!yGoesOn)
        return 1;
    return pieceA[common].unicode() < Separator.unicode() ? -1 : 1;
}

TreeItem ResultPathIndex::Lookup(Key key) const
{
    if (key >= nodes.size() || nodes[key].item == NoEntry)
        return TreeItem();
    return TreeItem::fromId(nodes[key].item);
}

bool ResultPathIndex::Contains(Key key) const
{
    return key < nodes.size() && nodes[key].item != NoEntry;
}

void ResultPathIndex::SetAt(Key key, TreeItem item)
{
    if (key >= nodes.size())
        return;
    // entryCount grows only when the node had no item, so setting a key again just replaces its
    // item; keys beyond nodes are ignored.
    if (nodes[key].item == NoEntry)
        ++entryCount;
    nodes[key].item = item.toId();
    Invalidate();
}

void ResultPathIndex::RemoveKey(Key key)
{
    if (!Contains(key))
        return;
    nodes[key].item = NoEntry;
    --entryCount;
    // Counted toward Compact; the node itself stays, so its key still resolves.
    ++removedSinceCompact;
    Invalidate();
}

quint32 ResultPathIndex::ChildHash(Key parent, QStringView piece)
{
    // The parent seeds the hash, so the same piece under different parents hashes differently; the
    // result is folded into 32 bits by xoring its halves.
    const size_t hash = qHash(piece, size_t(parent) * 0x9E3779B97F4A7C15ull);
    return quint32(hash ^ (hash >> 32));
}

QStringView ResultPathIndex::PieceOf(const Node &node) const
{
    if (node.pieceLength == 0)
        return QStringView();
    // pieceStart holds the window number above PieceBits and the offset inside that window below
    // them; an empty piece is never read from storage.
    return QStringView(
        pieceWindows[node.pieceStart >> PieceBits] + (node.pieceStart & (PieceWindow - 1)),
        qsizetype(node.pieceLength));
}

size_t ResultPathIndex::SlotOf(Key parent, QStringView piece, quint32 hash) const
{
    const size_t mask = childSlots.size() - 1;
    // Linear probing stops at the first free slot or at the node with this parent and piece. The
    // table is kept at most half full, so a free slot is always reached.
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Key at = childSlots[slot];
        if (at == EmptyKey)
            return slot;
        const Node &node = nodes[at];
        if (node.hash == hash && node.parent == parent && PieceOf(node) == piece)
            return slot;
    }
}

std::optional<ResultPathIndex::Key> ResultPathIndex::Child(Key parent, QStringView piece) const
{
    if (childSlots.empty())
        return std::nullopt;
    const Key at = childSlots[SlotOf(parent, piece, ChildHash(parent, piece))];
    if (at == EmptyKey)
        return std::nullopt;
    return at;
}

ResultPathIndex::Key ResultPathIndex::MakeChild(Key parent, QStringView piece)
{
    // Grown before the probe, so the slot reference below stays valid; the table starts at 64 and
    // doubles, keeping its size a power of two for the mask.
    if ((nodes.size() + 1) * 2 > childSlots.size())
        Grow();
    const quint32 hash = ChildHash(parent, piece);
    Key &at = childSlots[SlotOf(parent, piece, hash)];
    // A new node takes the next position in nodes as its key; a parent and piece that already
    // exist return the key they have.
    if (at == EmptyKey) {
        at = Key(nodes.size());
        nodes.push_back(Node { NoEntry, parent, StorePiece(piece), quint32(piece.size()), hash });
    }
    return at;
}

quint32 ResultPathIndex::StorePiece(QStringView piece)
{
    const size_t length = size_t(piece.size());
    // An empty piece takes no storage; its start is never read, since PieceOf checks the length
    // first.
    if (length == 0)
        return pieceEnd;
    // A new block is taken when there is no current window or the piece would cross the current
    // window's end, and the rest of that window stays unused. A piece longer than one window gets
    // adjacent windows of one block so it stays contiguous: with windows of W units, a piece of W
    // + 1 needs 2.
    if (size_t(pieceEnd >> PieceBits) >= pieceWindows.size()
        || (pieceEnd & (PieceWindow - 1)) + length > PieceWindow) {
        const size_t windows = (length + PieceWindow - 1) / PieceWindow;
        char16_t *const block = new char16_t[windows * PieceWindow];
        pieceBlocks.emplace_back(block);
        pieceEnd = quint32(pieceWindows.size() << PieceBits);
        for (size_t window = 0; window < windows; ++window)
            pieceWindows.push_back(block + window * PieceWindow);
    }
    const quint32 start = pieceEnd;
    std::copy(piece.utf16(), piece.utf16() + length,
        pieceWindows[start >> PieceBits] + (start & (PieceWindow - 1)));
    pieceEnd += quint32(length);
    return start;
}

void ResultPathIndex::Grow()
{
    std::vector<Key> grown(std::max<size_t>(64, childSlots.size() * 2), EmptyKey);
    const size_t mask = grown.size() - 1;
    // Node 0 is never placed. Every other node is reinserted by its stored hash, and since all are
    // distinct no piece comparison is needed.
    for (Key at = 1; at < Key(nodes.size()); ++at) {
        size_t slot = nodes[at].hash & mask;
        while (grown[slot] != EmptyKey)
            slot = (slot + 1) & mask;
        grown[slot] = at;
    }
    childSlots.swap(grown);
}

ResultPathIndex::Key ResultPathIndex::Canonical(Key key) const
{
    // The empty first piece of a root key, "\" alone, has the same empty text as EmptyKey and is
    // reported as it.
    if (key != EmptyKey && nodes[key].parent == EmptyKey && nodes[key].pieceLength == 0)
        return EmptyKey;
    return key;
}

void ResultPathIndex::Invalidate()
{
    if (!entriesValid)
        return;
    entriesValid = false;
    entries = {};
}
