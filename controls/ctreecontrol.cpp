#include "ctreecontrol.h"

#include "ctreeaccessible.h"
#include "treemodel.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
constexpr int IconLeft = 2;
constexpr int IconGap = 2;
constexpr int TextPadding = 3;
constexpr int HorizontalStep = 20;
} // namespace

CTreeControl::CTreeControl(QWidget *parent)
    : QAbstractScrollArea(parent)
    , treeModel(std::make_unique<TreeModel>())
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(HorizontalStep);
    rangeCatchUp = new QTimer(this);
    rangeCatchUp->setSingleShot(true);
    connect(rangeCatchUp, &QTimer::timeout, this, [this] { syncLayout(); });

    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, TextColor);
    setPalette(colours);
    CTreeAccessible::Install();
}

CTreeControl::~CTreeControl()
{
    // The editor goes with the viewport; its loss of focus then must not end an edit.
    if (editor) {
        editor->removeEventFilter(this);
        delete editor;
    }
}

// --- Building ---------------------------------------------------------------------------

TreeItem CTreeControl::InsertItem(QStringView text, TreeItem parent, TreeItem after)
{
    return InsertItem(text, -1, -1, parent, after);
}

TreeItem CTreeControl::InsertItem(
    QStringView text, int image, int selectedImage, TreeItem parent, TreeItem after)
{
    return noteInserted(
        treeModel->insertItem(parent, after, text, image, selectedImage), parent, text);
}

TreeItem CTreeControl::InsertItemAt(QStringView text, TreeItem parent, int index)
{
    return noteInserted(treeModel->insertItemAt(parent, index, text, -1, -1), parent, text);
}

TreeItem CTreeControl::noteInserted(TreeItem item, TreeItem parent, QStringView text)
{
    if (!item)
        return item;
    scheduleRefresh();
    if (!parent && watchedRootKnown && text == watchedRootText
        && (!lastWatchedRoot || treeModel->rowOf(item) > treeModel->rowOf(lastWatchedRoot)))
        lastWatchedRoot = item;
    return item;
}

TreeItem CTreeControl::InsertItem(const ItemRecord &record, TreeItem parent, TreeItem after)
{
    const TreeItem item
        = InsertItem(record.text, record.image, record.selectedImage, parent, after);
    if (!item)
        return item;
    if (record.hasKey)
        treeModel->setKey(item, record.key);
    else
        treeModel->setItemData(item, record.data);
    if (record.state & StateExpanded)
        treeModel->setExpanded(item, true);
    return item;
}

bool CTreeControl::DeleteItem(TreeItem item)
{
    if (!treeModel->isValid(item))
        return false;
    // The caret leaves the subtree first, so that its owner hears where it went; an edit of
    // an item of the subtree ends unused.
    const TreeItem caretBefore = caret;
    const TreeItem edited = editor ? editingItem : TreeItem();
    for (TreeItem up = caretBefore; up; up = treeModel->parentItem(up)) {
        if (up != item)
            continue;
        TreeItem next = treeModel->nextSibling(item);
        if (!next)
            next = treeModel->previousSibling(item);
        if (!next)
            next = treeModel->parentItem(item);
        SelectItem(next);
        break;
    }
    for (TreeItem up = edited; up; up = treeModel->parentItem(up)) {
        if (up == item) {
            endLabelEdit(true);
            break;
        }
    }
    // Only the remembered root itself can take the answer away: it is the last of its text.
    if (item == lastWatchedRoot)
        watchedRootKnown = false;
    const bool deleted = treeModel->deleteItem(item);
    if (treeModel->count() == 0)
        widestRow = 0;
    scheduleRefresh();
    return deleted;
}

bool CTreeControl::MoveItems(const std::vector<TreeItem> &items, TreeItem parent, int index)
{
    const bool moved = treeModel->moveItems(items, parent, index);
    // A root may have come or gone: the remembered answer is found again when asked.
    watchedRootKnown = false;
    // Rows moved, anywhere: assistive tools hear of the whole tree once.
    if (CTreeAccessible::IsListening()) {
        expansionsToReport.clear();
        manyExpansionsToReport = true;
    }
    scheduleRefresh();
    return moved;
}

bool CTreeControl::DeleteAllItems()
{
    if (caret)
        SelectItem({});
    if (editor)
        endLabelEdit(true);
    treeModel->deleteAllItems();
    lastWatchedRoot = TreeItem();
    widestRow = 0;
    scheduleRefresh();
    return true;
}

std::unique_ptr<TreeModel> CTreeControl::TakeAllItems()
{
    if (caret)
        SelectItem({});
    if (editor)
        endLabelEdit(true);
    auto emptied = std::make_unique<TreeModel>();
    emptied->setKeySource(treeModel->getKeySource());
    emptied->continueGenerations(*treeModel);
    std::unique_ptr<TreeModel> taken = std::exchange(treeModel, std::move(emptied));
    taken->forgetKeySource();
    lastWatchedRoot = TreeItem();
    widestRow = 0;
    scheduleRefresh();
    return taken;
}

