#include "treemodel.h"

#include "commonprefix.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace {

// A key text block: its length, then the code units.
struct KeyBlock
{
    quint32 length;
    char16_t units[1];
};

quint32 clampedLength(QStringView text)
{
    return quint32(std::min<qsizetype>(text.size(), INT_MAX));
}

char16_t *copyUnits(QStringView text, quint32 length)
{
    if (length == 0)
        return nullptr;
    auto *units = static_cast<char16_t *>(std::malloc(size_t(length) * sizeof(char16_t)));
    if (units)
        std::memcpy(units, text.utf16(), size_t(length) * sizeof(char16_t));
    return units;
}

KeyBlock *makeKey(QStringView key)
{
    const quint32 length = clampedLength(key);
    auto *block = static_cast<KeyBlock *>(
        std::malloc(offsetof(KeyBlock, units) + size_t(length) * sizeof(char16_t)));
    if (!block)
        return nullptr;
    block->length = length;
    if (length)
        std::memcpy(block->units, key.utf16(), size_t(length) * sizeof(char16_t));
    return block;
}

int compareKeys(QStringView a, QStringView b)
{
    const std::u16string_view left(reinterpret_cast<const char16_t *>(a.utf16()), size_t(a.size()));
    const std::u16string_view right(
        reinterpret_cast<const char16_t *>(b.utf16()), size_t(b.size()));
    return left.compare(right);
}

QStringView keyOf(quintptr value)
{
    const auto *block = reinterpret_cast<const KeyBlock *>(value);
    return QStringView(block->units, qsizetype(block->length));
}

// How many keyless siblings a key change looks past for its keyed neighbours before it gives
// up and counts the order as broken (which is always safe, only slower to search).
constexpr quint32 NeighbourReach = 32;

qint16 clampedImage(int image)
{
    return qint16(std::clamp(image, -1, int(SHRT_MAX)));
}

// Order words: a few code units of a key from an offset, one byte each, so that two words
// of keys that agree before that offset compare as the keys do wherever the words differ. A
// byte is 0 past the end of the key (a prefix sorts first), the unit + 1 for a unit below
// 254, and 255 for any other unit, after which the word tells nothing more (zeros). Equal
// words tell nothing: the keys decide.
using Word = quint64;
constexpr int WordUnits = int(sizeof(Word));

quint32 wordByte(char16_t unit)
{
    return unit < 254 ? quint32(unit) + 1 : 255;
}

Word orderWord(QStringView text, qsizetype from)
{
    Word word = 0;
    int filled = 0;
    for (qsizetype i = from; filled < WordUnits && i < text.size(); ++i) {
        const Word byte = wordByte(text[i].unicode());
        word = word << 8 | byte;
        ++filled;
        if (byte == 255)
            break;
    }
    return filled ? word << (8 * (WordUnits - filled)) : 0;
}

// The word of a key whose units from the word's offset are lead and then those of word.
Word leadWord(QStringView lead, Word word)
{
    Word result = 0;
    int filled = 0;
    for (const QChar unit : lead) {
        if (filled == WordUnits)
            return result;
        const Word byte = wordByte(unit.unicode());
        result = result << 8 | byte;
        ++filled;
        if (byte == 255)
            return result << (8 * (WordUnits - filled));
    }
    if (filled == 0 || filled == WordUnits)
        return filled ? result : word;
    return result << (8 * (WordUnits - filled)) | word >> (8 * filled);
}

// How many leading units two words show in common (units known to be equal).
int commonWordUnits(Word a, Word b)
{
    int units = 0;
    for (; units < WordUnits; ++units) {
        const int shift = 8 * (WordUnits - 1 - units);
        const quint32 byte = (a >> shift) & 0xFF;
        if (byte != ((b >> shift) & 0xFF) || byte == 0 || byte == 255)
            break;
    }
    return units;
}

} // namespace

TreeModel::TreeModel()
{
    clearStorage();
}

TreeModel::~TreeModel()
{
    for (quint32 slot = 0; slot < usedSlots; ++slot)
        releaseContents(node(slot));
}

void TreeModel::clearStorage()
{
    blocks.clear();
    blocks.push_back(std::make_unique<Node[]>(BlockSize));
    usedSlots = 1;
    freeSlots = 0;
    liveCount = 0;
    Node &root = node(0);
    root.live = true;
    root.expanded = true; // the root level is always shown
}

const TreeModel::Node *TreeModel::liveNode(TreeItem item) const
{
    if (item.slot == 0 || item.slot >= usedSlots)
        return nullptr;
    const Node &n = node(item.slot);
    return n.live && n.generation == item.generation ? &n : nullptr;
}

TreeModel::Node *TreeModel::liveNode(TreeItem item)
{
    return const_cast<Node *>(std::as_const(*this).liveNode(item));
}

TreeItem TreeModel::handleOf(quint32 slot) const
{
    return slot == 0 ? TreeItem() : TreeItem(slot, node(slot).generation);
}

// The chunk that holds row (the last chunk for the row after the last child) and the row's
// place in it.
std::pair<size_t, quint32> TreeModel::locate(const ChunkedChildren &list, quint32 row)
{
    const auto after = std::upper_bound(list.firstRows.begin(), list.firstRows.end(), row);
    const size_t position = size_t(after - list.firstRows.begin()) - 1;
    return { position, row - list.firstRows[position] };
}

quint32 TreeModel::childSlot(const Node &parent, quint32 row) const
{
    if (!parent.isChunked)
        return parent.children[row];
    const ChunkedChildren &list = *parent.chunked;
    const auto [position, offset] = locate(list, row);
    const quint32 slot = list.chunks[position]->items[offset];
    list.lastPlace = { slot, quint32(position), offset };
    return slot;
}

std::pair<size_t, quint32> TreeModel::placeOf(const ChunkedChildren &list, quint32 slot) const
{
    const ChunkedChildren::Place last = list.lastPlace;
    if (last.slot == slot && last.position < list.chunks.size()) {
        const Chunk &chunk = *list.chunks[last.position];
        if (last.offset < chunk.count && chunk.items[last.offset] == slot)
            return { last.position, last.offset };
    }
    const size_t position = list.positions[node(slot).row];
    const Chunk &chunk = *list.chunks[position];
    const quint32 offset
        = quint32(std::find(chunk.items, chunk.items + chunk.count, slot) - chunk.items);
    list.lastPlace = { slot, quint32(position), offset };
    return { position, offset };
}

quint32 TreeModel::rowOfSlot(quint32 slot) const
{
    const Node &n = node(slot);
    const Node &p = node(n.parent);
    if (!p.isChunked)
        return n.row;
    const auto [position, offset] = placeOf(*p.chunked, slot);
    return p.chunked->firstRows[position] + offset;
}

