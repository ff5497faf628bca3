#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QtGlobal>

#include <cstddef>
#include <functional>

// Handle of one item of a CTreeControl, the counterpart of the tree view's item handle.
//
// A handle is a slot number and the generation of the item that filled the slot. A slot is
// reused after its item was deleted, but with a new generation, so a handle kept past the
// deletion of its item never names another item: every operation given such a handle fails
// (returns a null handle, false, 0 or an empty text) instead of touching a stranger.
//
// The null handle (TreeItem()) stands for "no item": as a parent it means the root level.
// TreeItem::First() and TreeItem::Last() are insert positions only, never items.
class TreeItem
{
public:
    constexpr TreeItem() = default;

    // Insert position: before every other child of the parent.
    static constexpr TreeItem First() { return TreeItem(FirstSlot, 0); }
    // Insert position: after every other child of the parent.
    static constexpr TreeItem Last() { return TreeItem(LastSlot, 0); }

    constexpr bool isNull() const { return slot == 0; }
    explicit constexpr operator bool() const { return slot != 0; }

    // One number for the handle (for hashing, logging or carrying it through a QVariant).
    constexpr quint64 toId() const { return (quint64(generation) << 32) | slot; }
    static constexpr TreeItem fromId(quint64 id)
    {
        return TreeItem(quint32(id), quint32(id >> 32));
    }

    friend constexpr bool operator==(TreeItem a, TreeItem b)
    {
        return a.slot == b.slot && a.generation == b.generation;
    }
    friend constexpr bool operator!=(TreeItem a, TreeItem b) { return !(a == b); }

private:
    friend class TreeModel;

    static constexpr quint32 FirstSlot = 0xFFFFFFFFu;
    static constexpr quint32 LastSlot = 0xFFFFFFFEu;

    constexpr TreeItem(quint32 s, quint32 g)
        : slot(s)
        , generation(g)
    {
    }

    quint32 slot = 0;
    quint32 generation = 0;
};

inline size_t qHash(TreeItem item, size_t seed = 0) noexcept
{
    return ::qHash(item.toId(), seed);
}

template <> struct std::hash<TreeItem>
{
    size_t operator()(TreeItem item) const noexcept { return std::hash<quint64>()(item.toId()); }
};

Q_DECLARE_METATYPE(TreeItem)
