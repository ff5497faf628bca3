#include "resultpathindex.h"

#include "ctreecontrol.h"
#include "ordinalcompare.h"

#include <QtEndian>

#include <algorithm>
#include <utility>

namespace {

const QChar Separator = QLatin1Char('\\');

// Where the next backslash lies in text from start on, or the end of text. A plain loop: the
// pieces of a key are short, and a library search costs more to set up than this one.
qsizetype PartEnd(QStringView text, qsizetype start)
{
    return std::find(text.begin() + start, text.end(), Separator) - text.begin();
}

// A hash of a piece given in parts, the same however one text is split: the code units go in
// four to a word, so a piece that comes whole is read a word at a time.
class PieceHasher
{
public:
    explicit PieceHasher(quint64 seed)
        : state(seed)
    {
    }

    void Add(QStringView part)
    {
        const char16_t *at = part.utf16();
        const char16_t *const end = at + part.size();
        length += quint64(part.size());
        for (; filled != 0 && at != end; ++at)
            Push(*at);
        for (; end - at >= 4; at += 4)
            Mix(qFromLittleEndian<quint64>(at));
        for (; at != end; ++at)
            Push(*at);
    }

    quint32 Result()
    {
        Mix(pending);
        Mix(length);
        // The finaliser of MurmurHash3: the probe takes the low bits, so every bit must count.
        quint64 h = state;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return quint32(h);
    }

private:
    void Push(char16_t unit)
    {
        pending |= quint64(unit) << (16 * filled);
        if (++filled == 4) {
            Mix(pending);
            pending = 0;
            filled = 0;
        }
    }

    void Mix(quint64 word)
    {
        state = (state ^ word) * 0x9E3779B97F4A7C15ull;
        state ^= state >> 32;
    }

    quint64 state;
    quint64 pending = 0;
    int filled = 0;
    quint64 length = 0;
};

} // namespace

ResultPathIndex::ResultPathIndex(CTreeControl *tree)
    : QObject(tree)
{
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
    tree->DeleteAllItems();
    if (ResultPathIndex *index = Of(tree))
        index->RemoveAll();
}

TreeItem ResultPathIndex::EntryItem(const QString &key) const
{
    const std::optional<Key> found = FindKey(key);
    return found ? EntryItem(*found) : TreeItem();
}

bool ResultPathIndex::Contains(const QString &key) const
{
    const std::optional<Key> found = FindKey(key);
    return found && Contains(*found);
}

void ResultPathIndex::SetAt(const QString &key, TreeItem item)
{
    SetAt(Append(EmptyKey, key), item);
}

void ResultPathIndex::RemoveKey(const QString &key)
{
    if (const std::optional<Key> found = FindKey(key))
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
    std::vector<Slot>().swap(childSlots);
    recentSteps.fill(EmptyKey);
    entryCount = 0;
    removedSinceCompact = 0;
    entries = {};
    entriesValid = true;
}

std::unique_ptr<ResultPathIndex::Storage> ResultPathIndex::TakeStorage()
{
    auto taken = std::make_unique<Storage>();
    std::swap(taken->nodes, nodes);
    std::swap(taken->pieceBlocks, pieceBlocks);
    std::swap(taken->pieceWindows, pieceWindows);
    std::swap(taken->childSlots, childSlots);
    RemoveAll();
    return taken;
}

void ResultPathIndex::Compact(CTreeControl *tree)
{
    // Amortised: a compaction costs in proportion to the keys, and comes only after as many
    // removals as there are entries.
    constexpr qint64 Floor = 4096;
    if (removedSinceCompact < std::max<qint64>(Floor, entryCount))
        return;
    removedSinceCompact = 0;
#if !defined(NDEBUG) || defined(KESTRAVO_CHECKS)
    if (tree && !NodeKeysAreEntries(tree))
        qFatal("ResultPathIndex::Compact: a tree item holds a key that is not its entry");
#endif
    constexpr Key Unmoved = ~Key(0);
    ResultPathIndex fresh(nullptr);
    std::vector<Key> moved(nodes.size(), Unmoved);
    moved[EmptyKey] = EmptyKey;
    std::vector<Key> chain;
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
    for (Key key = 1; key < Key(nodes.size()); ++key) {
        if (nodes[key].item == NoEntry || !tree)
            continue;
        const TreeItem item = TreeItem::fromId(nodes[key].item);
        quint32 held = 0;
        if (tree->GetItemKeyHandle(item, &held) && held == key)
            tree->ReplaceItemKeyHandle(item, moved[key]);
    }
    std::swap(nodes, fresh.nodes);
    std::swap(pieceBlocks, fresh.pieceBlocks);
    std::swap(pieceWindows, fresh.pieceWindows);
    std::swap(pieceEnd, fresh.pieceEnd);
    std::swap(childSlots, fresh.childSlots);
    std::swap(recentSteps, fresh.recentSteps);
    std::swap(entryCount, fresh.entryCount);
    Invalidate();
}