void TreeModel::freeChildren(Node &n)
{
    if (n.isChunked)
        delete n.chunked;
    else
        std::free(n.children);
    n.children = nullptr;
    n.isChunked = false;
    n.childCount = n.childCapacity = 0;
}

void TreeModel::setKeySource(const KeySource *source)
{
    if (source == keySource)
        return;
    keySource = source;
    // The words were made from the texts of the other source.
    for (quint32 slot = 0; slot < usedSlots; ++slot) {
        Node &n = node(slot);
        if (n.live && n.isChunked)
            dropSearch(*n.chunked);
    }
}

bool TreeModel::isValid(TreeItem item) const
{
    return liveNode(item) != nullptr;
}

bool TreeModel::reserveSlot()
{
    if (freeSlots || (usedSlots >> BlockShift) < blocks.size())
        return true;
    if (usedSlots >= MaxSlots)
        return false;
    std::unique_ptr<Node[]> block(new (std::nothrow) Node[BlockSize]);
    if (!block)
        return false;
    blocks.push_back(std::move(block));
    return true;
}

quint32 TreeModel::allocateSlot()
{
    quint32 slot;
    if (freeSlots) {
        slot = freeSlots;
        freeSlots = node(slot).parent;
    } else {
        slot = usedSlots++;
    }
    Node &n = node(slot);
    n = Node();
    n.live = true;
    n.generation = nextGeneration++;
    if (nextGeneration == 0)
        nextGeneration = 1;
    ++liveCount;
    return slot;
}

void TreeModel::releaseContents(Node &n)
{
    std::free(n.text);
    if (n.isKeyed && !n.keyIsHandle)
        std::free(reinterpret_cast<void *>(n.value));
    freeChildren(n);
    n.text = nullptr;
    n.value = 0;
    n.isKeyed = false;
    n.keyIsHandle = false;
    n.textLength = 0;
}

// Frees a detached subtree. Iterative: a result tree may be deeper than the stack allows.
void TreeModel::releaseNode(quint32 top)
{
    std::vector<quint32> pending { top };
    while (!pending.empty()) {
        const quint32 slot = pending.back();
        pending.pop_back();
        Node &n = node(slot);
        if (n.isChunked) {
            for (const auto &chunk : n.chunked->chunks)
                pending.insert(pending.end(), chunk->items, chunk->items + chunk->count);
        } else {
            pending.insert(pending.end(), n.children, n.children + n.childCount);
        }
        releaseContents(n);
        n.live = false;
        n.parent = freeSlots;
        freeSlots = slot;
        --liveCount;
    }
}

// Makes room for one more child at row without changing the order of the children: grows
// the array, turns it into chunks, or splits the full chunk that row falls into.
bool TreeModel::reserveChild(Node &parent, quint32 row)
{
    if (!parent.isChunked) {
        if (parent.childCount < parent.childCapacity)
            return true;
        if (parent.childCount >= FlatLimit)
            return makeChunked(parent) && reserveChild(parent, row);
        const quint32 capacity = parent.childCapacity ? parent.childCapacity * 2 : 1;
        auto *grown = static_cast<quint32 *>(
            std::realloc(parent.children, size_t(capacity) * sizeof(quint32)));
        if (!grown)
            return false;
        parent.children = grown;
        parent.childCapacity = capacity;
        return true;
    }
    ChunkedChildren &list = *parent.chunked;
    size_t position = locate(list, row).first;
    if (const quint32 keep = earlyParting(list, *list.chunks[position])) {
        // A failure only leaves the chunk as it is.
        splitChunk(list, position, keep);
        position = locate(list, row).first;
    }
    return list.chunks[position]->count < ChunkCapacity || splitChunk(list, position);
}

// Where a half-full chunk of a searchable list holds the values of two leaves (its words
// alike on each side of one place, and unlike across it), it parts there before it is full:
// otherwise its words, after the short prefix the two share, tell the values of one leaf
// apart nowhere, and it might never fill up to be split. 0: no such place.
quint32 TreeModel::earlyParting(const ChunkedChildren &list, const Chunk &chunk)
{
    if (!list.searchable || list.pendingSlot || chunk.count < ChunkCapacity / 2)
        return 0;
    constexpr int Alike = 3;
    constexpr int LeadShift = 8 * (WordUnits - 1);
    const Word firstWord = chunk.words[0];
    const Word lastWord = chunk.words[chunk.count - 1];
    if ((firstWord >> LeadShift) == (lastWord >> LeadShift))
        return 0;
    // The words ascend with the keys, so the first place in the middle half where their
    // first units part is found by halving.
    const quint32 begin = chunk.count / 4;
    const quint32 end = chunk.count - chunk.count / 4 + 1;
    const Word lead = chunk.words[begin - 1] >> LeadShift;
    const Word *parting = std::upper_bound(chunk.words.get() + begin, chunk.words.get() + end, lead,
        [](Word unit, Word word) { return unit < (word >> LeadShift); });
    const quint32 i = quint32(parting - chunk.words.get());
    if (i == end)
        return 0;
    return commonWordUnits(firstWord, chunk.words[i - 1]) >= Alike
            && commonWordUnits(chunk.words[i], lastWord) >= Alike
        ? i
        : 0;
}

// Moves the children of parent from its array into half-full chunks.
bool TreeModel::makeChunked(Node &parent)
{
    try {
        auto list = std::make_unique<ChunkedChildren>();
        constexpr quint32 half = ChunkCapacity / 2;
        const size_t chunkCount = (parent.childCount + half - 1) / half;
        list->chunks.reserve(chunkCount);
        for (quint32 first = 0; first < parent.childCount; first += half) {
            auto chunk = std::make_unique<Chunk>();
            chunk->id = quint32(list->chunks.size());
            chunk->count = std::min(half, parent.childCount - first);
            std::memcpy(chunk->items, parent.children + first, chunk->count * sizeof(quint32));
            list->firstRows.push_back(first);
            list->positions.push_back(chunk->id);
            list->chunks.push_back(std::move(chunk));
        }
        for (const auto &chunk : list->chunks) {
            for (quint32 i = 0; i < chunk->count; ++i)
                node(chunk->items[i]).row = chunk->id;
        }
        std::free(parent.children);
        parent.chunked = list.release();
        parent.isChunked = true;
        parent.childCapacity = 0;
    } catch (const std::bad_alloc &) {
        return false;
    }
    makeSearchable(parent);
    return true;
}

