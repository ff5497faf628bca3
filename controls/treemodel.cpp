#include "treemodel.h"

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

} // namespace

TreeModel::TreeModel(QObject *parent)
    : QAbstractItemModel(parent)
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

const TreeModel::Node *TreeModel::nodeOfIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return &node(0);
    const quintptr slot = index.internalId();
    if (slot == 0 || slot >= usedSlots || index.model() != this)
        return nullptr;
    const Node &n = node(quint32(slot));
    return n.live ? &n : nullptr;
}

TreeItem TreeModel::handleOf(quint32 slot) const
{
    return slot == 0 ? TreeItem() : TreeItem(slot, node(slot).generation);
}

QModelIndex TreeModel::indexOfSlot(quint32 slot) const
{
    return slot == 0 ? QModelIndex() : createIndex(int(node(slot).row), 0, quintptr(slot));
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
    if (n.isKeyed)
        std::free(reinterpret_cast<void *>(n.value));
    std::free(n.children);
    n.text = nullptr;
    n.children = nullptr;
    n.value = 0;
    n.isKeyed = false;
    n.textLength = n.childCount = n.childCapacity = 0;
}

// Frees a detached subtree. Iterative: a result tree may be deeper than the stack allows.
void TreeModel::releaseNode(quint32 top)
{
    std::vector<quint32> pending { top };
    while (!pending.empty()) {
        const quint32 slot = pending.back();
        pending.pop_back();
        Node &n = node(slot);
        pending.insert(pending.end(), n.children, n.children + n.childCount);
        releaseContents(n);
        n.live = false;
        n.parent = freeSlots;
        freeSlots = slot;
        --liveCount;
    }
}

bool TreeModel::reserveChild(Node &parent)
{
    if (parent.childCount < parent.childCapacity)
        return true;
    const quint32 capacity = parent.childCapacity ? parent.childCapacity * 2 : 1;
    auto *grown
        = static_cast<quint32 *>(std::realloc(parent.children, size_t(capacity) * sizeof(quint32)));
    if (!grown)
        return false;
    parent.children = grown;
    parent.childCapacity = capacity;
    return true;
}

void TreeModel::insertChild(Node &parent, quint32 row, quint32 child)
{
    quint32 *at = parent.children + row;
    std::memmove(at + 1, at, size_t(parent.childCount - row) * sizeof(quint32));
    *at = child;
    ++parent.childCount;
    for (quint32 r = row; r < parent.childCount; ++r)
        node(parent.children[r]).row = r;
}

void TreeModel::removeChild(Node &parent, quint32 row)
{
    quint32 *at = parent.children + row;
    std::memmove(at, at + 1, size_t(parent.childCount - row - 1) * sizeof(quint32));
    --parent.childCount;
    for (quint32 r = row; r < parent.childCount; ++r)
        node(parent.children[r]).row = r;
    if (parent.childCount == 0) {
        std::free(parent.children);
        parent.children = nullptr;
        parent.childCapacity = 0;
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
            row = a->row + 1;
        }
    }

    // Everything that can fail is done before the view hears of the new row.
    const quint32 textLength = clampedLength(text);
    char16_t *units = copyUnits(text, textLength);
    if ((textLength && !units) || !reserveChild(node(parentSlot)) || !reserveSlot()) {
        std::free(units);
        return {};
    }

    if (!quiet && node(0).childCount == 0)
        beginQuietBuild();
    if (!quiet)
        beginInsertRows(indexOfSlot(parentSlot), int(row), int(row));
    const quint32 slot = allocateSlot();
    Node &n = node(slot);
    n.text = units;
    n.textLength = textLength;
    n.parent = parentSlot;
    n.image = clampedImage(image);
    n.selectedImage = clampedImage(selectedImage);
    insertChild(node(parentSlot), row, slot);
    if (!quiet)
        endInsertRows();
    return handleOf(slot);
}

bool TreeModel::deleteItem(TreeItem item)
{
    const Node *n = liveNode(item);
    if (!n)
        return false;
    const quint32 parentSlot = n->parent;
    const quint32 row = n->row;
    if (!quiet)
        beginRemoveRows(indexOfSlot(parentSlot), int(row), int(row));
    removeChild(node(parentSlot), row);
    releaseNode(item.slot);
    if (!quiet)
        endRemoveRows();
    return true;
}

void TreeModel::deleteAllItems()
{
    // The rebuild that normally follows runs in the same reset.
    beginQuietBuild();
    for (quint32 slot = 0; slot < usedSlots; ++slot)
        releaseContents(node(slot));
    clearStorage();
}

void TreeModel::beginQuietBuild()
{
    if (quiet)
        return;
    beginResetModel();
    quiet = true;
    QMetaObject::invokeMethod(this, &TreeModel::settle, Qt::QueuedConnection);
}

void TreeModel::settle()
{
    if (!quiet)
        return;
    quiet = false;
    endResetModel();
}

TreeItem TreeModel::parentItem(TreeItem item) const
{
    const Node *n = liveNode(item);
    return n ? handleOf(n->parent) : TreeItem();
}

TreeItem TreeModel::firstChild(TreeItem item) const
{
    const Node *n = item.isNull() ? &node(0) : liveNode(item);
    return n && n->childCount ? handleOf(n->children[0]) : TreeItem();
}

TreeItem TreeModel::lastChild(TreeItem item) const
{
    const Node *n = item.isNull() ? &node(0) : liveNode(item);
    return n && n->childCount ? handleOf(n->children[n->childCount - 1]) : TreeItem();
}

TreeItem TreeModel::nextSibling(TreeItem item) const
{
    const Node *n = liveNode(item);
    if (!n)
        return {};
    const Node &p = node(n->parent);
    return n->row + 1 < p.childCount ? handleOf(p.children[n->row + 1]) : TreeItem();
}

