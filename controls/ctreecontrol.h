#pragma once

#include "treeitem.h"
#include "treemodel.h"

#include <QAbstractScrollArea>
#include <QBrush>
#include <QColor>
#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

class QTimer;

class QLineEdit;
class QPainter;
class QStyleOption;

// The tree of every view: the operations tree, the site and page trees of the dialogs and the
// per-session result trees.
//
// A tree view of its own over a compact store (TreeModel), driven through a handle API in the
// manner of a classic tree control: items are named by TreeItem handles, inserted under a
// parent after a given sibling, walked by parent, child and sibling, and carry a text, one
// pointer-sized item data value (or an owned key text) and optional images. Every operation is
// O(1) except where noted, so a tree of a million items builds, expands and scrolls without
// stalling the UI thread.
//
// Handles: a null handle (TreeItem()) means "no item"; as a parent it is the root level. Any
// operation given a handle of a deleted item, of another tree or a position handle where an
// item is needed fails harmlessly (null handle, false, 0 or an empty text).
//
// Selection: the tree has one selected item, the caret; it is drawn in the control's own
// colours (see CustomDraw) whether or not the tree has the keyboard focus.
//
// The view keeps nothing per row: all rows are as high as the font (or an image), a row's
// place is its number among the shown rows (see TreeModel), and painting walks the store from
// the first row in sight, so that a paint costs the rows in sight and the depth, whatever the
// size of the tree. Changes only mark what they touch; the view catches up once per turn of
// the event loop, or at once when asked for rows (expand, select, scroll, hit test,
// rectangles). The width to scroll over is the widest row drawn so far.
//
// The user: a click selects (on a button it expands or collapses), a double click expands or
// collapses, the arrow, page, Home and End keys move the caret (Left and Right also collapse
// and expand, as do '-' and '+', but those of the main keys go on with a text being typed),
// '*' on the keypad expands the caret and everything below it,
// Backspace moves the caret to its parent, F2 edits the caret's label while label editing is
// on, and the wheel scrolls. With Ctrl the arrow, page, Home and End keys scroll and leave the
// caret. Typing moves the caret to the next shown item whose text begins with what was typed
// (case-insensitive); keys that follow one another within the keyboard input interval extend
// the typed text, and one character typed again and again steps through the items it begins.
// Collapsing an item with the caret below it moves the caret to the item.
//
// Drawing: a row shows at most the first DrawnTextLimit characters of its text, and an
// ellipsis after them, so that a paint costs the same for a text of any length; GetItemText
// and the other accessors keep the whole text.
//
// Accessibility: the tree is a Tree to assistive tools (CTreeAccessible), its children the
// shown rows, each named by the text its row draws; moves of the caret and expansions are
// reported to them.
//
// Notifications: itemSelectionChanged (the caret moved, by the user or by SelectItem or by the
// deletion of the caret item), treeClicked (a left press on the tree, sent before the tree's
// own click processing), labelEditEnded (a label edit started by EditLabel ended). The context
// menu is the widget's own (contextMenuPolicy and customContextMenuRequested, in viewport
// coordinates).
class CTreeControl : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // Item data markers. Any other value is the owner's (a pointer, an index); a key text set
    // with SetItemKey is a fourth kind that GetItemData never reports, so a key can never be
    // taken for a marker.
    static constexpr quintptr ErrorItemData = 9; // drawn in ErrorTextColor
    static constexpr quintptr CapabilitiesItemData = 10;

    // Item states (GetItemState, ItemRecord::state).
    enum ItemState : unsigned {
        StateSelected = 0x0002, // the caret
        StateExpanded = 0x0020,
    };

    enum class ExpandAction { Expand, Collapse, Toggle };

    // Where a point lies relative to the row it hits (HitTest).
    enum HitTestFlag : unsigned {
        HitNowhere = 0x0001, // below the last row, or not in the viewport
        HitOnItemIcon = 0x0002,
        HitOnItemLabel = 0x0004,
        HitOnItemIndent = 0x0008, // left of the item, outside its button
        HitOnItemButton = 0x0010,
        HitOnItemRight = 0x0020, // right of the item's text
        HitOnItem = HitOnItemIcon | HitOnItemLabel,
    };

    // An item read whole (GetItem), or inserted whole (InsertItem): what a copy of an item
    // carries.
    struct ItemRecord
    {
        QString text;
        int image = -1;
        int selectedImage = -1;
        unsigned state = 0; // StateExpanded is applied on insertion; StateSelected is not
        quintptr data = 0; // the item data, when hasKey is false
        bool hasKey = false;
        QString key; // the owned key text, when hasKey is true
    };

    // The colours chosen for one item (OnCustomDraw).
    struct CustomDraw
    {
        QColor textColor;
        QColor textBackground; // invalid: the tree's own background (nothing painted)
        bool fill = false; // fillRect is filled with fillBrush before the row is drawn
        QRect fillRect; // viewport coordinates
        QBrush fillBrush;
    };

    explicit CTreeControl(QWidget *parent = nullptr);
    ~CTreeControl() override;

    // The most characters of an item's text that its row draws and measures: more than a
    // row shows in any window (the platform's tree shows fewer still), and few enough that a
    // row of a text of any length paints at the cost of a short one.
    static constexpr int DrawnTextLimit = 1024;
    // Ends a drawn text that was cut: a horizontal ellipsis.
    static constexpr QChar CutTextMark { 0x2026 };

    // Colours, fixed at construction.
    const QColor TextColor { 0, 0, 0 };
    const QColor ErrorTextColor { 255, 0, 0 };
    const QColor FocusSelectionColor { 205, 232, 255 };
    const QColor NoFocusSelectionColor { 217, 217, 217 };
    const QBrush FocusSelectionBrush { FocusSelectionColor };
    const QBrush NoFocusSelectionBrush { NoFocusSelectionColor };

    // --- Building -------------------------------------------------------------------------
    // Inserts an item with item data 0 under parent (null: a root) after the sibling after:
    // TreeItem::First(), TreeItem::Last(), a null handle (last as well) or an existing child of
    // parent. Returns the new item, or a null handle when parent is not an item of this tree
    // or after is not one of its children. Appending is O(1); inserting before existing
    // siblings renumbers the siblings behind the new item.
    TreeItem InsertItem(QStringView text, TreeItem parent = {}, TreeItem after = TreeItem::Last());
    TreeItem InsertItem(QStringView text, int image, int selectedImage, TreeItem parent = {},
        TreeItem after = TreeItem::Last());
    TreeItem InsertItem(
        const ItemRecord &record, TreeItem parent = {}, TreeItem after = TreeItem::Last());
    // Inserts an item so that it becomes the child at index of parent (0 to GetChildCount):
    // the same as after the child at index - 1, without reading that child. A null handle
    // for an index outside or a parent that is not an item of this tree.
    TreeItem InsertItemAt(QStringView text, TreeItem parent, int index);
    // Deletes an item with its whole subtree (texts, keys and handles go with it). When the
    // caret is in that subtree the caret moves to a neighbour, as the view decides.
    bool DeleteItem(TreeItem item);
    // Deletes every item; the caret becomes none. Always succeeds.
    bool DeleteAllItems();
    // Moves items, each with its whole subtree, to be children of parent (null: roots) from
    // index on (0 to GetChildCount), in their order. The items keep their handles and all they
    // hold; the caret stays on its item, and an edit of a moved item goes on. False, with
    // nothing moved, when an item is not one of this tree's, is named twice, is already a
    // child of parent, or is parent or one of its ancestors, or for an index outside (and
    // when memory runs out, with the items before the one it ran out at moved). Costs the
    // depth of parent once, then each item about what its deletion and insertion cost.
    bool MoveItems(const std::vector<TreeItem> &items, TreeItem parent, int index);
    // The same, but the items are handed over rather than freed: the store that holds them
    // is plain data, so that the caller may free it on another thread (a large tree takes
    // long to free). The tree goes on empty; the handles of the items taken stay void here.
    std::unique_ptr<TreeModel> TakeAllItems();

    // --- Walking --------------------------------------------------------------------------
    TreeItem GetRootItem() const; // the first root
    TreeItem GetLastRootItem() const;
    TreeItem GetChildItem(TreeItem item) const; // first child; of null: the first root
    TreeItem GetLastChildItem(TreeItem item) const; // of null: the last root
    TreeItem GetNextSiblingItem(TreeItem item) const;
    TreeItem GetPrevSiblingItem(TreeItem item) const;
    TreeItem GetParentItem(TreeItem item) const; // null for a root
    bool ItemHasChildren(TreeItem item) const;
    int GetChildCount(TreeItem item) const; // of null: the number of roots
    // The child at a position among parent's children (null: the roots), or null.
    TreeItem GetChildAt(TreeItem parent, int index) const;
    // The item's position among its siblings, or -1 for an invalid handle.
    int GetItemIndex(TreeItem item) const;
    // True while the keyed children of parent (null: the roots) are known to be in ascending
    // ordinal order of their keys, keyless children aside; false when a key set on one of them
    // may have broken that order, until the last of them is deleted. Kept up to date by
    // SetItemKey at little cost (it looks at a bounded number of neighbours).
    bool AreChildKeysOrdered(TreeItem parent) const;
    // The index of the first child of parent whose key is greater than key (the child count
    // when none is), when the tree can tell it without reading most of the children: all of
    // them keyed, in order and many. -1 otherwise (search the children's keys).
    int FindGreaterKeyIndex(TreeItem parent, QStringView key) const;
    int FindGreaterKeyIndex(TreeItem parent, quint32 keyHandle) const;
    int GetCount() const; // every item of the tree
    // The last root whose text equals text, or null when no root has it. The answer for the
    // text last asked about is remembered and kept up to date by every insertion, deletion
    // and text change, so that asking again costs nothing however many roots came since.
    TreeItem FindLastRootWithText(QStringView text) const;
    bool IsValidItem(TreeItem item) const;

    // --- Contents -------------------------------------------------------------------------
    QString GetItemText(TreeItem item) const;
    // The text without a copy; valid until the item's text changes or the item is deleted.
    QStringView ItemTextView(TreeItem item) const;
    bool SetItemText(TreeItem item, QStringView text);

    // Item data: 0, a marker, or an owner's value. 0 for an item that holds a key.
    quintptr GetItemData(TreeItem item) const;
    // Sets the item data; a key the item held is freed.
    bool SetItemData(TreeItem item, quintptr value);
    // Gives the item its own copy of a key text in place of its item data; the key is freed
    // with the item.
    bool SetItemKey(TreeItem item, QStringView key);
    bool HasItemKey(TreeItem item) const;
    // The whole key text, however it is held.
    QString GetItemKey(TreeItem item) const;
    // The key without a copy; valid until the key changes or the item is deleted. Empty for
    // a key held as a handle (use GetItemKey or CompareItemKey).
    QStringView ItemKeyView(TreeItem item) const;

    // Keys held as handles: an item names its key by a handle of the tree's key source, so
    // that it holds four bytes instead of a copy of its key text. The source outlives every
    // item that names one of its handles, or is unset (null) before it goes.
    using KeySource = TreeModel::KeySource;
    void SetKeySource(const KeySource *source);
    const KeySource *GetKeySource() const;
    bool SetItemKeyHandle(TreeItem item, quint32 handle);
    // Gives an item that holds its key as a handle another handle of the same key text (when
    // the source renumbers its keys); the order of keys is not looked at again.
    bool ReplaceItemKeyHandle(TreeItem item, quint32 handle);
    // True, with the handle, when the item's key is held as a handle.
    bool GetItemKeyHandle(TreeItem item, quint32 *handle) const;
    // Ordinal order of a key (a text, or a handle of the key source) against the item's key,
    // whichever way each is held: UTF-16 code units by value, a prefix first.
    int CompareItemKey(QStringView key, TreeItem item) const;
    int CompareItemKey(quint32 keyHandle, TreeItem item) const;

    bool GetItemImage(TreeItem item, int &image, int &selectedImage) const;
    bool SetItemImage(TreeItem item, int image, int selectedImage);
    // The states of mask that the item has (StateSelected, StateExpanded).
    unsigned GetItemState(TreeItem item, unsigned mask) const;
    ItemRecord GetItem(TreeItem item) const;

    // The normal image list: item image n is images[n]; -1 or an index outside it draws
    // none. An empty list means the tree has no image list.
    void SetImageList(const QList<QIcon> &images);
    bool HasImageList() const { return !imageList.isEmpty(); }
    QSize ImageSize() const { return QSize(16, 16); }

    // --- View -----------------------------------------------------------------------------
    // Expands, collapses or toggles an item; false for an item without children (nothing
    // changes) or an invalid handle. O(1): expanding a whole tree item by item costs the
    // view one count of the rows, afterwards.
    bool Expand(TreeItem item, ExpandAction action = ExpandAction::Expand);
    // Expands the item's ancestors and scrolls the item into view.
    bool EnsureVisible(TreeItem item);
    // Makes the item the caret; a null handle clears the selection.
    bool SelectItem(TreeItem item);
    TreeItem GetSelectedItem() const;
    // The item of the row at a point in viewport coordinates (anywhere in its row), or null;
    // flags, when given, tell where in the row the point lies.
    TreeItem HitTest(QPoint point, unsigned *flags = nullptr) const;
    // The item's row (textOnly false) or the rectangle of its icon-less text (textOnly true),
    // in viewport coordinates; empty when the item is not shown (collapsed away).
    QRect GetItemRect(TreeItem item, bool textOnly) const;

    // Label editing: off by default. While on, EditLabel opens an editor on the item; the
    // outcome arrives as labelEditEnded: committed by Enter or when the editor loses the
    // focus, cancelled by Escape or by the deletion of the item. The tree never changes the
    // text itself: the owner does (SetItemText) if it accepts the new text.
    void SetEditLabels(bool on);
    bool isEditLabels() const;
    bool EditLabel(TreeItem item);

    // Colour choice for an item in the tree's present state: the caret of a focused tree on
    // FocusSelectionColor, the caret of an unfocused tree on NoFocusSelectionColor, any other
    // item on the tree's background; text in TextColor, or ErrorTextColor for item data
    // ErrorItemData. With an image list the fill of the caret runs from the left edge of the
    // viewport to the end of its text.
    CustomDraw OnCustomDraw(TreeItem item) const;

    // The rectangle of the item's text within a row rectangle (used by drawing and hit tests).
    QRect TextRectInRow(TreeItem item, const QRect &rowCell) const;
    QRect IconRectInRow(const QRect &rowCell) const;

    // What the item's row draws, and what assistive tools hear as the row's name: the whole
    // text up to DrawnTextLimit characters; of a longer text its first DrawnTextLimit
    // characters (one fewer where the limit would split a surrogate pair) followed by
    // CutTextMark, so that the row shows that it is cut.
    QString DrawnText(TreeItem item) const;

    // Shown rows: an item is shown while all its ancestors are expanded; the shown items are
    // numbered in pre-order from 0.
    int GetShownRowCount() const;
    // The item of a shown row and its depth (0 for a root), or null outside the rows.
    TreeItem GetItemAtRow(int row, int *depth = nullptr) const;
    // The row of a shown item; -1 for an item collapsed away or an invalid handle.
    int GetItemRow(TreeItem item) const;
    int GetItemDepth(TreeItem item) const; // -1 for an invalid handle

    // Heap bytes held by the tree's nodes beyond their texts and keys.
    size_t StructureBytes() const;