bool ResultPathIndex::NodeKeysAreEntries(const CTreeControl *tree) const
{
    TreeItem item = tree->GetRootItem();
    while (item) {
        quint32 held = 0;
        if (tree->GetItemKeyHandle(item, &held)
            && (held >= nodes.size() || nodes[held].item != item.toId()))
            return false;
        if (const TreeItem child = tree->GetChildItem(item)) {
            item = child;
            continue;
        }
        while (!tree->GetNextSiblingItem(item) && tree->GetParentItem(item))
            item = tree->GetParentItem(item);
        item = tree->GetNextSiblingItem(item);
    }
    return true;
}

void ResultPathIndex::RemoveEntriesWhere(const std::function<bool(TreeItem)> &gone)
{
    for (Key key = 0; key < Key(nodes.size()); ++key) {
        if (nodes[key].item != NoEntry && gone(TreeItem::fromId(nodes[key].item)))
            RemoveKey(key);
    }
}

bool ResultPathIndex::EntriesAreLive(const CTreeControl *tree) const
{
    for (Key key = 0; key < Key(nodes.size()); ++key) {
        if (nodes[key].item != NoEntry && !tree->IsValidItem(TreeItem::fromId(nodes[key].item)))
            return false;
    }
    return true;
}

std::vector<ResultPathIndex::Key> ResultPathIndex::ChildKeys(Key key) const
{
    std::vector<Key> children;
    // A key is made after the key it extends, so its children all come later.
    for (Key at = key + 1; at < Key(nodes.size()); ++at) {
        if (nodes[at].parent == key)
            children.push_back(at);
    }
    return children;
}

const QHash<QString, TreeItem> &ResultPathIndex::Entries() const
{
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
    return MakeSteps(key, piece, false);
}

ResultPathIndex::Key ResultPathIndex::Cut(Key key) const
{
    if (key == EmptyKey || key >= nodes.size())
        return EmptyKey;
    return Canonical(nodes[key].parent);
}

std::optional<ResultPathIndex::Key> ResultPathIndex::FindKey(QStringView keyText) const
{
    return FindAppended(EmptyKey, keyText);
}

std::optional<ResultPathIndex::Key> ResultPathIndex::FindAppended(Key key, QStringView piece) const
{
    return FindSteps(key, piece, false);
}

ResultPathIndex::Key ResultPathIndex::Extend(Key key, QStringView suffix)
{
    return MakeSteps(key, suffix, true);
}

std::optional<ResultPathIndex::Key> ResultPathIndex::FindExtended(Key key, QStringView suffix) const
{
    return FindSteps(key, suffix, true);
}

ResultPathIndex::Key ResultPathIndex::MakeSteps(Key key, QStringView text, bool extend)
{
    return *StepThrough(key < nodes.size() ? key : EmptyKey, text, extend,
        [this](Key parent, QStringView head, QStringView tail) {
            return std::optional<Key>(MakeChild(parent, head, tail));
        });
}

std::optional<ResultPathIndex::Key> ResultPathIndex::FindSteps(
    Key key, QStringView text, bool extend) const
{
    return StepThrough(key, text, extend, [this](Key parent, QStringView head, QStringView tail) {
        return Child(parent, head, tail);
    });
}

template <typename Step>
std::optional<ResultPathIndex::Key> ResultPathIndex::StepThrough(
    Key key, QStringView text, bool extend, Step step) const
{
    if (key >= nodes.size())
        return std::nullopt;
    if (text.isEmpty() && (key == EmptyKey || extend))
        return key;
    // The first part of text is a piece below key, or, when it extends a key, the rest of
    // the key's own last piece (so it steps from the key's parent); every further part is a
    // piece of its own.
    Key parent = key;
    QStringView head;
    if (extend && key != EmptyKey) {
        parent = nodes[key].parent;
        head = PieceOf(nodes[key]);
    }
    for (qsizetype start = 0;;) {
        // The texts of one answer repeat their path from the root, so most steps lead to the
        // child last reached from the same parent. When the rest of text is that child's
        // piece, it holds no backslash, and neither a search of it nor a hash is needed.
        Key &recent = RecentStep(parent);
        if (IsChild(recent, parent, head, text.sliced(start)))
            return recent;
        const qsizetype end = PartEnd(text, start);
        const std::optional<Key> at = step(parent, head, text.sliced(start, end - start));
        if (!at)
            return at;
        recent = *at;
        if (end == text.size())
            return at;
        parent = *at;
        head = QStringView();
        start = end + 1;
    }
}