// --- Walking ----------------------------------------------------------------------------

TreeItem CTreeControl::GetRootItem() const
{
    return treeModel->firstChild({});
}

TreeItem CTreeControl::GetLastRootItem() const
{
    return treeModel->lastChild({});
}

TreeItem CTreeControl::GetChildItem(TreeItem item) const
{
    return treeModel->firstChild(item);
}

TreeItem CTreeControl::GetLastChildItem(TreeItem item) const
{
    return treeModel->lastChild(item);
}

TreeItem CTreeControl::GetNextSiblingItem(TreeItem item) const
{
    return treeModel->nextSibling(item);
}

TreeItem CTreeControl::GetPrevSiblingItem(TreeItem item) const
{
    return treeModel->previousSibling(item);
}

TreeItem CTreeControl::GetParentItem(TreeItem item) const
{
    return treeModel->parentItem(item);
}

bool CTreeControl::ItemHasChildren(TreeItem item) const
{
    return !item.isNull() && treeModel->childCount(item) > 0;
}

int CTreeControl::GetChildCount(TreeItem item) const
{
    return treeModel->childCount(item);
}

TreeItem CTreeControl::GetChildAt(TreeItem parent, int index) const
{
    return treeModel->childAt(parent, index);
}

int CTreeControl::GetItemIndex(TreeItem item) const
{
    return treeModel->rowOf(item);
}

bool CTreeControl::AreChildKeysOrdered(TreeItem parent) const
{
    return treeModel->childKeysOrdered(parent);
}

int CTreeControl::FindGreaterKeyIndex(TreeItem parent, QStringView key) const
{
    return treeModel->firstGreaterKeyRow(parent, key);
}

int CTreeControl::FindGreaterKeyIndex(TreeItem parent, quint32 keyHandle) const
{
    return treeModel->firstGreaterKeyRow(parent, keyHandle);
}

int CTreeControl::GetCount() const
{
    return treeModel->count();
}

TreeItem CTreeControl::FindLastRootWithText(QStringView text) const
{
    if (!watchedRootKnown || text != watchedRootText) {
        watchedRootText = text.toString();
        lastWatchedRoot = TreeItem();
        for (TreeItem root = GetLastRootItem(); root; root = GetPrevSiblingItem(root)) {
            if (ItemTextView(root) == text) {
                lastWatchedRoot = root;
                break;
            }
        }
        watchedRootKnown = true;
    }
    return lastWatchedRoot;
}

bool CTreeControl::IsValidItem(TreeItem item) const
{
    return treeModel->isValid(item);
}

// --- Contents ---------------------------------------------------------------------------

QString CTreeControl::GetItemText(TreeItem item) const
{
    return treeModel->textView(item).toString();
}

QStringView CTreeControl::ItemTextView(TreeItem item) const
{
    return treeModel->textView(item);
}

bool CTreeControl::SetItemText(TreeItem item, QStringView text)
{
    if (watchedRootKnown && treeModel->isValid(item) && !treeModel->parentItem(item)
        && (item == lastWatchedRoot || text == watchedRootText))
        watchedRootKnown = false;
    return refreshedIf(treeModel->setText(item, text));
}

quintptr CTreeControl::GetItemData(TreeItem item) const
{
    return treeModel->itemData(item);
}

// Item data decides an item's colour: a change is drawn.
bool CTreeControl::SetItemData(TreeItem item, quintptr value)
{
    return refreshedIf(treeModel->setItemData(item, value));
}

bool CTreeControl::SetItemKey(TreeItem item, QStringView key)
{
    return refreshedIf(treeModel->setKey(item, key));
}

bool CTreeControl::HasItemKey(TreeItem item) const
{
    return treeModel->hasKey(item);
}

QString CTreeControl::GetItemKey(TreeItem item) const
{
    return treeModel->keyText(item);
}

QStringView CTreeControl::ItemKeyView(TreeItem item) const
{
    return treeModel->keyView(item);
}

void CTreeControl::SetKeySource(const KeySource *source)
{
    treeModel->setKeySource(source);
}

const CTreeControl::KeySource *CTreeControl::GetKeySource() const
{
    return treeModel->getKeySource();
}

bool CTreeControl::SetItemKeyHandle(TreeItem item, quint32 handle)
{
    return refreshedIf(treeModel->setKeyHandle(item, handle));
}

bool CTreeControl::ReplaceItemKeyHandle(TreeItem item, quint32 handle)
{
    return treeModel->replaceKeyHandle(item, handle);
}

bool CTreeControl::GetItemKeyHandle(TreeItem item, quint32 *handle) const
{
    return treeModel->keyHandle(item, handle);
}

