#include "resultpathindex.h"

#include "ctreecontrol.h"

#include <algorithm>

namespace {

const QChar Separator = QLatin1Char('\\');

// Calls step with each part of text between backslashes, in order (an empty text has one
// empty part); stops early when step returns false.
template <typename Step> void ForEachPart(QStringView text, Step step)
{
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
    nodes.push_back(Node());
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
    entries = {};
    entriesValid = true;
}

void ResultPathIndex::RemoveEntriesOfDeletedItems(const CTreeControl *tree)
{
    for (Key key = 0; key < Key(nodes.size()); ++key) {
        if (nodes[key].item != NoEntry && !tree->IsValidItem(TreeItem::fromId(nodes[key].item)))
            RemoveKey(key);
    }
}

const QHash<QString, TreeItem> &ResultPathIndex::Entries() const
{
    if (entriesValid)
        return entries;
    entries.clear();
    std::vector<Key> path;
    for (Key key = 0; key < Key(nodes.size()); ++key) {
        if (nodes[key].item == NoEntry)
            continue;
        path.clear();
        for (Key at = key; at != EmptyKey; at = nodes[at].parent)
            path.push_back(at);
        QString text;
        for (auto at = path.rbegin(); at != path.rend(); ++at) {
            if (at != path.rbegin())
                text += Separator;
            text += PieceOf(nodes[*at]);
        }
        entries.insert(text, TreeItem::fromId(nodes[key].item));
    }
    entriesValid = true;
    return entries;
}

ResultPathIndex::Key ResultPathIndex::Append(Key key, QStringView piece)
{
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
    if (key == EmptyKey && piece.isEmpty())
        return EmptyKey;
    std::optional<Key> found = key;
    ForEachPart(piece, [&](QStringView part) {
        found = Child(*found, part);
        return found.has_value();
    });
    return found;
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
    Invalidate();
}

quint32 ResultPathIndex::ChildHash(Key parent, QStringView piece)
{
    const size_t hash = qHash(piece, size_t(parent) * 0x9E3779B97F4A7C15ull);
    return quint32(hash ^ (hash >> 32));
}

QStringView ResultPathIndex::PieceOf(const Node &node) const
{
    if (node.pieceLength == 0)
        return QStringView();
    return QStringView(
        pieceWindows[node.pieceStart >> PieceBits] + (node.pieceStart & (PieceWindow - 1)),
        qsizetype(node.pieceLength));
}

size_t ResultPathIndex::SlotOf(Key parent, QStringView piece, quint32 hash) const
{
    const size_t mask = childSlots.size() - 1;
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
    if ((nodes.size() + 1) * 2 > childSlots.size())
        Grow();
    const quint32 hash = ChildHash(parent, piece);
    Key &at = childSlots[SlotOf(parent, piece, hash)];
    if (at == EmptyKey) {
        at = Key(nodes.size());
        nodes.push_back(Node { NoEntry, parent, StorePiece(piece), quint32(piece.size()), hash });
    }
    return at;
}

quint32 ResultPathIndex::StorePiece(QStringView piece)
{
    const size_t length = size_t(piece.size());
    if (length == 0)
        return pieceEnd;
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