void TreeModel::makeSearchable(Node &parent)
{
    ChunkedChildren &list = *parent.chunked;
    if (parent.childKeysUnordered)
        return;
    try {
        std::vector<QString> texts;
        list.fences.resize(list.chunks.size());
        for (size_t position = 0; position < list.chunks.size(); ++position) {
            Chunk &chunk = *list.chunks[position];
            texts.clear();
            for (quint32 i = 0; i < chunk.count; ++i) {
                const Node &child = node(chunk.items[i]);
                if (!child.isKeyed || (child.keyIsHandle && !keySource)) {
                    dropSearch(list);
                    return;
                }
                texts.push_back(keyTextOf(child));
            }
            // The keys ascend, so every one of them begins with what the first and the last
            // have in common.
            const qsizetype same = CommonPrefixLength(texts.front(), texts.back());
            if (!setPrefix(list, position, QStringView(texts.front()).left(same)))
                return;
            chunk.words.reset(new Word[ChunkCapacity]);
            for (quint32 i = 0; i < chunk.count; ++i)
                chunk.words[i] = orderWord(texts[i], same);
            noteFence(list, position);
        }
        list.searchable = true;
    } catch (const std::bad_alloc &) {
        dropSearch(list);
    }
}

void TreeModel::dropSearch(ChunkedChildren &list)
{
    list.searchable = false;
    list.pendingSlot = 0;
    std::vector<ChunkedChildren::Fence>().swap(list.fences);
    std::vector<char16_t>().swap(list.prefixes);
    list.prefixLimit = 0;
    for (const auto &chunk : list.chunks)
        chunk->words.reset();
}

void TreeModel::refitChunk(ChunkedChildren &list, size_t position)
{
    Chunk &chunk = *list.chunks[position];
    // Words that share their first units tell less; once half their units are shared, the
    // words are made again from the keys after the longer prefix.
    if (chunk.count < 2
        || commonWordUnits(chunk.words[0], chunk.words[chunk.count - 1]) < WordUnits / 2)
        return;
    std::vector<QString> texts;
    texts.reserve(chunk.count);
    for (quint32 i = 0; i < chunk.count; ++i)
        texts.push_back(keyTextOf(node(chunk.items[i])));
    const qsizetype same = CommonPrefixLength(texts.front(), texts.back());
    if (!setPrefix(list, position, QStringView(texts.front()).left(same)))
        return;
    for (quint32 i = 0; i < chunk.count; ++i)
        chunk.words[i] = orderWord(texts[i], same);
}

void TreeModel::noteFence(ChunkedChildren &list, size_t position)
{
    list.fences[position].firstWord = list.chunks[position]->words[0];
}

QStringView TreeModel::prefixOf(const ChunkedChildren &list, size_t position)
{
    const ChunkedChildren::Fence &fence = list.fences[position];
    return QStringView(list.prefixes.data() + fence.prefixStart, qsizetype(fence.prefixLength));
}

bool TreeModel::setPrefix(ChunkedChildren &list, size_t position, QStringView prefix)
{
    ChunkedChildren::Fence &fence = list.fences[position];
    const quint32 length = quint32(prefix.size());
    if (length <= fence.prefixLength && prefix == prefixOf(list, position).left(length)) {
        fence.prefixLength = length;
        return true;
    }
    try {
        if (list.prefixes.size() + length > list.prefixLimit) {
            size_t live = length;
            for (const ChunkedChildren::Fence &each : list.fences)
                live += each.prefixLength;
            std::vector<char16_t> packed;
            packed.reserve(live);
            for (ChunkedChildren::Fence &each : list.fences) {
                const auto from = list.prefixes.begin() + std::ptrdiff_t(each.prefixStart);
                each.prefixStart = quint32(packed.size());
                packed.insert(packed.end(), from, from + std::ptrdiff_t(each.prefixLength));
            }
            list.prefixes.swap(packed);
            list.prefixLimit = 2 * live + 64;
        }
        const auto *units = reinterpret_cast<const char16_t *>(prefix.utf16());
        fence.prefixStart = quint32(list.prefixes.size());
        fence.prefixLength = length;
        list.prefixes.insert(list.prefixes.end(), units, units + length);
    } catch (const std::bad_alloc &) {
        dropSearch(list);
        return false;
    }
    return true;
}

// Splits the chunk at position in two halves; the upper half becomes the next chunk.
bool TreeModel::splitChunk(ChunkedChildren &list, size_t position, quint32 at)
{
    // The words of a child whose key is not set yet are not known.
    if (list.pendingSlot)
        dropSearch(list);
    std::unique_ptr<Chunk> upper;
    try {
        // Everything that can fail comes first, so that a failure leaves the list as it was.
        upper = std::make_unique<Chunk>();
        if (list.searchable) {
            upper->words.reset(new Word[ChunkCapacity]);
            list.fences.reserve(list.fences.size() + 1);
        }
        list.chunks.reserve(list.chunks.size() + 1);
        list.firstRows.reserve(list.firstRows.size() + 1);
        if (list.freeIds.empty())
            list.positions.reserve(list.positions.size() + 1);
    } catch (const std::bad_alloc &) {
        return false;
    }
    Chunk &lower = *list.chunks[position];
    if (list.freeIds.empty()) {
        upper->id = quint32(list.positions.size());
        list.positions.push_back(0);
    } else {
        upper->id = list.freeIds.back();
        list.freeIds.pop_back();
    }
    quint32 keep = at ? at : lower.count / 2;
    if (list.searchable && !at) {
        // Split where neighbouring words part earliest (near the middle), so that the halves
        // keep long prefixes: the values of one leaf rather than the end of one leaf's
        // values and the start of the next.
        int parting = WordUnits + 1;
        for (quint32 i = lower.count / 4; i <= lower.count - lower.count / 4; ++i) {
            const int shared = commonWordUnits(lower.words[i - 1], lower.words[i]);
            const quint32 distance
                = i > lower.count / 2 ? i - lower.count / 2 : lower.count / 2 - i;
            const quint32 best
                = keep > lower.count / 2 ? keep - lower.count / 2 : lower.count / 2 - keep;
            if (shared < parting || (shared == parting && distance < best)) {
                parting = shared;
                keep = i;
            }
        }
    }
    upper->count = lower.count - keep;
    std::memcpy(upper->items, lower.items + keep, upper->count * sizeof(quint32));
    lower.count = keep;
    lower.shownStale = true;
    for (quint32 i = 0; i < upper->count; ++i)
        node(upper->items[i]).row = upper->id;
    if (list.searchable)
        std::memcpy(upper->words.get(), lower.words.get() + keep, upper->count * sizeof(Word));
    list.firstRows.insert(
        list.firstRows.begin() + std::ptrdiff_t(position) + 1, list.firstRows[position] + keep);
    const quint32 upperId = upper->id;
    list.chunks.insert(list.chunks.begin() + std::ptrdiff_t(position) + 1, std::move(upper));
    // The chunks after it move one place on. Their positions are shifted where they are kept
    // (those of dropped ids too, which nothing reads), not through the chunks, which may be
    // cold in a long list.
    for (quint32 &place : list.positions) {
        if (place > position)
            ++place;
    }
    list.positions[upperId] = quint32(position + 1);
    if (list.searchable) {
        // The upper half starts with the lower's prefix, which it may share in place.
        list.fences.insert(
            list.fences.begin() + std::ptrdiff_t(position) + 1, list.fences[position]);
        try {
            refitChunk(list, position);
            if (list.searchable)
                refitChunk(list, position + 1);
        } catch (const std::bad_alloc &) {
            dropSearch(list);
        }
        if (list.searchable) {
            noteFence(list, position);
            noteFence(list, position + 1);
        }
    }
    return true;
}