int CTreeControl::CompareItemKey(QStringView key, TreeItem item) const
{
    return treeModel->compareKey(key, item);
}

int CTreeControl::CompareItemKey(quint32 keyHandle, TreeItem item) const
{
    return treeModel->compareKey(keyHandle, item);
}

bool CTreeControl::GetItemImage(TreeItem item, int &image, int &selectedImage) const
{
    return treeModel->image(item, &image, &selectedImage);
}

bool CTreeControl::SetItemImage(TreeItem item, int image, int selectedImage)
{
    return refreshedIf(treeModel->setImage(item, image, selectedImage));
}

unsigned CTreeControl::GetItemState(TreeItem item, unsigned mask) const
{
    if (!treeModel->isValid(item))
        return 0;
    unsigned state = 0;
    if (item == caret)
        state |= StateSelected;
    if (treeModel->isExpanded(item))
        state |= StateExpanded;
    return state & mask;
}

CTreeControl::ItemRecord CTreeControl::GetItem(TreeItem item) const
{
    ItemRecord record;
    if (!treeModel->isValid(item))
        return record;
    record.text = GetItemText(item);
    treeModel->image(item, &record.image, &record.selectedImage);
    record.state = GetItemState(item, StateSelected | StateExpanded);
    record.hasKey = treeModel->hasKey(item);
    if (record.hasKey)
        record.key = GetItemKey(item);
    else
        record.data = treeModel->itemData(item);
    return record;
}

void CTreeControl::SetImageList(const QList<QIcon> &images)
{
    imageList = images;
    // Rows change height and texts move: what was measured is measured again.
    widestRow = 0;
    scheduleRefresh();
}

QIcon CTreeControl::itemIcon(TreeItem item, bool selected) const
{
    int image = -1;
    int selectedImage = -1;
    if (!treeModel->image(item, &image, &selectedImage))
        return {};
    const int which = selected ? selectedImage : image;
    return which >= 0 && which < imageList.size() ? imageList.at(which) : QIcon();
}

// --- View -------------------------------------------------------------------------------

int CTreeControl::rowHeight() const
{
    return std::max(fontMetrics().height() + 4, HasImageList() ? ImageSize().height() + 2 : 0);
}

int CTreeControl::indentation() const
{
    return std::max(1, style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, this));
}

// Changes reach the screen once per turn of the event loop, however many there were.
bool CTreeControl::refreshedIf(bool changed)
{
    if (changed)
        scheduleRefresh();
    return changed;
}

void CTreeControl::scheduleRefresh()
{
    layoutStale = true;
    if (refreshPending)
        return;
    refreshPending = true;
    QMetaObject::invokeMethod(this, &CTreeControl::refresh, Qt::QueuedConnection);
}

void CTreeControl::refresh()
{
    refreshPending = false;
    syncLayoutSoon();
    placeEditor();
    viewport()->update();
    reportExpansionsToAccessibility();
}

// Brings the rows' counts and the scroll ranges up to date with the tree. The vertical bar
// counts rows: its value is the first row in sight.
void CTreeControl::syncLayout() const
{
    if (!layoutStale)
        return;
    layoutStale = false;
    const int rows = treeModel->shownRowCount();
    const int inSight = std::max(1, viewport()->height() / rowHeight());
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(inSight);
    bar->setRange(0, std::max(0, rows - inSight));
    updateHorizontalRange();
}

// The same for a change that only has to reach the screen: once the range followed the rows a
// moment ago, it follows again at the end of that moment.
void CTreeControl::syncLayoutSoon() const
{
    if (!layoutStale)
        return;
    if (rangeFollowed.isValid() && !rangeFollowed.hasExpired(RangeIntervalMs)) {
        if (!rangeCatchUp->isActive())
            rangeCatchUp->start(int(RangeIntervalMs - rangeFollowed.elapsed()));
        return;
    }
    syncLayout();
    rangeFollowed.start();
}

void CTreeControl::updateHorizontalRange() const
{
    horizontalRangePending = false;
    QScrollBar *bar = horizontalScrollBar();
    const int width = viewport()->width();
    bar->setPageStep(std::max(1, width));
    bar->setRange(0, std::max(0, widestRow - width));
}

// The content pixel at the top of the viewport. Scrolled to the end, the last row sits on the
// bottom edge, not part of a row's height above it.
qint64 CTreeControl::verticalPixelOffset() const
{
    const QScrollBar *bar = verticalScrollBar();
    const qint64 height = rowHeight();
    // The end as the rows set it, not the bar's range, which may not have followed them yet.
    const qint64 rows = treeModel->shownRowCount();
    const qint64 lastFirst
        = std::max<qint64>(0, rows - std::max<qint64>(1, viewport()->height() / height));
    if (lastFirst > 0 && bar->value() >= lastFirst)
        return std::max<qint64>(0, rows * height - viewport()->height());
    return qint64(bar->value()) * height;
}

