/*
 * Stores a tree of items in slots inside fixed-size node blocks and hands out handles that pair a
 * slot with a generation, so a handle to a deleted or reused slot stops resolving; slot 0 is the
 * root, and freed slots are chained through their parent field. A parent keeps its child slots in
 * a flat array up to FlatLimit, then in chunks whose first rows are indexed by ChunkRows, and each
 * child's row field holds either its row or its chunk's id. Items carry text, images, and either
 * plain data or a key (owned text or a handle into a KeySource), and each key change or move is
 * passed to SiblingKeySearch. Counts of shown rows are cached per node and per chunk, marked stale
 * upward on each change and recounted lazily before any row lookup.
 */
#include "treemodel.h"

#include "ordinalcompare.h"
#include "siblingkeysearch.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// A key text block: its length, then the code units.
struct KeyBlock
{
    // Clamped to INT_MAX code units by clampedLength before it is stored.
    quint32 length;
    // Declared with one unit but allocated by makeKey to hold exactly length units with no
    // terminator, so the text is read only through keyOf with the stored length.
    char16_t units[1];
};

quint32 clampedLength(QStringView text)
{
    // Text longer than INT_MAX units is cut there, so the stored length also fits an int.
    return quint32(std::min<qsizetype>(text.size(), INT_MAX));
}

char16_t *copyUnits(QStringView text, quint32 length)
{
    // Empty text is stored as a null pointer, so callers treat a null result as a failure only
    // when length is not zero.
    if (length == 0)
        return nullptr;
    // The copy is owned by the node and released with std::free.
    auto *units = static_cast<char16_t *>(std::malloc(size_t(length) * sizeof(char16_t)));
    if (units)
        std::memcpy(units, text.utf16(), size_t(length) * sizeof(char16_t));
    return units;
}

KeyBlock *makeKey(QStringView key)
{
    const quint32 length = clampedLength(key);
    // Length and units share one allocation, the header up to units plus length code units, so an
    // empty key is a header alone.
    auto *block = static_cast<KeyBlock *>(
        std::malloc(offsetof(KeyBlock, units) + size_t(length) * sizeof(char16_t)));
    if (!block)
        return nullptr;
    block->length = length;
    if (length)
        std::memcpy(block->units, key.utf16(), size_t(length) * sizeof(char16_t));
    return block;
}

QStringView keyOf(quintptr value)
{
    // Only meaningful for a node whose key is owned text: its value then holds the block pointer
    // made by makeKey.
    const auto *block = reinterpret_cast<const KeyBlock *>(value);
    return QStringView(block->units, qsizetype(block->length));
}

qint16 clampedImage(int image)
{
    // Image indexes are kept in 16 bits: anything below -1 becomes -1 and anything above SHRT_MAX
    // becomes SHRT_MAX, so 70000 is stored as 32767.
    return qint16(std::clamp(image, -1, int(SHRT_MAX)));
}

} // namespace

TreeModel::TreeModel()
    : search(std::make_unique<SiblingKeySearch>(*this))
{
    // Starts with one block whose slot 0 is the root, so the first item inserted gets slot 1.
    clearStorage();
}

TreeModel::~TreeModel()
{
    // Covers free slots too; their contents were reset when they were released, so freeing them
    // again does nothing.
    for (quint32 slot = 0; slot < usedSlots; ++slot)
        releaseContents(node(slot));
}

bool TreeModel::releaseSome(quint32 count)
{
    // Releases up to count slots from the top of the used range, the root last, and returns true
    // once none are left; the free list and the live count are dropped because the slots they
    // refer to may be gone.
    liveCount = 0;
    for (; count > 0 && usedSlots > 0; --count) {
        releaseContents(node(--usedSlots));
        // When usedSlots lands on a block boundary, blocks wholly above it are popped, but one
        // block always stays; once usedSlots drops to twice BlockSize, for example, only the first
        // two blocks remain.
        if ((usedSlots & (BlockSize - 1)) == 0) {
            while (blocks.size() > std::max<size_t>(1, usedSlots >> BlockShift))
                blocks.pop_back();
        }
    }
    freeSlots = 0;
    return usedSlots == 0;
}