void TreeModel::insertChild(Node &parent, quint32 row, quint32 child)
{
    if (!parent.isChunked) {
        quint32 *at = parent.children + row;
        std::memmove(at + 1, at, size_t(parent.childCount - row) * sizeof(quint32));
        *at = child;
        ++parent.childCount;
        for (quint32 r = row; r < parent.childCount; ++r)
            node(parent.children[r]).row = r;
        return;
    }
    ChunkedChildren &list = *parent.chunked;
    const auto [position, offset] = locate(list, row);
    Chunk &chunk = *list.chunks[position];
    std::memmove(chunk.items + offset + 1, chunk.items + offset,
        size_t(chunk.count - offset) * sizeof(quint32));
    chunk.items[offset] = child;
    if (list.pendingSlot) {
        dropSearch(list);
    } else if (list.searchable) {
        std::memmove(chunk.words.get() + offset + 1, chunk.words.get() + offset,
            size_t(chunk.count - offset) * sizeof(Word));
        chunk.words[offset] = 0;
        noteFence(list, position);
        list.pendingSlot = child;
    }
    ++chunk.count;
    node(child).row = chunk.id;
    list.lastPlace = { child, quint32(position), offset };
    for (size_t p = position + 1; p < list.firstRows.size(); ++p)
        ++list.firstRows[p];
    ++parent.childCount;
}

void TreeModel::removeChild(Node &parent, quint32 row)
{
    if (parent.isChunked) {
        ChunkedChildren &list = *parent.chunked;
        const auto [position, offset] = locate(list, row);
        Chunk &chunk = *list.chunks[position];
        if (chunk.items[offset] == list.pendingSlot)
            list.pendingSlot = 0;
        if (list.searchable) {
            std::memmove(chunk.words.get() + offset, chunk.words.get() + offset + 1,
                size_t(chunk.count - offset - 1) * sizeof(Word));
            noteFence(list, position);
        }
        std::memmove(chunk.items + offset, chunk.items + offset + 1,
            size_t(chunk.count - offset - 1) * sizeof(quint32));
        --chunk.count;
        for (size_t p = position + 1; p < list.firstRows.size(); ++p)
            --list.firstRows[p];
        --parent.childCount;
        if (chunk.count == 0 && list.chunks.size() > 1) {
            try {
                list.freeIds.push_back(chunk.id);
            } catch (const std::bad_alloc &) {
                // The id is not reused; nothing else depends on it.
            }
            list.chunks.erase(list.chunks.begin() + std::ptrdiff_t(position));
            list.firstRows.erase(list.firstRows.begin() + std::ptrdiff_t(position));
            if (list.searchable)
                list.fences.erase(list.fences.begin() + std::ptrdiff_t(position));
            for (quint32 &place : list.positions) {
                if (place > position)
                    --place;
            }
        }
    } else {
        quint32 *at = parent.children + row;
        std::memmove(at, at + 1, size_t(parent.childCount - row - 1) * sizeof(quint32));
        --parent.childCount;
        for (quint32 r = row; r < parent.childCount; ++r)
            node(parent.children[r]).row = r;
    }
    if (parent.childCount == 0) {
        freeChildren(parent);
        parent.childKeysUnordered = false;
    }
}

TreeItem TreeModel::insertItem(
    TreeItem parent, TreeItem after, QStringView text, int image, int selectedImage)
{
    const quint32 parentSlot = parent.slot;
    if (parentSlot != 0 && !liveNode(parent))
        return {};
    quint32 row;
    {
        const Node &p = node(parentSlot);
        if (after == TreeItem::First()) {
            row = 0;
        } else if (after.isNull() || after == TreeItem::Last()) {
            row = p.childCount;
        } else {
            const Node *a = liveNode(after);
            if (!a || a->parent != parentSlot)
                return {};
            row = rowOfSlot(after.slot) + 1;
        }
    }
    return insertAtRow(parentSlot, row, text, image, selectedImage);
}

TreeItem TreeModel::insertItemAt(
    TreeItem parent, int row, QStringView text, int image, int selectedImage)
{
    const quint32 parentSlot = parent.slot;
    if (parentSlot != 0 && !liveNode(parent))
        return {};
    if (row < 0 || quint32(row) > node(parentSlot).childCount)
        return {};
    return insertAtRow(parentSlot, quint32(row), text, image, selectedImage);
}

TreeItem TreeModel::insertAtRow(
    quint32 parentSlot, quint32 row, QStringView text, int image, int selectedImage)
{
    // Everything that can fail is done before the tree changes.
    const quint32 textLength = clampedLength(text);
    char16_t *units = copyUnits(text, textLength);
    if ((textLength && !units) || !reserveChild(node(parentSlot), row) || !reserveSlot()) {
        std::free(units);
        return {};
    }

    const quint32 slot = allocateSlot();
    Node &n = node(slot);
    n.text = units;
    n.textLength = textLength;
    n.parent = parentSlot;
    n.image = clampedImage(image);
    n.selectedImage = clampedImage(selectedImage);
    insertChild(node(parentSlot), row, slot);
    markShownStale(slot);
    return handleOf(slot);
}

bool TreeModel::deleteItem(TreeItem item)
{
    const Node *n = liveNode(item);
    if (!n)
        return false;
    const quint32 parentSlot = n->parent;
    const quint32 row = rowOfSlot(item.slot);
    // The chunk loses a child whether or not the child itself was stale.
    if (node(parentSlot).isChunked)
        chunkOf(item.slot).shownStale = true;
    removeChild(node(parentSlot), row);
    releaseNode(item.slot);
    markShownStale(parentSlot);
    return true;
}

void TreeModel::deleteAllItems()
{
    for (quint32 slot = 0; slot < usedSlots; ++slot)
        releaseContents(node(slot));
    clearStorage();
}

TreeItem TreeModel::parentItem(TreeItem item) const
{
    const Node *n = liveNode(item);
    return n ? handleOf(n->parent) : TreeItem();
}