// The cell of the item of a shown row, in viewport coordinates: it starts after the item's
// indentation, one step for each ancestor and one for the item's own button.
QRect CTreeControl::cellRect(int row, int depth) const
{
    const int height = rowHeight();
    const int left = (depth + 1) * indentation() - horizontalScrollBar()->value();
    const qint64 top = qint64(row) * height - verticalPixelOffset();
    const int clampedTop = int(std::clamp<qint64>(top, -(1 << 29), 1 << 29));
    return QRect(left, clampedTop, std::max(1, viewport()->width() - left), height);
}

bool CTreeControl::Expand(TreeItem item, ExpandAction action)
{
    if (!treeModel->isValid(item) || treeModel->childCount(item) == 0)
        return false;
    const bool expanded = treeModel->isExpanded(item);
    const bool wanted = action == ExpandAction::Expand ? true
        : action == ExpandAction::Collapse             ? false
                                                       : !expanded;
    if (wanted != expanded) {
        treeModel->setExpanded(item, wanted);
        noteExpansionForAccessibility(item);
        scheduleRefresh();
    }
    return true;
}

// Only what an assistive tool is there to hear is noted, and only a few items at a time: a
// renderer that expands a million items must not pay for a report of each.
void CTreeControl::noteExpansionForAccessibility(TreeItem item)
{
    if (!CTreeAccessible::IsListening() || manyExpansionsToReport)
        return;
    if (expansionsToReport.size() >= ExpansionReportLimit) {
        expansionsToReport.clear();
        manyExpansionsToReport = true;
        return;
    }
    expansionsToReport.push_back(item);
}

void CTreeControl::reportExpansionsToAccessibility()
{
    if (expansionsToReport.empty() && !manyExpansionsToReport)
        return;
    const std::vector<TreeItem> items = std::move(expansionsToReport);
    const bool many = manyExpansionsToReport;
    expansionsToReport.clear();
    manyExpansionsToReport = false;
    if (!CTreeAccessible::IsListening())
        return;
    if (many) {
        CTreeAccessible::RowsChanged(this);
        return;
    }
    for (TreeItem item : items) {
        const int row = GetItemRow(item);
        if (row >= 0)
            CTreeAccessible::ExpansionChanged(this, row);
    }
}

// Expanding or collapsing by the user: as Expand, and a caret that a collapse hides moves to
// the collapsed item, as on the platform's tree.
void CTreeControl::userExpand(TreeItem item, ExpandAction action)
{
    if (!Expand(item, action))
        return;
    reportExpansionsToAccessibility();
    if (treeModel->isExpanded(item))
        return;
    for (TreeItem up = treeModel->parentItem(caret); up; up = treeModel->parentItem(up)) {
        if (up == item) {
            setCaret(item);
            break;
        }
    }
}

// The item and every item below it that has children, in pre-order, without recursion: a
// subtree may be thousands of levels deep.
void CTreeControl::expandAllBelow(TreeItem item)
{
    TreeItem node = item;
    while (node) {
        if (treeModel->childCount(node) > 0) {
            Expand(node);
            node = treeModel->firstChild(node);
            continue;
        }
        while (node != item && !treeModel->nextSibling(node))
            node = treeModel->parentItem(node);
        node = node == item ? TreeItem() : treeModel->nextSibling(node);
    }
    reportExpansionsToAccessibility();
}

bool CTreeControl::EnsureVisible(TreeItem item)
{
    if (!treeModel->isValid(item))
        return false;
    for (TreeItem up = treeModel->parentItem(item); up; up = treeModel->parentItem(up)) {
        if (!treeModel->isExpanded(up)) {
            treeModel->setExpanded(up, true);
            noteExpansionForAccessibility(up);
            scheduleRefresh();
        }
    }
    scrollIntoView(item);
    return true;
}

// Scrolls a shown item's row into sight, and its button and text as far as the viewport's
// width allows.
void CTreeControl::scrollIntoView(TreeItem item)
{
    syncLayout();
    const int row = treeModel->rowOfItem(item);
    if (row < 0)
        return;
    const int depth = treeModel->depthOf(item);
    QScrollBar *across = horizontalScrollBar();
    const QRect text = TextRectInRow(item, cellRect(row, depth));
    const int left = text.left() + across->value() - indentation(); // content pixels
    const int right = text.right() + 1 + across->value() + TextPadding;
    // The row is about to be drawn: the range covers it already.
    if (right > widestRow) {
        widestRow = right;
        updateHorizontalRange();
    }
    settleScrollBars();

    QScrollBar *bar = verticalScrollBar();
    const QRect cell = cellRect(row, depth);
    if (cell.top() < 0)
        bar->setValue(row);
    else if (cell.bottom() >= viewport()->height())
        bar->setValue(row - bar->pageStep() + 1);
    const int x = across->value();
    const int width = viewport()->width();
    if (left < x)
        across->setValue(left);
    else if (right > x + width)
        across->setValue(std::min(left, right - width));
}