void TreeModel::clearStorage()
{
    // nextGeneration is left as it was, so handles from before the clear do not match their slots
    // when those are reused, short of the counter wrapping.
    blocks.clear();
    blocks.push_back(std::make_unique<Node[]>(BlockSize));
    usedSlots = 1;
    freeSlots = 0;
    // liveCount counts items only; the root is not counted.
    liveCount = 0;
    Node &root = node(0);
    root.live = true;
    root.expanded = true; // the root level is always shown
}

const TreeModel::Node *TreeModel::liveNode(TreeItem item) const
{
    // Slot 0 never resolves, so the root has no handle, and callers that accept the root test for
    // a null handle first. A freed slot fails on live, a reused one on its generation.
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
    // The root maps to the null handle, which is how a top-level item's parent is reported.
    return slot == 0 ? TreeItem() : TreeItem(slot, node(slot).generation);
}

void TreeModel::ChunkRows::assign(const std::vector<quint32> &counts)
{
    // Builds each chunk's first row as a running sum, then splits it into a base per group and an
    // offset within the group. With counts {3, 4, 2} and a Group of 2, the whole rows {0, 3, 7}
    // become bases {0, 7} and offsets {0, 3, 0}.
    offsets.assign(counts.size(), 0);
    bases.assign((counts.size() + Group - 1) >> GroupShift, 0);
    quint32 rows = 0;
    for (size_t p = 0; p < counts.size(); ++p) {
        offsets[p] = rows;
        rows += counts[p];
    }
    toGroupRows(0);
}

void TreeModel::ChunkRows::reserve(size_t chunks)
{
    // Lets splitChunk reserve up front, so the split itself cannot throw halfway.
    offsets.reserve(chunks);
    bases.reserve((chunks + Group - 1) >> GroupShift);
}

void TreeModel::ChunkRows::toWholeRows(size_t position)
{
    // Turns offsets back into whole-list rows from the start of position's group to the end;
    // toGroupRows from the same position must follow before locate or addRows run again.
    for (size_t p = position & ~(Group - 1); p < offsets.size(); ++p)
        offsets[p] += bases[p >> GroupShift];
}

void TreeModel::ChunkRows::toGroupRows(size_t position)
{
    // Groups before the one holding position are untouched; from there on, bases are resized to
    // the chunk count and each group's base becomes its first chunk's row, which leaves that
    // chunk's offset at 0.
    const size_t from = position & ~(Group - 1);
    bases.resize((offsets.size() + Group - 1) >> GroupShift);
    for (size_t g = from >> GroupShift; g < bases.size(); ++g)
        bases[g] = offsets[g << GroupShift];
    for (size_t p = from; p < offsets.size(); ++p)
        offsets[p] -= bases[p >> GroupShift];
}

std::pair<size_t, quint32> TreeModel::ChunkRows::locate(quint32 row) const
{
    // upper_bound on the bases, less one, finds the last group starting at or before row, and the
    // same on that group's offsets finds the chunk. With bases {0, 7} and offsets {0, 3, 0}, row 8
    // gives group 1, inGroup 1, chunk 2 and offset 1. Among chunks with the same first row, such
    // as an empty chunk and the one after it, the last is taken.
    const size_t group
        = size_t(std::upper_bound(bases.begin(), bases.end(), row) - bases.begin()) - 1;
    const quint32 inGroup = row - bases[group];
    const auto begin = offsets.begin() + std::ptrdiff_t(group << GroupShift);
    const auto end
        = offsets.begin() + std::ptrdiff_t(std::min(offsets.size(), (group + 1) << GroupShift));
    const size_t position = size_t(std::upper_bound(begin, end, inGroup) - offsets.begin()) - 1;
    return { position, inGroup - offsets[position] };
}

void TreeModel::ChunkRows::addRows(size_t position, qint64 delta)
{
    // A delta of -1 becomes 0xFFFFFFFF, and adding it subtracts one modulo 2^32. Only the later
    // chunks of the same group and the bases of later groups change, since a chunk's own first row
    // does not move when its count does.
    const quint32 change = quint32(delta);
    const size_t groupEnd = std::min(offsets.size(), ((position >> GroupShift) + 1) << GroupShift);
    for (size_t p = position + 1; p < groupEnd; ++p)
        offsets[p] += change;
    for (size_t g = (position >> GroupShift) + 1; g < bases.size(); ++g)
        bases[g] += change;
}

