#include "siblingkeysearch.h"

#include "commonprefix.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Order words: a few code units of a key from an offset, one byte each, so that two words
// of keys that agree before that offset compare as the keys do wherever the words differ. A
// byte is 0 past the end of the key (a prefix sorts first), the unit + 1 for a unit below
// 254, and 255 for any other unit, after which the word tells nothing more (zeros). Equal
// words tell nothing: the keys decide.
using Word = SiblingKeySearch::Word;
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

int SiblingKeySearch::firstGreaterKeyRow(TreeItem parent, const KeyRef &key) const
{
    const Node *p = parent.isNull() ? &node(0) : tree.liveNode(parent);
    if (!p || !p->isChunked || p->childKeysUnordered)
        return -1;
    const ChunkedChildren &list = *p->chunked;
    if (!list.searchable || list.pendingSlot || (key.isHandle && !tree.keySource))
        return -1;
    const QString owned = key.isHandle ? tree.keySource->keyText(key.handle) : QString();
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
        const int order = compareToChild(text, key, list, middle, 0, known, &same);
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
    const quint32 first = list.rows.firstRow(low - 1);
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
            greater = compareToNode(text, key, node(chunk.items[middle])) < 0;
        if (greater)
            end = middle;
        else
            begin = middle + 1;
    }
    return int(first + begin);
}

int SiblingKeySearch::compareToChild(QStringView text, const KeyRef &key,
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
    return compareToNode(text, key, node(list.chunks[position]->items[offset]));
}

int SiblingKeySearch::compareToNode(QStringView text, const KeyRef &key, const Node &other) const
{
    // Two handles compare without making texts; else the text is at hand already.
    return key.isHandle && other.keyIsHandle ? tree.compareKeyRef(key, other)
                                             : tree.compareKeyRef(KeyRef { text }, other);
}

void SiblingKeySearch::prefetchChunk(const Chunk &chunk)
{
    constexpr size_t Line = 64;
    const auto *items = reinterpret_cast<const char *>(chunk.items);
    for (size_t at = 0; at < sizeof(chunk.items); at += Line)
        __builtin_prefetch(items + at);
    const auto *words = reinterpret_cast<const char *>(chunk.words.get());
    for (size_t at = 0; at < TreeModel::ChunkCapacity * sizeof(Word); at += Line)
        __builtin_prefetch(words + at);
}

void SiblingKeySearch::makeSearchable(Node &parent)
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
                if (!child.isKeyed || (child.keyIsHandle && !tree.keySource)) {
                    dropSearch(list);
                    return;
                }
                texts.push_back(tree.keyTextOf(child));
            }
            chunk.words.reset(new Word[TreeModel::ChunkCapacity]);
            if (!fitChunk(list, position, texts))
                return;
            noteFence(list, position);
        }
        list.searchable = true;
    } catch (const std::bad_alloc &) {
        dropSearch(list);
    }
}

void SiblingKeySearch::dropSearch(ChunkedChildren &list)
{
    list.searchable = false;
    list.pendingSlot = 0;
    std::vector<ChunkedChildren::Fence>().swap(list.fences);
    std::vector<char16_t>().swap(list.prefixes);
    list.prefixLimit = 0;
    for (const auto &chunk : list.chunks)
        chunk->words.reset();
}

bool SiblingKeySearch::fitChunk(
    ChunkedChildren &list, size_t position, const std::vector<QString> &texts)
{
    // The keys ascend, so every one of them begins with what the first and the last have in
    // common.
    const qsizetype same = CommonPrefixLength(texts.front(), texts.back());
    if (!setPrefix(list, position, QStringView(texts.front()).left(same)))
        return false;
    Chunk &chunk = *list.chunks[position];
    for (quint32 i = 0; i < chunk.count; ++i)
        chunk.words[i] = orderWord(texts[i], same);
    return true;
}

void SiblingKeySearch::refitChunk(ChunkedChildren &list, size_t position)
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
        texts.push_back(tree.keyTextOf(node(chunk.items[i])));
    fitChunk(list, position, texts);
}

void SiblingKeySearch::noteFence(ChunkedChildren &list, size_t position)
{
    list.fences[position].firstWord = list.chunks[position]->words[0];
}