// Shows or hides the scroll bars as the ranges need them now rather than on the next turn of
// the event loop, so that the viewport has its final size before a row is scrolled into it.
void CTreeControl::settleScrollBars()
{
    for (int pass = 0; pass < 3; ++pass) {
        const QSize before = viewport()->size();
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(this, &request);
        if (viewport()->size() == before)
            break;
    }
}

bool CTreeControl::SelectItem(TreeItem item)
{
    if (item.isNull()) {
        setCaret({});
        return true;
    }
    if (!treeModel->isValid(item))
        return false;
    EnsureVisible(item);
    setCaret(item);
    return true;
}

void CTreeControl::setCaret(TreeItem item)
{
    if (item == caret)
        return;
    const TreeItem previous = caret;
    caret = item;
    viewport()->update();
    if (item && CTreeAccessible::IsListening())
        CTreeAccessible::CaretMoved(this, item);
    emit itemSelectionChanged(previous, item);
}

TreeItem CTreeControl::GetSelectedItem() const
{
    return caret;
}

QRect CTreeControl::IconRectInRow(const QRect &rowCell) const
{
    const QSize size = ImageSize();
    return QRect(rowCell.left() + IconLeft, rowCell.top() + (rowCell.height() - size.height()) / 2,
        size.width(), size.height());
}

QRect CTreeControl::TextRectInRow(TreeItem item, const QRect &rowCell) const
{
    const int left
        = rowCell.left() + (HasImageList() ? IconLeft + ImageSize().width() + IconGap : 0);
    const int width = fontMetrics().horizontalAdvance(DrawnText(item)) + 2 * TextPadding;
    return QRect(left, rowCell.top(), width, rowCell.height());
}

QRect CTreeControl::GetItemRect(TreeItem item, bool textOnly) const
{
    syncLayout();
    const int row = treeModel->rowOfItem(item);
    if (row < 0)
        return {};
    const QRect cell = cellRect(row, treeModel->depthOf(item));
    if (textOnly)
        return TextRectInRow(item, cell);
    return QRect(0, cell.top(), viewport()->width(), cell.height());
}

TreeItem CTreeControl::HitTest(QPoint point, unsigned *flags) const
{
    auto result = [flags](TreeItem item, unsigned where) {
        if (flags)
            *flags = where;
        return item;
    };
    syncLayout();
    if (!viewport()->rect().contains(point))
        return result({}, HitNowhere);
    const qint64 row = (verticalPixelOffset() + point.y()) / rowHeight();
    int depth = 0;
    const TreeItem item = row <= INT_MAX ? treeModel->itemAtRow(int(row), &depth) : TreeItem();
    if (!item)
        return result({}, HitNowhere);
    const QRect cell = cellRect(int(row), depth);
    if (point.x() < cell.left()) {
        const bool onButton
            = treeModel->childCount(item) > 0 && point.x() >= cell.left() - indentation();
        return result(item, onButton ? HitOnItemButton : HitOnItemIndent);
    }
    if (HasImageList() && point.x() < IconRectInRow(cell).right() + 1 + IconGap)
        return result(item, HitOnItemIcon);
    const QRect text = TextRectInRow(item, cell);
    return result(item, point.x() <= text.right() ? HitOnItemLabel : HitOnItemRight);
}

// --- Label editing ----------------------------------------------------------------------

void CTreeControl::SetEditLabels(bool on)
{
    editLabels = on;
}

bool CTreeControl::isEditLabels() const
{
    return editLabels;
}

bool CTreeControl::EditLabel(TreeItem item)
{
    // A running edit ends as if the focus had left it; its owner may then change the tree.
    if (editor)
        endLabelEdit(false);
    if (!treeModel->isValid(item) || !editLabels)
        return false;
    EnsureVisible(item);
    auto *edit = new QLineEdit(viewport());
    edit->setFrame(false);
    edit->setText(GetItemText(item));
    edit->selectAll();
    edit->installEventFilter(this);
    editor = edit;
    editingItem = item;
    placeEditor();
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
    return true;
}

// The editor covers the item's text and the rest of its row; it hides while the item is
// collapsed away.
void CTreeControl::placeEditor()
{
    if (!editor)
        return;
    const QRect text = GetItemRect(editingItem, true);
    if (!text.isValid()) {
        editor->hide();
        return;
    }
    editor->setGeometry(text.left(), text.top(),
        std::max(text.width(), viewport()->width() - text.left()), text.height());
    editor->show();
}