signals:
    void itemSelectionChanged(TreeItem oldItem, TreeItem newItem);
    void treeClicked();
    // cancelled: the edit was abandoned (Escape); text is then empty.
    void labelEditEnded(TreeItem item, const QString &text, bool cancelled);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QIcon itemIcon(TreeItem item, bool selected) const;
    int rowHeight() const;
    int indentation() const;
    qint64 verticalPixelOffset() const;
    QRect cellRect(int row, int depth) const;
    void scheduleRefresh();
    // Schedules a refresh when an item changed; returns changed.
    bool refreshedIf(bool changed);
    void refresh();
    void syncLayout() const;
    void syncLayoutSoon() const;
    void updateHorizontalRange() const;
    void scrollIntoView(TreeItem item);
    void settleScrollBars();
    void setCaret(TreeItem item);
    void userExpand(TreeItem item, ExpandAction action);
    void moveCaretTo(int row);
    // Ctrl with a moving key: the view scrolls, the caret stays. False for other keys.
    bool scrollByKey(int key);
    void expandAllBelow(TreeItem item);
    // Type-ahead: true when the text was taken as typed characters.
    bool typeAhead(const QString &text);
    // Whether the last key typed a character of a search that is still going on.
    bool isTyping() const;
    void noteExpansionForAccessibility(TreeItem item);
    void reportExpansionsToAccessibility();
    void placeEditor();
    void endLabelEdit(bool cancelled);
    void paintBranches(QPainter &painter, const QStyleOption &base, const QRect &cell, int depth,
        const std::vector<bool> &ancestorsGoOn, bool goesOn, TreeItem item) const;

    // After an insertion (item null when it failed): the view refreshes, and a new root with
    // the watched text may be FindLastRootWithText's new answer. Returns item.
    TreeItem noteInserted(TreeItem item, TreeItem parent, QStringView text);

    std::unique_ptr<TreeModel> treeModel;
    TreeItem caret;
    // FindLastRootWithText's remembered answer, valid while watchedRootKnown.
    mutable QString watchedRootText;
    mutable TreeItem lastWatchedRoot;
    mutable bool watchedRootKnown = false;
    QList<QIcon> imageList;
    bool editLabels = false;
    QPointer<QLineEdit> editor;
    TreeItem editingItem;
    // The scroll ranges wait for the next turn of the event loop, or for a call that needs
    // them.
    mutable bool layoutStale = true;
    bool refreshPending = false;
    // While rows keep changing (a fast stream), the vertical range follows them at most once
    // every RangeIntervalMs: the scroll bar repaints whole at every change of its range, which
    // costs more than a page of rows. The rows in sight are painted as the exact range puts
    // them meanwhile, and every call that scrolls or hit-tests brings the range up to date.
    static constexpr int RangeIntervalMs = 100;
    mutable QElapsedTimer rangeFollowed;
    QTimer *rangeCatchUp = nullptr;
    // The widest row drawn since the tree was last emptied, in content pixels.
    mutable int widestRow = 0;
    mutable bool horizontalRangePending = false;
    // What was typed so far, and since when the last key came (type-ahead).
    QString typed;
    QElapsedTimer typedTimer;
    // Expansions not yet reported to assistive tools: reported once per turn of the event
    // loop, and beyond a few of them as one change of the whole tree.
    static constexpr size_t ExpansionReportLimit = 64;
    std::vector<TreeItem> expansionsToReport;
    bool manyExpansionsToReport = false;
};