QStringView SiblingKeySearch::prefixOf(const ChunkedChildren &list, size_t position)
{
    const ChunkedChildren::Fence &fence = list.fences[position];
    return QStringView(list.prefixes.data() + fence.prefixStart, qsizetype(fence.prefixLength));
}

bool SiblingKeySearch::setPrefix(ChunkedChildren &list, size_t position, QStringView prefix)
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

void SiblingKeySearch::childInserted(
    ChunkedChildren &list, size_t position, quint32 offset, quint32 child)
{
    // A second child without its key: the words cannot tell where either goes.
    if (list.pendingSlot) {
        dropSearch(list);
        return;
    }
    if (!list.searchable)
        return;
    Chunk &chunk = *list.chunks[position];
    std::memmove(chunk.words.get() + offset + 1, chunk.words.get() + offset,
        size_t(chunk.count - offset) * sizeof(Word));
    chunk.words[offset] = 0;
    noteFence(list, position);
    list.pendingSlot = child;
}

void SiblingKeySearch::childRemoved(ChunkedChildren &list, size_t position, quint32 offset)
{
    Chunk &chunk = *list.chunks[position];
    if (chunk.items[offset] == list.pendingSlot)
        list.pendingSlot = 0;
    if (!list.searchable)
        return;
    std::memmove(chunk.words.get() + offset, chunk.words.get() + offset + 1,
        size_t(chunk.count - offset - 1) * sizeof(Word));
    noteFence(list, position);
}

void SiblingKeySearch::chunkErased(ChunkedChildren &list, size_t position)
{
    if (list.searchable)
        list.fences.erase(list.fences.begin() + std::ptrdiff_t(position));
}

void SiblingKeySearch::reserveSplit(ChunkedChildren &list, Chunk &upper)
{
    // The words of a child whose key is not set yet are not known.
    if (list.pendingSlot)
        dropSearch(list);
    if (list.searchable) {
        upper.words.reset(new Word[TreeModel::ChunkCapacity]);
        list.fences.reserve(list.fences.size() + 1);
    }
}

quint32 SiblingKeySearch::splitPoint(const ChunkedChildren &list, const Chunk &lower)
{
    quint32 keep = lower.count / 2;
    if (!list.searchable)
        return keep;
    // Split where neighbouring words part earliest (near the middle), so that the halves keep
    // long prefixes: the values of one leaf rather than the end of one leaf's values and the
    // start of the next.
    int parting = WordUnits + 1;
    for (quint32 i = lower.count / 4; i <= lower.count - lower.count / 4; ++i) {
        const int shared = commonWordUnits(lower.words[i - 1], lower.words[i]);
        const quint32 distance = i > lower.count / 2 ? i - lower.count / 2 : lower.count / 2 - i;
        const quint32 best
            = keep > lower.count / 2 ? keep - lower.count / 2 : lower.count / 2 - keep;
        if (shared < parting || (shared == parting && distance < best)) {
            parting = shared;
            keep = i;
        }
    }
    return keep;
}