TreeItem TreeModel::firstChild(TreeItem item) const
{
    const Node *n = item.isNull() ? &node(0) : liveNode(item);
    return n && n->childCount ? handleOf(childSlot(*n, 0)) : TreeItem();
}

TreeItem TreeModel::lastChild(TreeItem item) const
{
    const Node *n = item.isNull() ? &node(0) : liveNode(item);
    return n && n->childCount ? handleOf(childSlot(*n, n->childCount - 1)) : TreeItem();
}

TreeItem TreeModel::nextSibling(TreeItem item) const
{
    const Node *n = liveNode(item);
    if (!n)
        return {};
    const Node &p = node(n->parent);
    const quint32 row = rowOfSlot(item.slot);
    return row + 1 < p.childCount ? handleOf(childSlot(p, row + 1)) : TreeItem();
}

TreeItem TreeModel::previousSibling(TreeItem item) const
{
    const Node *n = liveNode(item);
    if (!n)
        return {};
    const quint32 row = rowOfSlot(item.slot);
    return row == 0 ? TreeItem() : handleOf(childSlot(node(n->parent), row - 1));
}

int TreeModel::childCount(TreeItem item) const
{
    const Node *n = item.isNull() ? &node(0) : liveNode(item);
    return n ? int(n->childCount) : 0;
}

TreeItem TreeModel::childAt(TreeItem parent, int row) const
{
    const Node *p = parent.isNull() ? &node(0) : liveNode(parent);
    return p && row >= 0 && quint32(row) < p->childCount ? handleOf(childSlot(*p, quint32(row)))
                                                         : TreeItem();
}

int TreeModel::rowOf(TreeItem item) const
{
    return liveNode(item) ? int(rowOfSlot(item.slot)) : -1;
}

bool TreeModel::childKeysOrdered(TreeItem parent) const
{
    const Node *p = parent.isNull() ? &node(0) : liveNode(parent);
    return p && !p->childKeysUnordered;
}

int TreeModel::compareKeyRef(const KeyRef &key, const Node &other) const
{
    if (other.keyIsHandle) {
        if (!keySource)
            return key.isHandle ? 0 : compareKeys(key.text, QStringView());
        if (key.isHandle)
            return keySource->compareKeys(key.handle, quint32(other.value));
        return compareKeys(key.text, keySource->keyText(quint32(other.value)));
    }
    if (key.isHandle)
        return keySource ? compareKeys(keySource->keyText(key.handle), keyOf(other.value))
                         : compareKeys(QStringView(), keyOf(other.value));
    return compareKeys(key.text, keyOf(other.value));
}

QString TreeModel::textOfKey(const KeyRef &key) const
{
    if (!key.isHandle)
        return key.text.toString();
    return keySource ? keySource->keyText(key.handle) : QString();
}

QString TreeModel::keyTextOf(const Node &n) const
{
    if (!n.isKeyed)
        return QString();
    if (n.keyIsHandle)
        return keySource ? keySource->keyText(quint32(n.value)) : QString();
    return keyOf(n.value).toString();
}

void TreeModel::prefetchChunk(const Chunk &chunk)
{
    constexpr size_t Line = 64;
    const auto *items = reinterpret_cast<const char *>(chunk.items);
    for (size_t at = 0; at < sizeof(chunk.items); at += Line)
        __builtin_prefetch(items + at);
    const auto *words = reinterpret_cast<const char *>(chunk.words.get());
    for (size_t at = 0; at < ChunkCapacity * sizeof(Word); at += Line)
        __builtin_prefetch(words + at);
}

int TreeModel::compareKeyToChunkChild(QStringView text, const KeyRef &key,
    const ChunkedChildren &list, size_t position, quint32 offset, qsizetype from,
    qsizetype *same) const
{
    const QStringView prefix = prefixOf(list, position);
    qsizetype shared = prefix.size();
    if (from < prefix.size()) {
        const QStringView rest = text.sliced(std::min(from, text.size()));
        shared = from + CommonPrefixLength(rest, prefix.sliced(from));
    }
    if (same)
        *same = shared;
    if (shared < prefix.size()) {
        // The key leaves the prefix that every key of the chunk begins with.
        if (shared == text.size())
            return -1;
        return text[shared].unicode() < prefix[shared].unicode() ? -1 : 1;
    }
    // The first word is the fence's, so that a search over the chunks reads no chunk but
    // where the words tie.
    const Word word = orderWord(text, prefix.size());
    const Word other
        = offset == 0 ? list.fences[position].firstWord : list.chunks[position]->words[offset];
    if (same)
        *same += commonWordUnits(word, other);
    if (word != other)
        return word < other ? -1 : 1;
    return compareSearchKey(text, key, node(list.chunks[position]->items[offset]));
}

int TreeModel::compareSearchKey(QStringView text, const KeyRef &key, const Node &other) const
{
    // Two handles compare without making texts; else the text is at hand already.
    return key.isHandle && other.keyIsHandle ? compareKeyRef(key, other)
                                             : compareKeyRef(KeyRef { text }, other);
}

int TreeModel::firstGreaterKeyRow(TreeItem parent, QStringView key) const
{
    return searchGreaterKeyRow(parent, KeyRef { key });
}

int TreeModel::firstGreaterKeyRow(TreeItem parent, quint32 handle) const
{
    return searchGreaterKeyRow(parent, KeyRef { {}, handle, true });
}

int TreeModel::searchGreaterKeyRow(TreeItem parent, const KeyRef &key) const
{
    const Node *p = parent.isNull() ? &node(0) : liveNode(parent);
    if (!p || !p->isChunked || p->childKeysUnordered)
        return -1;
    const ChunkedChildren &list = *p->chunked;
    if (!list.searchable || list.pendingSlot || (key.isHandle && !keySource))
        return -1;
    const QString owned = key.isHandle ? keySource->keyText(key.handle) : QString();
    const QStringView text = key.isHandle ? QStringView(owned) : key.text;
    // The chunks whose first key is not greater than the key come first; the position is in
    // the last of them, after its keys that are not greater either.
    // The key shares at least as much with a first key between two others as with both of
    // them, so each step compares only from there; to begin with, the first keys of the
    // first and the last chunk bound all the others.
    size_t low = 0;
    size_t high = list.chunks.size();
    const qsizetype shared = std::min(CommonPrefixLength(text, prefixOf(list, 0)),
        CommonPrefixLength(text, prefixOf(list, list.chunks.size() - 1)));
    qsizetype sameLow = shared;
    qsizetype sameHigh = shared;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const qsizetype known = std::min(sameLow, sameHigh);
        qsizetype same = 0;
        const int order = compareKeyToChunkChild(text, key, list, middle, 0, known, &same);
        if (order < 0) {
            high = middle;
            sameHigh = same;
        } else {
            low = middle + 1;
            sameLow = same;
        }
    }
    if (low == 0)
        return 0;
    const Chunk &chunk = *list.chunks[low - 1];
    // The chunk is most likely cold by now in a long list: its lines are asked for at once,
    // so that the halving below and the insertion after it do not wait for them one by one.
    prefetchChunk(chunk);
    const quint32 first = list.firstRows[low - 1];
    const qsizetype prefixLength = list.fences[low - 1].prefixLength;
    // Not less than the chunk's first key: a key that leaves its prefix is greater than all.
    if (sameLow < prefixLength)
        return int(first + chunk.count);
    const Word word = orderWord(text, prefixLength);
    quint32 begin = 1;
    quint32 end = chunk.count;
    while (begin < end) {
        const quint32 middle = begin + (end - begin) / 2;
        const Word other = chunk.words[middle];
        bool greater = word < other;
        if (word == other)
            greater = compareSearchKey(text, key, node(chunk.items[middle])) < 0;
        if (greater)
            end = middle;
        else
            begin = middle + 1;
    }
    return int(first + begin);
}