void TreeModel::ChunkRows::split(size_t position, quint32 keep)
{
    // The new chunk starts keep rows after this one. Inserting shifts which chunks each later
    // group holds, so the offsets are made whole first and the groups are rebuilt from position's
    // group afterwards.
    toWholeRows(position);
    offsets.insert(offsets.begin() + std::ptrdiff_t(position) + 1, offsets[position] + keep);
    toGroupRows(position);
}

void TreeModel::ChunkRows::erase(size_t position)
{
    // Same rebasing as split, since removing a chunk also shifts the members of the later groups.
    toWholeRows(position);
    offsets.erase(offsets.begin() + std::ptrdiff_t(position));
    toGroupRows(position);
}

// The chunk that holds row (the last chunk for the row after the last child) and the row's
// place in it.
std::pair<size_t, quint32> TreeModel::locate(const ChunkedChildren &list, quint32 row)
{
    return list.rows.locate(row);
}

quint32 TreeModel::childSlot(const Node &parent, quint32 row) const
{
    if (!parent.isChunked)
        return parent.children[row];
    const ChunkedChildren &list = *parent.chunked;
    const auto [position, offset] = locate(list, row);
    const quint32 slot = list.chunks[position]->items[offset];
    // Remembered so that a placeOf for this slot right after, as in a walk over siblings, skips
    // the search.
    list.lastPlace = { slot, quint32(position), offset };
    return slot;
}

std::pair<size_t, quint32> TreeModel::placeOf(const ChunkedChildren &list, quint32 slot) const
{
    const ChunkedChildren::Place last = list.lastPlace;
    // The cached place is used only after checking that it is still in range and still holds slot,
    // since inserts, removals and splits move children without clearing it.
    if (last.slot == slot && last.position < list.chunks.size()) {
        const Chunk &chunk = *list.chunks[last.position];
        if (last.offset < chunk.count && chunk.items[last.offset] == slot)
            return { last.position, last.offset };
    }
    // For a child of a chunked parent, row holds its chunk's id, and positions turns the id into
    // where the chunk now stands; the offset then takes a linear search of that chunk.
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
    // The chunk's first row in the whole list, from the ChunkRows index, plus the place within the
    // chunk.
    return p.chunked->rows.firstRow(position) + offset;
}

void TreeModel::freeChildren(Node &n)
{
    // isChunked tells which storage a parent has, so both are cleared together and the node is
    // left flat and empty.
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
    // Setting the same source again keeps the search data.
    if (source == keySource)
        return;
    keySource = source;
    // The words were made from the texts of the other source.
    for (quint32 slot = 0; slot < usedSlots; ++slot) {
        Node &n = node(slot);
        if (n.live && n.isChunked)
            SiblingKeySearch::dropSearch(*n.chunked);
    }
}

bool TreeModel::isValid(TreeItem item) const
{
    return liveNode(item) != nullptr;
}

bool TreeModel::reserveSlot()
{
    // Succeeds at once when allocateSlot can reuse a freed slot or when the block for slot
    // usedSlots already exists; otherwise a block is added with nothrow new unless MaxSlots is
    // reached.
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
        // Freed slots form a list linked through parent and ended by 0, which works because slot 0
        // is the root and is never freed.
        slot = freeSlots;
        freeSlots = node(slot).parent;
    } else {
        // Relies on a successful reserveSlot before it, which makes sure the block for this slot
        // exists.
        slot = usedSlots++;
    }
    Node &n = node(slot);
    n = Node();
    n.live = true;
    n.generation = nextGeneration++;
    // After wrapping, counting restarts at 1, not 0.
    if (nextGeneration == 0)
        nextGeneration = 1;
    ++liveCount;
    return slot;
}