void CTreeControl::endLabelEdit(bool cancelled)
{
    QLineEdit *edit = editor;
    if (!edit)
        return;
    const TreeItem item = editingItem;
    const QString text = cancelled ? QString() : edit->text();
    editor = nullptr;
    editingItem = {};
    edit->removeEventFilter(this);
    // Ended from the keyboard, the focus comes back to the tree.
    if (edit->hasFocus())
        setFocus(Qt::OtherFocusReason);
    edit->hide();
    edit->deleteLater();
    emit labelEditEnded(item, text, cancelled);
}

bool CTreeControl::eventFilter(QObject *watched, QEvent *event)
{
    if (!editor || watched != editor)
        return QAbstractScrollArea::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        // Enter and Escape end the edit; they never reach the dialog around the tree.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape)
            break;
        event->accept();
        if (event->type() == QEvent::KeyPress)
            endLabelEdit(key == Qt::Key_Escape);
        return true;
    }
    case QEvent::FocusOut:
        // The editor's own context menu takes the focus for a while; anything else ends it.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            endLabelEdit(false);
        break;
    default:
        break;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// --- Drawing ----------------------------------------------------------------------------

CTreeControl::CustomDraw CTreeControl::OnCustomDraw(TreeItem item) const
{
    CustomDraw draw;
    draw.textColor = TextColor;
    if (!treeModel->isValid(item))
        return draw;
    if (item == caret) {
        const bool focused = hasFocus();
        draw.textBackground = focused ? FocusSelectionColor : NoFocusSelectionColor;
        draw.fillBrush = focused ? FocusSelectionBrush : NoFocusSelectionBrush;
        if (HasImageList()) {
            const QRect text = GetItemRect(item, true);
            if (text.isValid()) {
                draw.fill = true;
                draw.fillRect = QRect(0, text.top(), text.right() + 1, text.height());
            }
        }
    }
    if (treeModel->itemData(item) == ErrorItemData)
        draw.textColor = ErrorTextColor;
    return draw;
}

// A page is painted by walking the shown items in pre-order from the first row in sight, so
// that it costs the rows in sight and the depth of the first.
void CTreeControl::paintEvent(QPaintEvent *event)
{
    syncLayoutSoon();
    const QRect area = event->rect();
    const qint64 firstRow = (verticalPixelOffset() + std::max(0, area.top())) / rowHeight();
    int depth = 0;
    TreeItem item = firstRow <= INT_MAX ? treeModel->itemAtRow(int(firstRow), &depth) : TreeItem();
    if (!item)
        return;
    // Whether each ancestor has a sibling after it: the style draws a line through its level.
    std::vector<bool> ancestorsGoOn(static_cast<size_t>(depth));
    {
        size_t level = size_t(depth);
        for (TreeItem up = treeModel->parentItem(item); up; up = treeModel->parentItem(up))
            ancestorsGoOn[--level] = bool(treeModel->nextSibling(up));
    }
    QStyleOption branch;
    branch.initFrom(this);
    branch.state &= ~QStyle::State_MouseOver;

    QPainter painter(viewport());
    painter.setFont(font());
    const int x = horizontalScrollBar()->value();
    int widest = widestRow;
    for (int row = int(firstRow); item; ++row) {
        const QRect cell = cellRect(row, depth);
        if (cell.top() > area.bottom())
            break;
        const TreeItem sibling = treeModel->nextSibling(item);
        const CustomDraw draw = OnCustomDraw(item);
        if (draw.fill)
            painter.fillRect(draw.fillRect, draw.fillBrush);
        paintBranches(painter, branch, cell, depth, ancestorsGoOn, bool(sibling), item);
        if (HasImageList()) {
            const QIcon icon = itemIcon(item, item == caret);
            if (!icon.isNull())
                icon.paint(&painter, IconRectInRow(cell));
        }
        const QRect text = TextRectInRow(item, cell);
        if (draw.textBackground.isValid())
            painter.fillRect(text, draw.textBackground);
        painter.setPen(draw.textColor);
        painter.drawText(text.adjusted(TextPadding, 0, 0, 0),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, DrawnText(item));
        widest = std::max(widest, text.right() + 1 + x + TextPadding);

        // The next shown item, its depth, and the lines that pass its levels.
        if (treeModel->isExpanded(item) && treeModel->childCount(item) > 0) {
            ancestorsGoOn.push_back(bool(sibling));
            item = treeModel->firstChild(item);
            ++depth;
            continue;
        }
        TreeItem up = item;
        item = sibling;
        while (!item && depth > 0) {
            up = treeModel->parentItem(up);
            --depth;
            const bool goesOn = ancestorsGoOn.back();
            ancestorsGoOn.pop_back();
            if (goesOn)
                item = treeModel->nextSibling(up);
        }
    }
    if (widest > widestRow) {
        widestRow = widest;
        if (!horizontalRangePending) {
            horizontalRangePending = true;
            QMetaObject::invokeMethod(
                this, [this] { updateHorizontalRange(); }, Qt::QueuedConnection);
        }
    }
}