QString TreeModel::searchKeyText(quint32 slot, const KeyRef &key) const
{
    const Node &p = node(node(slot).parent);
    if (!p.isChunked || !p.chunked->searchable)
        return QString();
    return textOfKey(key);
}

void TreeModel::noteSearchKey(quint32 slot, QStringView text)
{
    const Node &n = node(slot);
    Node &p = node(n.parent);
    if (!p.isChunked || !p.chunked->searchable)
        return;
    ChunkedChildren &list = *p.chunked;
    if (p.childKeysUnordered || (list.pendingSlot && list.pendingSlot != slot)
        || (n.keyIsHandle && !keySource)) {
        dropSearch(list);
        return;
    }
    list.pendingSlot = 0;
    auto [position, offset] = placeOf(list, slot);
    if (list.chunks[position]->count == 1) {
        if (!setPrefix(list, position, text))
            return;
        list.chunks[position]->words[0] = 0;
        noteFence(list, position);
        return;
    }
    // A key that begins a chunk may as well end the chunk before it (its row is the same):
    // it goes where it takes less of a prefix away.
    if (offset == 0 && position > 0 && list.chunks[position - 1]->count < ChunkCapacity) {
        Chunk &next = *list.chunks[position];
        Chunk &before = *list.chunks[position - 1];
        const QStringView nextPrefix = prefixOf(list, position);
        const QStringView beforePrefix = prefixOf(list, position - 1);
        const qsizetype lostHere = nextPrefix.size() - CommonPrefixLength(text, nextPrefix);
        const qsizetype lostBefore = beforePrefix.size() - CommonPrefixLength(text, beforePrefix);
        if (lostBefore < lostHere) {
            --next.count;
            std::memmove(next.items, next.items + 1, next.count * sizeof(quint32));
            std::memmove(next.words.get(), next.words.get() + 1, next.count * sizeof(Word));
            noteFence(list, position);
            before.items[before.count] = slot;
            offset = before.count++;
            ++list.firstRows[position];
            node(slot).row = before.id;
            --position;
            // Both chunks' shown-row sums changed.
            before.shownStale = true;
            next.shownStale = true;
            markShownStale(n.parent);
        }
    }
    Chunk &chunk = *list.chunks[position];
    // The prefix shrinks to what this key shares with it, and the words of the others take
    // the units it gave up in front.
    const QStringView prefix = prefixOf(list, position);
    const qsizetype same = CommonPrefixLength(text, prefix);
    if (same < prefix.size()) {
        const QStringView lead = prefix.sliced(same);
        for (quint32 i = 0; i < chunk.count; ++i)
            chunk.words[i] = leadWord(lead, chunk.words[i]);
        // A shorter prefix keeps its place: nothing to fail.
        list.fences[position].prefixLength = quint32(same);
    }
    chunk.words[offset] = orderWord(text, same);
    noteFence(list, position);
}

// Called before n takes the key: compares it with the nearest keyed siblings on either side.
// In a searchable list the words of the neighbours tell most of it, and every child but one
// whose key is not set yet is keyed.
void TreeModel::noteKeyChange(quint32 slot, const KeyRef &key, QStringView text)
{
    Node &p = node(node(slot).parent);
    if (p.childKeysUnordered)
        return;
    const ChunkedChildren *list = p.isChunked && p.chunked->searchable ? p.chunked : nullptr;
    if (list && (!list->pendingSlot || list->pendingSlot == slot)) {
        // Every other child is keyed: the neighbours are the children right beside it.
        const auto [position, offset] = placeOf(*list, slot);
        const Chunk &chunk = *list->chunks[position];
        bool ordered = true;
        if (offset > 0)
            ordered = compareKeyToChunkChild(text, key, *list, position, offset - 1) >= 0;
        else if (position > 0)
            ordered = compareKeyToChunkChild(
                          text, key, *list, position - 1, list->chunks[position - 1]->count - 1)
                >= 0;
        if (ordered && offset + 1 < chunk.count)
            ordered = compareKeyToChunkChild(text, key, *list, position, offset + 1) <= 0;
        else if (ordered && position + 1 < list->chunks.size())
            ordered = compareKeyToChunkChild(text, key, *list, position + 1, 0) <= 0;
        if (!ordered)
            p.childKeysUnordered = true;
        return;
    }
    auto keyedAt = [&](quint32 r) {
        if (!list)
            return node(childSlot(p, r)).isKeyed;
        const auto [position, offset] = locate(*list, r);
        const quint32 child = list->chunks[position]->items[offset];
        return child != list->pendingSlot || node(child).isKeyed;
    };
    auto compareAt = [&](quint32 r) {
        if (!list || list->pendingSlot == childSlot(p, r))
            return compareKeyRef(key, node(childSlot(p, r)));
        const auto [position, offset] = locate(*list, r);
        return compareKeyToChunkChild(text, key, *list, position, offset);
    };
    bool ordered = true;
    quint32 steps = 0;
    const quint32 row = rowOfSlot(slot);
    for (quint32 r = row; ordered && r > 0; --r) {
        if (keyedAt(r - 1)) {
            ordered = compareAt(r - 1) >= 0;
            break;
        }
        ordered = ++steps < NeighbourReach;
    }
    steps = 0;
    for (quint32 r = row + 1; ordered && r < p.childCount; ++r) {
        if (keyedAt(r)) {
            ordered = compareAt(r) <= 0;
            break;
        }
        ordered = ++steps < NeighbourReach;
    }
    if (!ordered)
        p.childKeysUnordered = true;
}

QStringView TreeModel::textView(TreeItem item) const
{
    const Node *n = liveNode(item);
    if (!n || !n->text)
        return {};
    return QStringView(n->text, qsizetype(n->textLength));
}