void TreeModel::releaseContents(Node &n)
{
    // Frees what the node owns (its text, an owned key block and its child storage) but not a key
    // handle; live, parent and generation are left for the caller.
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
    // Each slot goes on the free list as it comes off the stack, after its children are pushed;
    // the caller must already have removed top from its parent.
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
    // A flat array grows by doubling (1, 2, 4 and so on) until it holds FlatLimit children; the
    // next insert turns it into chunks and retries in the chunked branch.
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
    // earlyParting may ask for a split before the chunk is full, returning how many children stay;
    // after that split the row may fall in the upper chunk, so it is located again.
    size_t position = locate(list, row).first;
    if (const quint32 keep = SiblingKeySearch::earlyParting(list, *list.chunks[position])) {
        // A failure only leaves the chunk as it is.
        splitChunk(list, position, keep);
        position = locate(list, row).first;
    }
    // A full chunk is split at the search's default point; a failure returns false with the list
    // unchanged.
    return list.chunks[position]->count < ChunkCapacity || splitChunk(list, position);
}

// Moves the children of parent from its array into half-full chunks.
bool TreeModel::makeChunked(Node &parent)
{
    try {
        auto list = std::make_unique<ChunkedChildren>();
        // Half-full chunks leave room to insert without splitting at once: with a half of 4, ten
        // children make chunks of 4, 4 and 2.
        constexpr quint32 half = ChunkCapacity / 2;
        const size_t chunkCount = (parent.childCount + half - 1) / half;
        list->chunks.reserve(chunkCount);
        std::vector<quint32> counts;
        counts.reserve(chunkCount);
        for (quint32 first = 0; first < parent.childCount; first += half) {
            auto chunk = std::make_unique<Chunk>();
            // Ids start out equal to the positions, and each child's row becomes its chunk's id.
            chunk->id = quint32(list->chunks.size());
            chunk->count = std::min(half, parent.childCount - first);
            std::memcpy(chunk->items, parent.children + first, chunk->count * sizeof(quint32));
            counts.push_back(chunk->count);
            list->positions.push_back(chunk->id);
            list->chunks.push_back(std::move(chunk));
        }
        list->rows.assign(counts);
        for (const auto &chunk : list->chunks) {
            for (quint32 i = 0; i < chunk->count; ++i)
                node(chunk->items[i]).row = chunk->id;
        }
        // Everything that can throw is above; from here on the parent is switched to the list and
        // nothing fails.
        std::free(parent.children);
        parent.chunked = list.release();
        parent.isChunked = true;
        parent.childCapacity = 0;
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Called only once the parent holds the chunked list.
    search->makeSearchable(parent);
    return true;
}

// Splits the chunk at position in two halves; the upper half becomes the next chunk.
bool TreeModel::splitChunk(ChunkedChildren &list, size_t position, quint32 at)
{
    std::unique_ptr<Chunk> upper;
    try {
        // Everything that can fail comes first, so that a failure leaves the list as it was.
        upper = std::make_unique<Chunk>();
        SiblingKeySearch::reserveSplit(list, *upper);
        list.chunks.reserve(list.chunks.size() + 1);
        list.rows.reserve(list.rows.size() + 1);
        if (list.freeIds.empty())
            list.positions.reserve(list.positions.size() + 1);
    } catch (const std::bad_alloc &) {
        return false;
    }
    Chunk &lower = *list.chunks[position];
    // Ids of erased chunks are reused before new ones are made.
    if (list.freeIds.empty()) {
        upper->id = quint32(list.positions.size());
        list.positions.push_back(0);
    } else {
        upper->id = list.freeIds.back();
        list.freeIds.pop_back();
    }
    // A zero at lets the search choose where to split; lower keeps its first keep children.
    const quint32 keep = at ? at : SiblingKeySearch::splitPoint(list, lower);
    upper->count = lower.count - keep;
    std::memcpy(upper->items, lower.items + keep, upper->count * sizeof(quint32));
    lower.count = keep;
    // Its cached shown rows still count the children moved out.
    lower.shownStale = true;
    for (quint32 i = 0; i < upper->count; ++i)
        node(upper->items[i]).row = upper->id;
    list.rows.split(position, keep);
    const quint32 upperId = upper->id;
    list.chunks.insert(list.chunks.begin() + std::ptrdiff_t(position) + 1, std::move(upper));
    // The chunks after it move one place on. Their positions are shifted where they are kept
    // (those of dropped ids too, which nothing reads), not through the chunks, which may be
    // cold in a long list.
    for (quint32 &place : list.positions) {
        if (place > position)
            ++place;
    }
    // The loop above may also have shifted an old entry for a reused id, so the upper chunk's
    // place is set here.
    list.positions[upperId] = quint32(position + 1);
    search->chunkSplit(list, position, keep);
    return true;
}

void TreeModel::insertChild(Node &parent, quint32 row, quint32 child)
{
    if (!parent.isChunked) {
        quint32 *at = parent.children + row;
        // Expects reserveChild to have been called for the same row, so the array or chunk has
        // room.
        std::memmove(at + 1, at, size_t(parent.childCount - row) * sizeof(quint32));
        *at = child;
        ++parent.childCount;
        // Every child from row on moves down one, so their row fields are rewritten.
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
    // Told after the child is written but before the count grows.
    SiblingKeySearch::childInserted(list, position, offset, child);
    ++chunk.count;
    node(child).row = chunk.id;
    list.lastPlace = { child, quint32(position), offset };
    list.rows.addRows(position, 1);
    ++parent.childCount;
}

void TreeModel::removeChild(Node &parent, quint32 row)
{
    if (parent.isChunked) {
        ChunkedChildren &list = *parent.chunked;
        const auto [position, offset] = locate(list, row);
        Chunk &chunk = *list.chunks[position];
        // Told while the child is still in the chunk.
        SiblingKeySearch::childRemoved(list, position, offset);
        std::memmove(chunk.items + offset, chunk.items + offset + 1,
            size_t(chunk.count - offset - 1) * sizeof(quint32));
        --chunk.count;
        list.rows.addRows(position, -1);
        --parent.childCount;
        // An emptied chunk is removed unless it is the last one left, and its id goes on freeIds
        // for splitChunk to reuse.
        if (chunk.count == 0 && list.chunks.size() > 1) {
            try {
                list.freeIds.push_back(chunk.id);
            } catch (const std::bad_alloc &) {
                // The id is not reused; nothing else depends on it.
            }
            list.chunks.erase(list.chunks.begin() + std::ptrdiff_t(position));
            list.rows.erase(position);
            SiblingKeySearch::chunkErased(list, position);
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
    // With no children left the list goes back to flat, empty storage, and an empty list counts as
    // ordered again.
    if (parent.childCount == 0) {
        freeChildren(parent);
        parent.childKeysUnordered = false;
    }
}

TreeItem TreeModel::insertItem(
    TreeItem parent, TreeItem after, QStringView text, int image, int selectedImage)
{
    const quint32 parentSlot = parent.slot;
    // A null parent has slot 0 and stands for the root; any other parent must be live.
    if (parentSlot != 0 && !liveNode(parent))
        return {};
    quint32 row;
    {
        const Node &p = node(parentSlot);
        // First puts the item at row 0 and a null or Last after appends; any other after must be a
        // live child of parent, and the item goes right below it.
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
    // row may equal the child count, which appends.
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
    // reserveChild may already have grown the array or split a chunk when reserveSlot then fails;
    // the children keep their order, so the tree looks unchanged to its users.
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
    // Marks the new slot stale and, from it, its chunk and shown ancestors.
    markShownStale(slot);
    return handleOf(slot);
}

bool TreeModel::deleteItem(TreeItem item)
{
    const Node *n = liveNode(item);
    if (!n)
        return false;
    const quint32 parentSlot = n->parent;
    // The row is taken before the child is removed, while its place can still be found.
    const quint32 row = rowOfSlot(item.slot);
    // The chunk loses a child whether or not the child itself was stale.
    if (node(parentSlot).isChunked)
        chunkOf(item.slot).shownStale = true;
    removeChild(node(parentSlot), row);
    releaseNode(item.slot);
    // The parent's own count drops, so the parent is marked and, through it, its ancestors.
    markShownStale(parentSlot);
    return true;
}

bool TreeModel::moveItems(const std::vector<TreeItem> &items, TreeItem newParent, int row)
{
    const quint32 parentSlot = newParent.slot;
    if (parentSlot != 0 && !liveNode(newParent))
        return false;
    if (row < 0 || quint32(row) > node(parentSlot).childCount)
        return false;
    // Everything is checked before the tree changes: the slots of newParent and its
    // ancestors, which no item may be, and each item once.
    std::vector<quint32> refused;
    for (quint32 up = parentSlot; up != 0; up = node(up).parent)
        refused.push_back(up);
    for (const TreeItem item : items) {
        const Node *n = liveNode(item);
        // An item already under newParent is refused, so removing an item never shifts the rows
        // being inserted at.
        if (!n || n->parent == parentSlot)
            return false;
        refused.push_back(item.slot);
    }
    std::sort(refused.begin(), refused.end());
    // A duplicate means an item was given twice, or is newParent or one of its ancestors, a move
    // that would put it under itself.
    if (std::adjacent_find(refused.begin(), refused.end()) != refused.end())
        return false;
    quint32 at = quint32(row);
    for (const TreeItem item : items) {
        // Room first, so that running out of memory leaves the item where it was (the items
        // before it stay moved).
        if (!reserveChild(node(parentSlot), at))
            return false;
        const quint32 slot = item.slot;
        const quint32 oldParent = node(slot).parent;
        // Marking the old parent does not reach the chunk the child leaves, so that chunk is
        // marked here.
        if (node(oldParent).isChunked)
            chunkOf(slot).shownStale = true;
        removeChild(node(oldParent), rowOfSlot(slot));
        markShownStale(oldParent);
        node(slot).parent = parentSlot;
        insertChild(node(parentSlot), at, slot);
        // A moved key is checked and noted in its new list; a keyless child joining a chunked list
        // drops that list's search data, as setItemData does.
        if (node(slot).isKeyed)
            noteMovedKey(slot);
        else if (node(parentSlot).isChunked)
            SiblingKeySearch::dropSearch(*node(parentSlot).chunked);
        // Its own count still holds for its subtree, and a stale one is stale up its old
        // ancestors: either way the new ones must count it again.
        if (node(parentSlot).isChunked)
            chunkOf(slot).shownStale = true;
        if (node(slot).shownStale)
            markShownStale(parentSlot);
        else
            markShownStale(slot);
        ++at;
    }
    return true;
}

void TreeModel::noteMovedKey(quint32 slot)
{
    const Node &n = node(slot);
    // Rebuilds the reference to the key the item already holds, a handle or its own text block.
    const KeyRef key = n.keyIsHandle ? KeyRef { {}, quint32(n.value), true }
                                     : KeyRef { keyOf(n.value) };
    // For a handle the text to note comes from the search, while owned text is noted as it is; the
    // order check and note are the same steps that setKey and setKeyHandle take.
    const QString noted = n.keyIsHandle ? search->keyTextToNote(slot, key) : QString();
    const QStringView text = n.keyIsHandle ? QStringView(noted) : key.text;
    search->checkKeyOrder(slot, key, text);
    search->noteKey(slot, text);
}

void TreeModel::deleteAllItems()
{
    // No handle resolves afterwards: the slots are gone until reused under new generations.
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
    // A null item means the root here, unlike in parentItem or the sibling calls, where a null
    // handle finds nothing.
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
    // In a chunked list the sibling takes a search of the ChunkRows index, and the row comes
    // cheaply only when its place was just cached.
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
    // A dead handle gives false, the same answer as an unordered list.
    return p && !p->childKeysUnordered;
}

int TreeModel::compareKeyRef(const KeyRef &key, const Node &other) const
{
    if (other.keyIsHandle) {
        // Without a key source a handle key reads as empty text: two handles compare equal, and a
        // text key compares against the empty string.
        if (!keySource)
            return key.isHandle ? 0 : OrdinalCompare(key.text, QStringView());
        // Two handles are compared by the source itself rather than by their texts.
        if (key.isHandle)
            return keySource->compareKeys(key.handle, quint32(other.value));
        return OrdinalCompare(key.text, keySource->keyText(quint32(other.value)));
    }
    // The other node's key is owned text from here on.
    if (key.isHandle)
        return keySource ? OrdinalCompare(keySource->keyText(key.handle), keyOf(other.value))
                         : OrdinalCompare(QStringView(), keyOf(other.value));
    return OrdinalCompare(key.text, keyOf(other.value));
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

int TreeModel::firstGreaterKeyRow(TreeItem parent, QStringView key) const
{
    // Both overloads hand the search a key reference, text or handle, and return what it finds.
    return search->firstGreaterKeyRow(parent, KeyRef { key });
}

int TreeModel::firstGreaterKeyRow(TreeItem parent, quint32 handle) const
{
    return search->firstGreaterKeyRow(parent, KeyRef { {}, handle, true });
}

QStringView TreeModel::textView(TreeItem item) const
{
    const Node *n = liveNode(item);
    if (!n || !n->text)
        return {};
    // The view points into the node's own copy and holds only until the text is replaced or the
    // item is deleted.
    return QStringView(n->text, qsizetype(n->textLength));
}

bool TreeModel::setText(TreeItem item, QStringView text)
{
    Node *n = liveNode(item);
    if (!n)
        return false;
    const quint32 length = clampedLength(text);
    // The new copy is made before the old one is freed, so a failure keeps the old text.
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
    // The value field holds either data or the key, so a keyed item reports 0.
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
            SiblingKeySearch::dropSearch(*p.chunked);
    }
    // A text key's block is owned by the node and freed here; a handle is only dropped.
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
    // Only owned text keys have a view; a handle key's text must come through keyText.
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
    // The key is built first, so running out of memory leaves the previous key in place.
    if (!block)
        return false;
    const QStringView text(block->units, qsizetype(block->length));
    // The order check sees the item still holding its previous key; the search is told of the new
    // key only once it is stored.
    search->checkKeyOrder(item.slot, KeyRef { text }, text);
    takeKey(item.slot, reinterpret_cast<quintptr>(block), false);
    search->noteKey(item.slot, text);
    return true;
}

void TreeModel::takeKey(quint32 slot, quintptr value, bool isHandle)
{
    Node &n = node(slot);
    // The previous key's text block, if any, is freed before it is overwritten; a handle needs no
    // freeing.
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
    // The text to note is asked for before the handle is stored, and the order check runs on it as
    // in setKey.
    const QString text = search->keyTextToNote(item.slot, key);
    search->checkKeyOrder(item.slot, key, text);
    takeKey(item.slot, quintptr(handle), true);
    search->noteKey(item.slot, text);
    return true;
}

bool TreeModel::replaceKeyHandle(TreeItem item, quint32 handle)
{
    Node *n = liveNode(item);
    if (!n || !n->isKeyed || !n->keyIsHandle)
        return false;
    // Only the stored handle changes; the search data and the order flag are left as they are.
    n->value = quintptr(handle);
    return true;
}

bool TreeModel::keyHandle(TreeItem item, quint32 *handle) const
{
    const Node *n = liveNode(item);
    if (!n || !n->isKeyed || !n->keyIsHandle)
        return false;
    // handle may be null, to test only whether the item has a handle key.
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
    // A missing or keyless item compares as an empty key.
    if (!n || !n->isKeyed)
        return OrdinalCompare(key, QStringView());
    return compareKeyRef(KeyRef { key }, *n);
}

int TreeModel::compareKey(quint32 handle, TreeItem item) const
{
    const Node *n = liveNode(item);
    if (!n || !n->isKeyed)
        return keySource ? OrdinalCompare(keySource->keyText(handle), QStringView()) : 0;
    return compareKeyRef(KeyRef { {}, handle, true }, *n);
}

bool TreeModel::image(TreeItem item, int *image, int *selectedImage) const
{
    const Node *n = liveNode(item);
    if (!n)
        return false;
    // Either output may be null.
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
    // Counts the node blocks, the block pointers, flat child arrays by capacity, and each chunked
    // list's own vectors and search data; item texts and key blocks are not included.
    size_t bytes = blocks.size() * BlockSize * sizeof(Node)
        + blocks.capacity() * sizeof(std::unique_ptr<Node[]>);
    for (quint32 slot = 0; slot < usedSlots; ++slot) {
        const Node &n = node(slot);
        if (!n.isChunked) {
            bytes += size_t(n.childCapacity) * sizeof(quint32);
            continue;
        }
        const ChunkedChildren &list = *n.chunked;
        // Chunks are counted by the capacity of the pointer vector, one Chunk and one pointer per
        // entry.
        bytes += sizeof(ChunkedChildren) + list.chunks.capacity() * (sizeof(Chunk) + sizeof(void *))
            + (list.rows.capacity() + list.positions.capacity() + list.freeIds.capacity())
                * sizeof(quint32);
        bytes += SiblingKeySearch::heapBytes(list);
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
    // Only a real change marks anything; marking the item itself walks up through its ancestors as
    // far as they show it.
    if (n->expanded != expanded) {
        n->expanded = expanded;
        markShownStale(item.slot);
    }
    return true;
}

TreeModel::Chunk &TreeModel::chunkOf(quint32 slot)
{
    // Only for a child of a chunked parent, whose row holds its chunk's id.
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
        // The root has no parent or chunk to mark.
        if (slot == 0)
            return;
        const Node &p = node(n.parent);
        if (p.isChunked)
            chunkOf(slot).shownStale = true;
        // The child of a collapsed parent is marked, with its chunk, but the parent is not, since
        // its own count stays 0.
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
    // One frame per node being counted: the root first, then each stale, expanded node with
    // children met on the way down.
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
        // A clean child keeps its count and is added by the caller.
        if (!c.shownStale)
            return false;
        if (c.expanded && c.childCount) {
            frames.push_back(Frame { child });
            return true;
        }
        // A collapsed or childless node shows no rows below it, so its count is settled without a
        // frame.
        c.shownRows = 0;
        c.shownStale = false;
        return false;
    };
    // Adds up the rows of items from f.at on; false when a child's frame came on top first
    // (f is then not to be touched: the frames may have moved).
    const auto countFrom = [this, &descend](Frame &f, const quint32 *items, quint32 count) {
        for (; f.at < count; ++f.at) {
            // When a frame is pushed, f.at is left on that child; once the child's frame is
            // counted and popped, the loop meets it again, now clean, and adds its rows.
            if (descend(items[f.at]))
                return false;
            f.rows += 1 + node(items[f.at]).shownRows;
        }
        return true;
    };
    // Say the root holds a stale collapsed A and a stale expanded B with two clean leaves: A
    // counts 0 at once, so rows is 1; B opens a frame that counts 2 and pops; the root resumes at
    // B and ends with 1 + (1 + 2) = 4.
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
                // A clean chunk is passed on its cached count without looking at its children.
                if (chunk.shownStale) {
                    if (!countFrom(f, chunk.items, chunk.count)) {
                        descended = true;
                        break;
                    }
                    chunk.shownRows = f.rows;
                    chunk.shownStale = false;
                    // Cleared for the next stale chunk; after a descent f.chunk is still this
                    // chunk, so the walk resumes inside it at f.at.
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
    // Each child counts its own row plus the rows it shows below it.
    quint32 rows = count;
    for (quint32 i = 0; i < count; ++i)
        rows += node(items[i]).shownRows;
    return rows;
}

int TreeModel::shownRowCount()
{
    updateShownRows();
    // The root itself is not a row, so this is every shown item below it.
    return int(node(0).shownRows);
}

// The rows that the siblings before slot take, with what they show below them (counts up to
// date).
quint32 TreeModel::shownRowsBefore(quint32 slot) const
{
    const Node &n = node(slot);
    const Node &p = node(n.parent);
    // In a flat list row is the child's place, so the siblings before it are the first row
    // entries.
    if (!p.isChunked)
        return shownRowsOf(p.children, n.row);
    const ChunkedChildren &list = *p.chunked;
    // Earlier chunks are passed on their cached counts, then the children before slot in its own
    // chunk are counted one by one.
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
    // Each level finds the child whose span, its row plus its shown rows, holds rest. If rest is
    // then 0 the child's own row is meant; otherwise one is taken off for that row and the search
    // goes into its children. With top-level A showing nothing and B showing 2 rows, row 2 passes
    // A (rest 1), stops at B, and finds B's first child at depth 1.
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
                // Whole chunks are skipped on their cached counts before one is searched.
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
    // An item under a collapsed ancestor has no row; this is checked before any count is updated.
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
    // Follows display order without the cached counts: the first child if the item is expanded,
    // otherwise the next sibling of the item or of its nearest ancestor that has one.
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
    // A first child is preceded by its parent, which for a top-level item is the root and so a
    // null handle.
    if (row == 0)
        return handleOf(n->parent);
    quint32 slot = childSlot(node(n->parent), row - 1);
    // Otherwise it is the last shown descendant of the sibling before it.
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
    // Top-level items have depth 0, matching the level itemAtRow reports.
    for (quint32 up = n->parent; up != 0; up = node(up).parent)
        ++depth;
    return depth;
}