// The branch indicators of a row as the style draws them: the item's own, with its button,
// and one for each ancestor level where that ancestor has siblings after it. Only levels in
// sight are drawn: a deep item's indentation is far wider than the viewport.
void CTreeControl::paintBranches(QPainter &painter, const QStyleOption &base, const QRect &cell,
    int depth, const std::vector<bool> &ancestorsGoOn, bool goesOn, TreeItem item) const
{
    const int indent = indentation();
    const int origin = cell.left() - (depth + 1) * indent; // where level 0 starts
    const int first = std::max(0, -origin / indent);
    const int last = std::min(depth, (viewport()->width() - origin) / indent);
    QStyleOption option = base;
    for (int level = first; level <= last; ++level) {
        QStyle::State state = base.state;
        if (level == depth) {
            state |= QStyle::State_Item;
            if (goesOn)
                state |= QStyle::State_Sibling;
            if (treeModel->childCount(item) > 0) {
                state |= QStyle::State_Children;
                if (treeModel->isExpanded(item))
                    state |= QStyle::State_Open;
            }
        } else if (ancestorsGoOn[size_t(level)]) {
            state |= QStyle::State_Sibling;
        } else {
            continue;
        }
        option.rect = QRect(origin + level * indent, cell.top(), indent, cell.height());
        option.state = state;
        style()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, &painter, this);
    }
}

// --- Events -----------------------------------------------------------------------------

void CTreeControl::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutStale = true;
    syncLayout();
    placeEditor();
}

void CTreeControl::scrollContentsBy(int, int)
{
    viewport()->update();
    placeEditor();
}

void CTreeControl::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        widestRow = 0;
        scheduleRefresh();
    }
}

void CTreeControl::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    if (caret && CTreeAccessible::IsListening())
        CTreeAccessible::CaretMoved(this, caret);
}

void CTreeControl::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void CTreeControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPointer<CTreeControl> self(this);
    emit treeClicked();
    if (!self)
        return;
    unsigned where = 0;
    const TreeItem hit = HitTest(event->position().toPoint(), &where);
    if (!hit)
        return;
    // No scrolling under the pointer: a row half in sight stays where it was clicked.
    if (where & HitOnItemButton)
        userExpand(hit, ExpandAction::Toggle);
    else
        setCaret(hit);
}

void CTreeControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    unsigned where = 0;
    const TreeItem hit = HitTest(event->position().toPoint(), &where);
    if (!hit)
        return;
    if (!(where & HitOnItemButton))
        setCaret(hit);
    userExpand(hit, ExpandAction::Toggle);
}

void CTreeControl::moveCaretTo(int row)
{
    const int rows = treeModel->shownRowCount();
    if (rows == 0)
        return;
    const TreeItem target = treeModel->itemAtRow(std::clamp(row, 0, rows - 1));
    if (!target)
        return;
    setCaret(target);
    scrollIntoView(target);
}

// With Ctrl the keys that move the caret scroll instead, as on the platform's tree.
bool CTreeControl::scrollByKey(int key)
{
    syncLayout();
    QScrollBar *bar = verticalScrollBar();
    switch (key) {
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return true;
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return true;
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        return true;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return true;
    case Qt::Key_Home:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        return true;
    case Qt::Key_End:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        return true;
    case Qt::Key_Left:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return true;
    case Qt::Key_Right:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return true;
    default:
        return false;
    }
}

bool CTreeControl::isTyping() const
{
    return !typed.isEmpty() && typedTimer.isValid()
        && typedTimer.elapsed() < QApplication::keyboardInputInterval();
}

// The search walks the shown rows once at most, from the caret round to it again.
bool CTreeControl::typeAhead(const QString &text)
{
    if (text.isEmpty()
        || !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); }))
        return false;
    const bool goesOn = isTyping();
    if (!goesOn) {
        typed.clear();
        // A space alone is no search: it only joins the words of one.
        if (text.front().isSpace())
            return false;
    }
    typed += text;
    typedTimer.start();
    const QString folded = typed.toCaseFolded();
    const bool oneCharacter
        = std::all_of(folded.begin(), folded.end(), [&](QChar c) { return c == folded.front(); });
    const QStringView prefix = oneCharacter ? QStringView(typed).first(1) : QStringView(typed);

    // Moves start at the caret, or at its nearest shown ancestor when it is collapsed away.
    TreeItem at = caret;
    for (TreeItem up = treeModel->parentItem(caret); up; up = treeModel->parentItem(up)) {
        if (!treeModel->isExpanded(up))
            at = up;
    }
    const TreeItem first = treeModel->itemAtRow(0);
    if (!first)
        return true;
    // A new search and a step to the next item start after the caret (which comes last); a
    // longer text first tries the caret, which may begin with it as well.
    TreeItem start = at;
    if (!at) {
        start = first;
    } else if (!goesOn || oneCharacter) {
        start = treeModel->nextShown(at);
        if (!start)
            start = first;
    }
    TreeItem item = start;
    do {
        if (treeModel->textView(item).startsWith(prefix, Qt::CaseInsensitive)) {
            setCaret(item);
            scrollIntoView(item);
            return true;
        }
        item = treeModel->nextShown(item);
        if (!item)
            item = first;
    } while (item != start);
    return true;
}

