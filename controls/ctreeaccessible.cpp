/*
 * Gives assistive tools a view of CTreeControl: the factory registered by Install answers for each
 * tree with a CTreeAccessible, whose children are Row interfaces made on demand by RowOf,
 * registered with QAccessible and cached in rows by item id. The cache is pruned by sweep whenever
 * its size reaches sweepAt. The static reporters build events for a tree and pass them through
 * report, first to the in-process listener and then to Qt, but only while IsListening holds and
 * the tree's interface is one of these.
 */
#include "ctreeaccessible.h"

#include "atspistatechange.h"
#include "ctreecontrol.h"

#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Answers only for CTreeControl widgets; any other class gets null.
QAccessibleInterface *CreateTreeAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("CTreeControl") && object && object->isWidgetType())
        return new CTreeAccessible(static_cast<CTreeControl *>(object));
    return nullptr;
}

// The single process-wide listener that report calls; InstallListener swaps it.
QAccessible::UpdateHandler listener = nullptr;

// The dynamic_cast yields null when the tree's interface did not come from this factory, which
// makes every reporter return early.
CTreeAccessible *AccessibleOf(CTreeControl *tree)
{
    return dynamic_cast<CTreeAccessible *>(QAccessible::queryAccessibleInterface(tree));
}

} // namespace

// --- Row --------------------------------------------------------------------------------

CTreeAccessible::Row::Row(CTreeControl *treeControl, TreeItem rowItem)
    : tree(treeControl)
    , item(rowItem)
{
}

int CTreeAccessible::Row::Level() const
{
    // A root has depth 0, so its level is 1; an invalid row reports 0.
    return isValid() ? tree->GetItemDepth(item) + 1 : 0;
}

bool CTreeAccessible::Row::isValid() const
{
    return tree && tree->IsValidItem(item);
}

QObject *CTreeAccessible::Row::object() const
{
    return nullptr;
}

QWindow *CTreeAccessible::Row::window() const
{
    // Rows share the window of the tree's top-level widget.
    return tree ? tree->window()->windowHandle() : nullptr;
}

QAccessibleInterface *CTreeAccessible::Row::childAt(int, int) const
{
    return nullptr;
}

QAccessibleInterface *CTreeAccessible::Row::parent() const
{
    // The tree's interface, which the installed factory supplies.
    return tree ? QAccessible::queryAccessibleInterface(tree.data()) : nullptr;
}

QAccessibleInterface *CTreeAccessible::Row::child(int) const
{
    return nullptr;
}

int CTreeAccessible::Row::childCount() const
{
    return 0;
}

int CTreeAccessible::Row::indexOfChild(const QAccessibleInterface *) const
{
    return -1;
}

QString CTreeAccessible::Row::text(QAccessible::Text t) const
{
    if (t != QAccessible::Name || !isValid())
        return {};
    // What the row shows, not the whole text: a tool asks for the name at every move of the
    // caret, and an item's text may run to megabytes.
    return tree->DrawnText(item);
}

void CTreeAccessible::Row::setText(QAccessible::Text, const QString &) { }

QRect CTreeAccessible::Row::rect() const
{
    if (!isValid())
        return {};
    const QRect row = tree->GetItemRect(item, false);
    // A row with no valid rectangle reports an empty one; state() marks the same case invisible.
    if (!row.isValid())
        return {};
    // The rectangle is in viewport coordinates, while tools expect screen coordinates.
    return QRect(tree->viewport()->mapToGlobal(row.topLeft()), row.size());
}

QAccessible::Role CTreeAccessible::Row::role() const
{
    return QAccessible::TreeItem;
}

QAccessible::State CTreeAccessible::Row::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    state.selectable = true;
    state.focusable = true;
    // The caret is the tree's single selected item, so at most one row reads as selected or
    // focused.
    const bool isCaret = tree->GetSelectedItem() == item;
    state.selected = isCaret;
    state.focused = isCaret && tree->hasFocus();
    if (tree->ItemHasChildren(item)) {
        state.expandable = true;
        const bool expanded = tree->GetItemState(item, CTreeControl::StateExpanded) != 0;
        state.expanded = expanded;
        state.collapsed = !expanded;
    }
    // No rectangle means invisible; a rectangle outside the viewport means only scrolled away, so
    // offscreen.
    const QRect row = tree->GetItemRect(item, false);
    if (!row.isValid())
        state.invisible = true;
    else if (!tree->viewport()->rect().intersects(row))
        state.offscreen = true;
    return state;
}

// --- Tree -------------------------------------------------------------------------------

CTreeAccessible::CTreeAccessible(CTreeControl *tree)
    : QAccessibleWidget(tree, QAccessible::Tree)
{
}

CTreeAccessible::~CTreeAccessible()
{
    // Each cached row interface was registered by RowOf, so the tree deletes all of them when it
    // goes.
    for (const auto &[item, id] : rows)
        QAccessible::deleteAccessibleInterface(id);
}

void CTreeAccessible::Install()
{
    // The static local runs its initializer once, however many times Install is called.
    static const bool installed = [] {
        QAccessible::installFactory(&CreateTreeAccessible);
        return true;
    }();
    (void)installed;
}