bool TreeModel::setText(TreeItem item, QStringView text)
{
    Node *n = liveNode(item);
    if (!n)
        return false;
    const quint32 length = clampedLength(text);
    char16_t *units = copyUnits(text, length);
    if (length && !units)
        return false;
    std::free(n->text);
    n->text = units;
    n->textLength = length;
    return true;
}

quintptr TreeModel::itemData(TreeItem item) const
{
    const Node *n = liveNode(item);
    return n && !n->isKeyed ? n->value : 0;
}

bool TreeModel::setItemData(TreeItem item, quintptr value)
{
    Node *n = liveNode(item);
    if (!n)
        return false;
    if (n->isKeyed) {
        // A keyless child ends what a search of its list may take for granted.
        Node &p = node(n->parent);
        if (p.isChunked)
            dropSearch(*p.chunked);
    }
    if (n->isKeyed && !n->keyIsHandle)
        std::free(reinterpret_cast<void *>(n->value));
    n->isKeyed = false;
    n->keyIsHandle = false;
    n->value = value;
    return true;
}

bool TreeModel::hasKey(TreeItem item) const
{
    const Node *n = liveNode(item);
    return n && n->isKeyed;
}

QStringView TreeModel::keyView(TreeItem item) const
{
    const Node *n = liveNode(item);
    if (!n || !n->isKeyed || n->keyIsHandle)
        return {};
    return keyOf(n->value);
}

bool TreeModel::setKey(TreeItem item, QStringView key)
{
    Node *n = liveNode(item);
    if (!n)
        return false;
    KeyBlock *block = makeKey(key);
    if (!block)
        return false;
    const QStringView text(block->units, qsizetype(block->length));
    noteKeyChange(item.slot, KeyRef { text }, text);
    takeKey(item.slot, reinterpret_cast<quintptr>(block), false);
    noteSearchKey(item.slot, text);
    return true;
}

void TreeModel::takeKey(quint32 slot, quintptr value, bool isHandle)
{
    Node &n = node(slot);
    if (n.isKeyed && !n.keyIsHandle)
        std::free(reinterpret_cast<void *>(n.value));
    n.value = value;
    n.isKeyed = true;
    n.keyIsHandle = isHandle;
}

bool TreeModel::setKeyHandle(TreeItem item, quint32 handle)
{
    Node *n = liveNode(item);
    if (!n)
        return false;
    const KeyRef key { {}, handle, true };
    const QString text = searchKeyText(item.slot, key);
    noteKeyChange(item.slot, key, text);
    takeKey(item.slot, quintptr(handle), true);
    noteSearchKey(item.slot, text);
    return true;
}

bool TreeModel::replaceKeyHandle(TreeItem item, quint32 handle)
{
    Node *n = liveNode(item);
    if (!n || !n->isKeyed || !n->keyIsHandle)
        return false;
    n->value = quintptr(handle);
    return true;
}

bool TreeModel::keyHandle(TreeItem item, quint32 *handle) const
{
    const Node *n = liveNode(item);
    if (!n || !n->isKeyed || !n->keyIsHandle)
        return false;
    if (handle)
        *handle = quint32(n->value);
    return true;
}

QString TreeModel::keyText(TreeItem item) const
{
    const Node *n = liveNode(item);
    if (!n || !n->isKeyed)
        return {};
    if (n->keyIsHandle)
        return keySource ? keySource->keyText(quint32(n->value)) : QString();
    return keyOf(n->value).toString();
}

int TreeModel::compareKey(QStringView key, TreeItem item) const
{
    const Node *n = liveNode(item);
    if (!n || !n->isKeyed)
        return compareKeys(key, QStringView());
    return compareKeyRef(KeyRef { key }, *n);
}

int TreeModel::compareKey(quint32 handle, TreeItem item) const
{
    const Node *n = liveNode(item);
    if (!n || !n->isKeyed)
        return keySource ? compareKeys(keySource->keyText(handle), QStringView()) : 0;
    return compareKeyRef(KeyRef { {}, handle, true }, *n);
}

bool TreeModel::image(TreeItem item, int *image, int *selectedImage) const
{
    const Node *n = liveNode(item);
    if (!n)
        return false;
    if (image)
        *image = n->image;
    if (selectedImage)
        *selectedImage = n->selectedImage;
    return true;
}

bool TreeModel::setImage(TreeItem item, int image, int selectedImage)
{
    Node *n = liveNode(item);
    if (!n)
        return false;
    n->image = clampedImage(image);
    n->selectedImage = clampedImage(selectedImage);
    return true;
}

size_t TreeModel::structureBytes() const
{
    size_t bytes = blocks.size() * BlockSize * sizeof(Node)
        + blocks.capacity() * sizeof(std::unique_ptr<Node[]>);
    for (quint32 slot = 0; slot < usedSlots; ++slot) {
        const Node &n = node(slot);
        if (!n.isChunked) {
            bytes += size_t(n.childCapacity) * sizeof(quint32);
            continue;
        }
        const ChunkedChildren &list = *n.chunked;
        bytes += sizeof(ChunkedChildren) + list.chunks.capacity() * (sizeof(Chunk) + sizeof(void *))
            + (list.firstRows.capacity() + list.positions.capacity() + list.freeIds.capacity())
                * sizeof(quint32);
        bytes += list.fences.capacity() * sizeof(ChunkedChildren::Fence)
            + list.prefixes.capacity() * sizeof(char16_t);
        for (const auto &chunk : list.chunks) {
            if (chunk->words)
                bytes += ChunkCapacity * sizeof(Word);
        }
    }
    return bytes;
}

// --- Shown rows -------------------------------------------------------------------------

bool TreeModel::isExpanded(TreeItem item) const
{
    const Node *n = liveNode(item);
    return n && n->expanded;
}

bool TreeModel::setExpanded(TreeItem item, bool expanded)
{
    Node *n = liveNode(item);
    if (!n)
        return false;
    if (n->expanded != expanded) {
        n->expanded = expanded;
        markShownStale(item.slot);
    }
    return true;
}

TreeModel::Chunk &TreeModel::chunkOf(quint32 slot)
{
    const Node &n = node(slot);
    ChunkedChildren &list = *node(n.parent).chunked;
    return *list.chunks[list.positions[n.row]];
}

// Marks the count of slot stale, with its chunk, and so on up the ancestors: up to the first
// that is stale already (whose own ancestors are then stale as far as they show it), or to
// a collapsed parent, which shows nothing below it whatever changes there (expanding it
// marks it).
void TreeModel::markShownStale(quint32 slot)
{
    for (;;) {
        Node &n = node(slot);
        if (n.shownStale)
            return;
        n.shownStale = true;
        if (slot == 0)
            return;
        const Node &p = node(n.parent);
        if (p.isChunked)
            chunkOf(slot).shownStale = true;
        if (!p.expanded)
            return;
        slot = n.parent;
    }
}