QString ResultPathIndex::Text(Key key) const
{
    if (key >= nodes.size() || key == EmptyKey)
        return QString();
    qsizetype length = -1;
    for (Key at = key; at != EmptyKey; at = nodes[at].parent)
        length += qsizetype(nodes[at].pieceLength) + 1;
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
    const qsizetype common = std::min(pieceA.size(), pieceB.size());
    if (const int order = OrdinalCompare(pieceA.first(common), pieceB.first(common)))
        return order < 0 ? -1 : 1;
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

TreeItem ResultPathIndex::EntryItem(Key key) const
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
    ++removedSinceCompact;
    Invalidate();
}

quint32 ResultPathIndex::ChildHash(Key parent, QStringView head, QStringView tail)
{
    PieceHasher hasher(quint64(parent) * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull);
    hasher.Add(head);
    hasher.Add(tail);
    return hasher.Result();
}

QStringView ResultPathIndex::PieceOf(const Node &node) const
{
    if (node.pieceLength == 0)
        return QStringView();
    return QStringView(
        pieceWindows[node.pieceStart >> PieceBits] + (node.pieceStart & (PieceWindow - 1)),
        qsizetype(node.pieceLength));
}

size_t ResultPathIndex::SlotOf(Key parent, QStringView head, QStringView tail, quint32 hash) const
{
    const size_t mask = childSlots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot &at = childSlots[slot];
        if (at.key == EmptyKey)
            return slot;
        if (at.hash == hash && IsChild(at.key, parent, head, tail))
            return slot;
    }
}

bool ResultPathIndex::IsChild(Key key, Key parent, QStringView head, QStringView tail) const
{
    // The empty key is nobody's child, though its parent and piece look like it.
    if (key == EmptyKey)
        return false;
    const Node &node = nodes[key];
    if (node.parent != parent || node.pieceLength != size_t(head.size() + tail.size()))
        return false;
    const char16_t *const piece = PieceOf(node).utf16();
    return (head.isEmpty() || std::equal(head.utf16(), head.utf16() + head.size(), piece))
        && std::equal(tail.utf16(), tail.utf16() + tail.size(), piece + head.size());
}

ResultPathIndex::Key &ResultPathIndex::RecentStep(Key parent) const
{
    return recentSteps[(parent * 0x9E3779B9u) >> (32 - RecentBits)];
}

std::optional<ResultPathIndex::Key> ResultPathIndex::Child(
    Key parent, QStringView head, QStringView tail) const
{
    if (childSlots.empty())
        return std::nullopt;
    const Key at = childSlots[SlotOf(parent, head, tail, ChildHash(parent, head, tail))].key;
    if (at == EmptyKey)
        return std::nullopt;
    return at;
}

ResultPathIndex::Key ResultPathIndex::MakeChild(Key parent, QStringView head, QStringView tail)
{
    if ((nodes.size() + 1) * 4 > childSlots.size() * 3)
        Grow();
    const quint32 hash = ChildHash(parent, head, tail);
    Slot &at = childSlots[SlotOf(parent, head, tail, hash)];
    if (at.key == EmptyKey) {
        at = Slot { Key(nodes.size()), hash };
        nodes.push_back(
            Node { NoEntry, parent, StorePiece(head, tail), quint32(head.size() + tail.size()) });
    }
    return at.key;
}

quint32 ResultPathIndex::StorePiece(QStringView head, QStringView tail)
{
    const size_t length = size_t(head.size() + tail.size());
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
    // head may lie in the store itself (the last piece of a key being extended): blocks never
    // move, so it stays where it is while the copy is made.
    const quint32 start = pieceEnd;
    char16_t *const out = pieceWindows[start >> PieceBits] + (start & (PieceWindow - 1));
    std::copy(tail.utf16(), tail.utf16() + tail.size(),
        std::copy(head.utf16(), head.utf16() + head.size(), out));
    pieceEnd += quint32(length);
    return start;
}

void ResultPathIndex::Grow()
{
    std::vector<Slot> grown(std::max<size_t>(64, childSlots.size() * 2));
    const size_t mask = grown.size() - 1;
    for (const Slot &at : childSlots) {
        if (at.key == EmptyKey)
            continue;
        size_t slot = at.hash & mask;
        while (grown[slot].key != EmptyKey)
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