CTreeControl *CTreeAccessible::treeControl() const
{
    return static_cast<CTreeControl *>(widget());
}

CTreeAccessible::Row *CTreeAccessible::RowOf(TreeItem item) const
{
    CTreeControl *tree = treeControl();
    if (!tree->IsValidItem(item))
        return nullptr;
    // The cached id can outlive its interface; when accessibleInterface finds nothing, the entry
    // is dropped and a fresh Row is registered.
    const auto found = rows.find(item.toId());
    if (found != rows.end()) {
        if (auto *row = static_cast<Row *>(QAccessible::accessibleInterface(found->second)))
            return row;
        rows.erase(found);
    }
    // The sweep runs before the new entry is added, so the new row is never swept away at once.
    if (rows.size() >= sweepAt)
        sweep();
    auto *row = new Row(tree, item);
    rows.emplace(item.toId(), QAccessible::registerAccessibleInterface(row));
    return row;
}

void CTreeAccessible::sweep() const
{
    CTreeControl *tree = treeControl();
    std::vector<QAccessible::Id> gone;
    for (auto entry = rows.begin(); entry != rows.end();) {
        // Entries whose item is still valid stay in the map.
        if (tree->IsValidItem(TreeItem::fromId(entry->first))) {
            ++entry;
            continue;
        }
        gone.push_back(entry->second);
        entry = rows.erase(entry);
    }
    // Ids are deleted only after their entries have left the map.
    for (QAccessible::Id id : gone)
        QAccessible::deleteAccessibleInterface(id);
    // With 300 rows left, the next sweep comes at 600; the threshold never drops below 256.
    sweepAt = std::max<size_t>(256, 2 * rows.size());
}

QAccessibleInterface *CTreeAccessible::childAt(int x, int y) const
{
    CTreeControl *tree = treeControl();
    // Tools pass screen points; HitTest works in viewport coordinates.
    const QPoint point = tree->viewport()->mapFromGlobal(QPoint(x, y));
    return RowOf(tree->HitTest(point));
}

QAccessibleInterface *CTreeAccessible::child(int index) const
{
    if (index < 0)
        return nullptr;
    // The index counts shown rows in drawn order, the same numbering that childCount and
    // indexOfChild use.
    return RowOf(treeControl()->GetItemAtRow(index));
}

int CTreeAccessible::childCount() const
{
    return treeControl()->GetShownRowCount();
}

int CTreeAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *row = dynamic_cast<const Row *>(child);
    // A Row whose parent is another tree's interface is not a child of this one.
    if (!row || !row->isValid() || row->parent() != this)
        return -1;
    return treeControl()->GetItemRow(row->Item());
}

QAccessibleInterface *CTreeAccessible::focusChild() const
{
    CTreeControl *tree = treeControl();
    if (!tree->hasFocus())
        return nullptr;
    const TreeItem caret = tree->GetSelectedItem();
    // A caret with no shown row has no interface to report.
    return tree->GetItemRow(caret) >= 0 ? RowOf(caret) : nullptr;
}

bool CTreeAccessible::IsListening()
{
    return listener || QAccessible::isActive();
}

QAccessible::UpdateHandler CTreeAccessible::InstallListener(QAccessible::UpdateHandler handler)
{
    return std::exchange(listener, handler);
}

void CTreeAccessible::report(QAccessibleEvent *event)
{
    // The listener hears every report even when Qt's accessibility layer is inactive.
    if (listener)
        listener(event);
    QAccessible::updateAccessibility(event);
}

void CTreeAccessible::CaretMoved(CTreeControl *tree, TreeItem item)
{
    if (!IsListening() || !AccessibleOf(tree))
        return;
    const int row = tree->GetItemRow(item);
    // An item that is not in a shown row has no child index, so nothing is reported.
    if (row < 0)
        return;
    if (tree->hasFocus()) {
        QAccessibleEvent focus(tree, QAccessible::Focus);
        focus.setChild(row);
        report(&focus);
    }
    QAccessibleEvent selection(tree, QAccessible::Selection);
    selection.setChild(row);
    report(&selection);
}

void CTreeAccessible::ExpansionChanged(CTreeControl *tree, int row)
{
    if (!IsListening() || !AccessibleOf(tree))
        return;
    QAccessible::State changed;
    // Setting both flags reports both states as changed, whichever way the row went.
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(tree, changed);
    event.setChild(row);
    report(&event);
    // Qt's AT-SPI bridge drops this event; a screen reader there hears it from here.
    if (QAccessibleInterface *rowInterface = AccessibleOf(tree)->child(row))
        SendAtSpiStateChange(
            rowInterface, QStringLiteral("expanded"), rowInterface->state().expanded);
}

void CTreeAccessible::RowsChanged(CTreeControl *tree)
{
    if (!IsListening() || !AccessibleOf(tree))
        return;
    // A single reorder event on the tree stands for the whole batch of row changes.
    QAccessibleEvent event(tree, QAccessible::ObjectReorder);
    report(&event);
}