// Brings the stale counts up to date, walking down the stale nodes that show rows and counting
// each once its children are counted: a stale node's chunk is stale too, so clean chunks are
// passed whole, and a collapsed node counts 0 and is not looked into. Each node walked is read
// once, from its parent's frame.
void TreeModel::updateShownRows()
{
    if (!node(0).shownStale)
        return;
    struct Frame
    {
        quint32 slot;
        size_t chunk = 0; // the chunk being walked, when the children are in chunks
        quint32 at = 0; // the next child (of that chunk)
        quint32 rows = 0; // rows of the children passed (of that chunk)
        quint32 chunkRows = 0; // rows of the chunks passed
    };
    std::vector<Frame> frames { Frame { 0 } };
    // Counts a stale child that shows nothing at once, or opens its frame (true).
    const auto descend = [this, &frames](quint32 child) {
        Node &c = node(child);
        if (!c.shownStale)
            return false;
        if (c.expanded && c.childCount) {
            frames.push_back(Frame { child });
            return true;
        }
        c.shownRows = 0;
        c.shownStale = false;
        return false;
    };
    // Adds up the rows of items from f.at on; false when a child's frame came on top first
    // (f is then not to be touched: the frames may have moved).
    const auto countFrom = [this, &descend](Frame &f, const quint32 *items, quint32 count) {
        for (; f.at < count; ++f.at) {
            if (descend(items[f.at]))
                return false;
            f.rows += 1 + node(items[f.at]).shownRows;
        }
        return true;
    };
    while (!frames.empty()) {
        Frame &f = frames.back();
        Node &n = node(f.slot);
        if (!n.isChunked) {
            if (!countFrom(f, n.children, n.childCount))
                continue;
            n.shownRows = f.rows;
        } else {
            ChunkedChildren &list = *n.chunked;
            bool descended = false;
            for (; f.chunk < list.chunks.size(); ++f.chunk) {
                Chunk &chunk = *list.chunks[f.chunk];
                if (chunk.shownStale) {
                    if (!countFrom(f, chunk.items, chunk.count)) {
                        descended = true;
                        break;
                    }
                    chunk.shownRows = f.rows;
                    chunk.shownStale = false;
                    f.rows = 0;
                    f.at = 0;
                }
                f.chunkRows += chunk.shownRows;
            }
            if (descended)
                continue;
            n.shownRows = f.chunkRows;
        }
        n.shownStale = false;
        frames.pop_back();
    }
}

// The rows of the children given, with what they show below them.
quint32 TreeModel::shownRowsOf(const quint32 *items, quint32 count) const
{
    quint32 rows = count;
    for (quint32 i = 0; i < count; ++i)
        rows += node(items[i]).shownRows;
    return rows;
}

int TreeModel::shownRowCount()
{
    updateShownRows();
    return int(node(0).shownRows);
}

// The rows that the siblings before slot take, with what they show below them (counts up to
// date).
quint32 TreeModel::shownRowsBefore(quint32 slot) const
{
    const Node &n = node(slot);
    const Node &p = node(n.parent);
    if (!p.isChunked)
        return shownRowsOf(p.children, n.row);
    const ChunkedChildren &list = *p.chunked;
    const quint32 position = list.positions[n.row];
    quint32 rows = 0;
    for (quint32 c = 0; c < position; ++c)
        rows += list.chunks[c]->shownRows;
    const Chunk &chunk = *list.chunks[position];
    const quint32 *found = std::find(chunk.items, chunk.items + chunk.count, slot);
    return rows + shownRowsOf(chunk.items, quint32(found - chunk.items));
}

TreeItem TreeModel::itemAtRow(int row, int *depth)
{
    updateShownRows();
    if (row < 0 || quint32(row) >= node(0).shownRows)
        return {};
    quint32 rest = quint32(row); // rows below slot to pass over
    quint32 slot = 0;
    for (int level = 0;; ++level) {
        const Node &p = node(slot);
        quint32 child = 0;
        // The child whose own row or rows below it hold rest; rest becomes its offset there.
        const auto find = [this, &rest, &child](const quint32 *items, quint32 count) {
            for (quint32 i = 0; i < count; ++i) {
                const quint32 span = 1 + node(items[i]).shownRows;
                if (rest < span) {
                    child = items[i];
                    return;
                }
                rest -= span;
            }
        };
        if (!p.isChunked) {
            find(p.children, p.childCount);
        } else {
            for (const auto &chunk : p.chunked->chunks) {
                if (rest < chunk->shownRows) {
                    find(chunk->items, chunk->count);
                    break;
                }
                rest -= chunk->shownRows;
            }
        }
        if (child == 0)
            return {};
        if (rest == 0) {
            if (depth)
                *depth = level;
            return handleOf(child);
        }
        rest -= 1;
        slot = child;
    }
}

int TreeModel::rowOfItem(TreeItem item)
{
    const Node *n = liveNode(item);
    if (!n)
        return -1;
    for (quint32 up = n->parent; up != 0; up = node(up).parent) {
        if (!node(up).expanded)
            return -1;
    }
    updateShownRows();
    quint64 row = 0;
    for (quint32 slot = item.slot; slot != 0; slot = node(slot).parent)
        row += shownRowsBefore(slot) + (node(slot).parent != 0 ? 1 : 0);
    return int(row);
}

TreeItem TreeModel::nextShown(TreeItem item) const
{
    const Node *n = liveNode(item);
    if (!n)
        return {};
    if (n->expanded && n->childCount)
        return handleOf(childSlot(*n, 0));
    for (quint32 slot = item.slot; slot != 0; slot = node(slot).parent) {
        const Node &p = node(node(slot).parent);
        const quint32 row = rowOfSlot(slot);
        if (row + 1 < p.childCount)
            return handleOf(childSlot(p, row + 1));
    }
    return {};
}

TreeItem TreeModel::previousShown(TreeItem item) const
{
    const Node *n = liveNode(item);
    if (!n)
        return {};
    const quint32 row = rowOfSlot(item.slot);
    if (row == 0)
        return handleOf(n->parent);
    quint32 slot = childSlot(node(n->parent), row - 1);
    while (node(slot).expanded && node(slot).childCount)
        slot = childSlot(node(slot), node(slot).childCount - 1);
    return handleOf(slot);
}

int TreeModel::depthOf(TreeItem item) const
{
    const Node *n = liveNode(item);
    if (!n)
        return -1;
    int depth = 0;
    for (quint32 up = n->parent; up != 0; up = node(up).parent)
        ++depth;
    return depth;
}