void SiblingKeySearch::chunkSplit(ChunkedChildren &list, size_t position, quint32 keep)
{
    if (!list.searchable)
        return;
    const Chunk &lower = *list.chunks[position];
    Chunk &upper = *list.chunks[position + 1];
    std::memcpy(upper.words.get(), lower.words.get() + keep, upper.count * sizeof(Word));
    // The upper half starts with the lower's prefix, which it may share in place.
    list.fences.insert(list.fences.begin() + std::ptrdiff_t(position) + 1, list.fences[position]);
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

size_t SiblingKeySearch::heapBytes(const ChunkedChildren &list)
{
    size_t bytes = list.fences.capacity() * sizeof(ChunkedChildren::Fence)
        + list.prefixes.capacity() * sizeof(char16_t);
    for (const auto &chunk : list.chunks) {
        if (chunk->words)
            bytes += TreeModel::ChunkCapacity * sizeof(Word);
    }
    return bytes;
}

// Where a half-full chunk of a searchable list holds the values of two leaves (its words
// alike on each side of one place, and unlike across it), it parts there before it is full:
// otherwise its words, after the short prefix the two share, tell the values of one leaf
// apart nowhere, and it might never fill up to be split. 0: no such place.
quint32 SiblingKeySearch::earlyParting(const ChunkedChildren &list, const Chunk &chunk)
{
    if (!list.searchable || list.pendingSlot || chunk.count < TreeModel::ChunkCapacity / 2)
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

QString SiblingKeySearch::keyTextToNote(quint32 slot, const KeyRef &key) const
{
    const Node &p = node(node(slot).parent);
    if (!p.isChunked || !p.chunked->searchable)
        return QString();
    return tree.textOfKey(key);
}

// Called before the child at slot takes the key: compares it with the nearest keyed siblings
// on either side, walking the places of a flat list or of a list's chunks alike. In a
// searchable list every child but one whose key is not set yet is keyed, and the neighbours'
// words tell most of the order without reading their nodes.
void SiblingKeySearch::checkKeyOrder(quint32 slot, const KeyRef &key, QStringView text)
{
    Node &p = node(node(slot).parent);
    if (p.childKeysUnordered)
        return;
    const ChunkedChildren *list = p.isChunked ? p.chunked : nullptr;
    const bool byWords = list && list->searchable;
    const size_t chunks = list ? list->chunks.size() : 1;
    const auto countAt
        = [&](size_t position) { return list ? list->chunks[position]->count : p.childCount; };
    const auto slotAt = [&](size_t position, quint32 offset) {
        return list ? list->chunks[position]->items[offset] : p.children[offset];
    };
    // The order of key against the child at a place, or 0 when that child has no key.
    const auto compareAt = [&](size_t position, quint32 offset, bool *keyed) {
        const quint32 child = slotAt(position, offset);
        if (byWords && child != list->pendingSlot) {
            *keyed = true;
            return compareToChild(text, key, *list, position, offset);
        }
        const Node &other = node(child);
        *keyed = other.isKeyed;
        return other.isKeyed ? tree.compareKeyRef(key, other) : 0;
    };
    const std::pair<size_t, quint32> place
        = list ? tree.placeOf(*list, slot) : std::pair<size_t, quint32>(0, node(slot).row);
    bool ordered = true;
    // Back to the nearest keyed sibling before it, which may not be greater.
    size_t position = place.first;
    quint32 offset = place.second;
    for (quint32 steps = 0; ordered; ++steps) {
        if (offset == 0) {
            if (position == 0)
                break;
            offset = countAt(--position);
        }
        --offset;
        bool keyed = false;
        const int order = compareAt(position, offset, &keyed);
        if (keyed) {
            ordered = order >= 0;
            break;
        }
        ordered = steps + 1 < KeylessReach;
    }
    // On to the nearest keyed sibling after it, which may not be less.
    position = place.first;
    offset = place.second;
    for (quint32 steps = 0; ordered; ++steps) {
        if (++offset == countAt(position)) {
            if (position + 1 == chunks)
                break;
            ++position;
            offset = 0;
        }
        bool keyed = false;
        const int order = compareAt(position, offset, &keyed);
        if (keyed) {
            ordered = order <= 0;
            break;
        }
        ordered = steps + 1 < KeylessReach;
    }
    if (!ordered)
        p.childKeysUnordered = true;
}

void SiblingKeySearch::noteKey(quint32 slot, QStringView text)
{
    const Node &n = node(slot);
    Node &p = node(n.parent);
    if (!p.isChunked || !p.chunked->searchable)
        return;
    ChunkedChildren &list = *p.chunked;
    if (p.childKeysUnordered || (list.pendingSlot && list.pendingSlot != slot)
        || (n.keyIsHandle && !tree.keySource)) {
        dropSearch(list);
        return;
    }
    list.pendingSlot = 0;
    auto [position, offset] = tree.placeOf(list, slot);
    if (list.chunks[position]->count == 1) {
        if (!setPrefix(list, position, text))
            return;
        list.chunks[position]->words[0] = 0;
        noteFence(list, position);
        return;
    }
    // A key that begins a chunk may as well end the chunk before it (its row is the same):
    // it goes where it takes less of a prefix away.
    if (offset == 0 && position > 0
        && list.chunks[position - 1]->count < TreeModel::ChunkCapacity) {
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
            list.rows.addRows(position - 1, 1);
            list.rows.addRows(position, -1);
            node(slot).row = before.id;
            --position;
            // Both chunks' shown-row sums changed.
            before.shownStale = true;
            next.shownStale = true;
            tree.markShownStale(n.parent);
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