TreeItem TreeModel::previousSibling(TreeItem item) const
{
    const Node *n = liveNode(item);
    if (!n || n->row == 0)
        return {};
    return handleOf(node(n->parent).children[n->row - 1]);
}

int TreeModel::childCount(TreeItem item) const
{
    const Node *n = item.isNull() ? &node(0) : liveNode(item);
    return n ? int(n->childCount) : 0;
}

TreeItem TreeModel::childAt(TreeItem parent, int row) const
{
    const Node *p = parent.isNull() ? &node(0) : liveNode(parent);
    return p && row >= 0 && quint32(row) < p->childCount ? handleOf(p->children[row]) : TreeItem();
}

int TreeModel::rowOf(TreeItem item) const
{
    const Node *n = liveNode(item);
    return n ? int(n->row) : -1;
}

bool TreeModel::childKeysOrdered(TreeItem parent) const
{
    const Node *p = parent.isNull() ? &node(0) : liveNode(parent);
    return p && !p->childKeysUnordered;
}

// Called before n takes the key: compares it with the nearest keyed siblings on either side.
void TreeModel::noteKeyChange(const Node &n, QStringView key)
{
    Node &p = node(n.parent);
    if (p.childKeysUnordered)
        return;
    bool ordered = true;
    quint32 steps = 0;
    for (quint32 r = n.row; ordered && r > 0; --r) {
        const Node &before = node(p.children[r - 1]);
        if (before.isKeyed) {
            ordered = compareKeys(keyOf(before.value), key) <= 0;
            break;
        }
        ordered = ++steps < NeighbourReach;
    }
    steps = 0;
    for (quint32 r = n.row + 1; ordered && r < p.childCount; ++r) {
        const Node &after = node(p.children[r]);
        if (after.isKeyed) {
            ordered = compareKeys(key, keyOf(after.value)) <= 0;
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
    if (!quiet) {
        const QModelIndex index = indexOfSlot(item.slot);
        emit dataChanged(index, index, { Qt::DisplayRole, Qt::EditRole });
    }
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
    const quintptr before = n->isKeyed ? 0 : n->value;
    if (n->isKeyed)
        std::free(reinterpret_cast<void *>(n->value));
    n->isKeyed = false;
    n->value = value;
    if (before != value && !quiet) {
        const QModelIndex index = indexOfSlot(item.slot);
        emit dataChanged(index, index, { ItemDataRole });
    }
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
    if (!n || !n->isKeyed)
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
    noteKeyChange(*n, QStringView(block->units, qsizetype(block->length)));
    const bool wasMarked = !n->isKeyed && n->value != 0;
    if (n->isKeyed)
        std::free(reinterpret_cast<void *>(n->value));
    n->value = reinterpret_cast<quintptr>(block);
    n->isKeyed = true;
    if (wasMarked && !quiet) {
        const QModelIndex index = indexOfSlot(item.slot);
        emit dataChanged(index, index, { ItemDataRole });
    }
    return true;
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
    if (!quiet) {
        const QModelIndex index = indexOfSlot(item.slot);
        emit dataChanged(index, index, { ImageRole, SelectedImageRole });
    }
    return true;
}

void TreeModel::setEditable(bool on)
{
    editable = on;
}

QModelIndex TreeModel::indexOf(TreeItem item) const
{
    return liveNode(item) ? indexOfSlot(item.slot) : QModelIndex();
}

TreeItem TreeModel::itemOf(const QModelIndex &index) const
{
    if (!index.isValid() || !nodeOfIndex(index))
        return {};
    return handleOf(quint32(index.internalId()));
}

size_t TreeModel::structureBytes() const
{
    size_t bytes = blocks.size() * BlockSize * sizeof(Node)
        + blocks.capacity() * sizeof(std::unique_ptr<Node[]>);
    for (quint32 slot = 0; slot < usedSlots; ++slot)
        bytes += size_t(node(slot).childCapacity) * sizeof(quint32);
    return bytes;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const Node *p = nodeOfIndex(parent);
    if (!p || quint32(row) >= p->childCount)
        return {};
    return createIndex(row, 0, quintptr(p->children[row]));
}

QModelIndex TreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const Node *n = nodeOfIndex(child);
    return n ? indexOfSlot(n->parent) : QModelIndex();
}

QModelIndex TreeModel::sibling(int row, int column, const QModelIndex &index) const
{
    if (!index.isValid() || column != 0 || row < 0)
        return {};
    const Node *n = nodeOfIndex(index);
    if (!n)
        return {};
    const Node &p = node(n->parent);
    if (quint32(row) >= p.childCount)
        return {};
    return createIndex(row, 0, quintptr(p.children[row]));
}

int TreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const Node *p = nodeOfIndex(parent);
    return p ? int(p->childCount) : 0;
}

int TreeModel::columnCount(const QModelIndex &parent) const
{
    return parent.column() > 0 ? 0 : 1;
}

bool TreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant TreeModel::data(const QModelIndex &index, int role) const
{
    const Node *n = index.isValid() ? nodeOfIndex(index) : nullptr;
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return n->text ? QString(reinterpret_cast<const QChar *>(n->text), n->textLength)
                       : QString();
    case ImageRole:
        return int(n->image);
    case SelectedImageRole:
        return int(n->selectedImage);
    case ItemDataRole:
        return QVariant::fromValue<quintptr>(n->isKeyed ? 0 : n->value);
    default:
        return {};
    }
}

bool TreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !editable)
        return false;
    const TreeItem item = itemOf(index);
    if (!item)
        return false;
    emit labelEdited(item, value.toString());
    return true;
}

Qt::ItemFlags TreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable)
        f |= Qt::ItemIsEditable;
    return f;
}