void CTreeControl::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // With Alt or Meta the keys are the window's.
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (modifiers & Qt::ControlModifier) {
        if (!scrollByKey(event->key())) {
            event->ignore();
            return;
        }
        typed.clear();
        event->accept();
        return;
    }
    // Moves start at the caret, or at its nearest shown ancestor when it is collapsed away.
    TreeItem at = caret;
    for (TreeItem up = treeModel->parentItem(caret); up; up = treeModel->parentItem(up)) {
        if (!treeModel->isExpanded(up))
            at = up;
    }
    // '+' and '-' of the main keys go on with a text being typed, as names hold them
    // ("in-octets"); otherwise, and always on the keypad, they expand and collapse.
    if ((event->key() == Qt::Key_Plus || event->key() == Qt::Key_Minus)
        && !(modifiers & Qt::KeypadModifier) && isTyping() && typeAhead(event->text())) {
        event->accept();
        return;
    }
    syncLayout();
    const int row = at ? treeModel->rowOfItem(at) : -1;
    const int page = std::max(1, verticalScrollBar()->pageStep() - 1);
    const bool parent = at && treeModel->childCount(at) > 0;
    switch (event->key()) {
    case Qt::Key_Up:
        moveCaretTo(at ? row - 1 : 0);
        break;
    case Qt::Key_Down:
        moveCaretTo(at ? row + 1 : 0);
        break;
    case Qt::Key_PageUp:
        moveCaretTo(at ? row - page : 0);
        break;
    case Qt::Key_PageDown:
        moveCaretTo(at ? row + page : 0);
        break;
    case Qt::Key_Home:
        moveCaretTo(0);
        break;
    case Qt::Key_End:
        moveCaretTo(treeModel->shownRowCount() - 1);
        break;
    case Qt::Key_Left:
        if (parent && treeModel->isExpanded(at))
            userExpand(at, ExpandAction::Collapse);
        else if (at && treeModel->parentItem(at))
            moveCaretTo(treeModel->rowOfItem(treeModel->parentItem(at)));
        break;
    case Qt::Key_Right:
        if (parent && !treeModel->isExpanded(at))
            userExpand(at, ExpandAction::Expand);
        else if (parent)
            moveCaretTo(row + 1);
        break;
    case Qt::Key_Plus:
        if (parent)
            userExpand(at, ExpandAction::Expand);
        break;
    case Qt::Key_Minus:
        if (parent)
            userExpand(at, ExpandAction::Collapse);
        break;
    case Qt::Key_Backspace:
        if (at && treeModel->parentItem(at))
            moveCaretTo(treeModel->rowOfItem(treeModel->parentItem(at)));
        break;
    case Qt::Key_F2:
        if (!editLabels || !at) {
            event->ignore();
            return;
        }
        EditLabel(at);
        break;
    default:
        // '*' of the keypad expands; the one of the main keys is typed, as any character.
        if (event->key() == Qt::Key_Asterisk && (modifiers & Qt::KeypadModifier)) {
            if (at)
                expandAllBelow(at);
            break;
        }
        if (typeAhead(event->text())) {
            event->accept();
            return;
        }
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    typed.clear();
    event->accept();
}

QString CTreeControl::DrawnText(TreeItem item) const
{
    const QStringView text = treeModel->textView(item);
    if (text.size() <= DrawnTextLimit)
        return text.toString();
    const qsizetype length
        = text.at(DrawnTextLimit - 1).isHighSurrogate() ? DrawnTextLimit - 1 : DrawnTextLimit;
    QString drawn;
    drawn.reserve(length + 1);
    drawn.append(text.first(length));
    drawn.append(CutTextMark);
    return drawn;
}

int CTreeControl::GetShownRowCount() const
{
    return treeModel->shownRowCount();
}

TreeItem CTreeControl::GetItemAtRow(int row, int *depth) const
{
    return treeModel->itemAtRow(row, depth);
}

int CTreeControl::GetItemRow(TreeItem item) const
{
    return treeModel->rowOfItem(item);
}

int CTreeControl::GetItemDepth(TreeItem item) const
{
    return treeModel->depthOf(item);
}

size_t CTreeControl::StructureBytes() const
{
    return treeModel->structureBytes();
}
