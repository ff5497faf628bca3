#pragma once

#include "treeitem.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleWidget>
#include <QPointer>

#include <unordered_map>

class CTreeControl;

// What assistive tools (a screen reader over AT-SPI) see of a CTreeControl: a Tree whose
// children are the shown rows, in the order they are drawn.
//
// The tree keeps nothing per item for it: a row's interface (Row) is made when a tool asks
// for that row, names its item by handle and reads everything from the tree when asked, so
// that it follows its item wherever the item's row goes. Interfaces of rows whose items were
// deleted are let go from time to time, and all of them with the tree.
class CTreeAccessible : public QAccessibleWidget
{
public:
    // One shown item: named by the text its row draws (CTreeControl::DrawnText), with its level (1
    // for a root) and its states.
    class Row : public QAccessibleInterface
    {
    public:
        Row(CTreeControl *tree, TreeItem item);

        TreeItem Item() const { return item; }
        int Level() const;

        bool isValid() const override;
        QObject *object() const override;
        QWindow *window() const override;
        QAccessibleInterface *childAt(int x, int y) const override;
        QAccessibleInterface *parent() const override;
        QAccessibleInterface *child(int index) const override;
        int childCount() const override;
        int indexOfChild(const QAccessibleInterface *child) const override;
        QString text(QAccessible::Text t) const override;
        void setText(QAccessible::Text t, const QString &text) override;
        QRect rect() const override;
        QAccessible::Role role() const override;
        QAccessible::State state() const override;

    private:
        QPointer<CTreeControl> tree;
        TreeItem item;
    };

    explicit CTreeAccessible(CTreeControl *tree);
    ~CTreeAccessible() override;

    // Makes every CTreeControl answer QAccessible::queryAccessibleInterface with one of these;
    // once per process, however often it is called.
    static void Install();

    // True while something hears the reports below: an assistive tool (the accessibility
    // layer is active) or a listener in the process.
    static bool IsListening();
    // A listener that hears every report of every tree, whether or not the accessibility
    // layer is active (where no platform bridge runs, as offscreen, it never is). Returns
    // the listener it replaces; null removes it.
    static QAccessible::UpdateHandler InstallListener(QAccessible::UpdateHandler listener);

    // Reports, while something listens: the caret is now item (a focus
    // event when the tree has the focus, and a selection event); the item at row was expanded
    // or collapsed (also told to AT-SPI directly, whose Qt bridge drops it); many rows
    // changed at once.
    static void CaretMoved(CTreeControl *tree, TreeItem item);
    static void ExpansionChanged(CTreeControl *tree, int row);
    static void RowsChanged(CTreeControl *tree);

    // The interface of the item's row, made when first asked for; null for an item that is
    // not valid.
    Row *RowOf(TreeItem item) const;

    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *focusChild() const override;

private:
    CTreeControl *treeControl() const;
    // Lets go of the interfaces of deleted items, once their number has doubled since the
    // last time, so that the work stays in proportion to the rows asked for.
    void sweep() const;
    static void report(QAccessibleEvent *event);

    mutable std::unordered_map<quint64, QAccessible::Id> rows; // TreeItem::toId -> interface
    mutable size_t sweepAt = 256;
};
