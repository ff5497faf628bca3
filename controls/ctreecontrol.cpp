#include "ctreecontrol.h"

#include "treeitemdelegate.h"
#include "treemodel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <vector>

namespace {
constexpr int IconLeft = 2;
constexpr int IconGap = 2;
constexpr int TextPadding = 3;
} // namespace

CTreeControl::CTreeControl(QWidget *parent)
    : QTreeView(parent)
    , treeModel(new TreeModel(this))
{
    setModel(treeModel);
    setItemDelegate(new TreeItemDelegate(this));
    setHeaderHidden(true);
    // Row heights are the same for every item; without this the view measures every row
    // it lays out, which a million-item tree cannot afford.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAnimated(false);
    setAllColumnsShowFocus(false);
    setExpandsOnDoubleClick(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, TextColor);
    setPalette(colours);

    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
        &CTreeControl::onCurrentChanged);
    connect(treeModel, &TreeModel::labelEdited, this, &CTreeControl::onLabelEdited);
}

CTreeControl::~CTreeControl() = default;

// --- Building ---------------------------------------------------------------------------

TreeItem CTreeControl::InsertItem(QStringView text, TreeItem parent, TreeItem after)
{
    return InsertItem(text, -1, -1, parent, after);
}

TreeItem CTreeControl::InsertItem(
    QStringView text, int image, int selectedImage, TreeItem parent, TreeItem after)
{
    // The view handles a new row cheaply under a collapsed parent that already has children,
    // and lays everything out again (once, later) under an expanded one or at the root; only a
    // first child of a collapsed parent makes it search its laid-out rows at once, for every
    // such insertion. A pending layout spares that search: one layout covers them all. A quiet
    // build (see TreeModel) tells the view nothing until it ends.
    if (!treeModel->isBuildingQuietly() && treeModel->childCount({}) > 0 && parent
        && treeModel->childCount(parent) == 0)
        scheduleDelayedItemsLayout();
    const TreeItem item = treeModel->insertItem(parent, after, text, image, selectedImage);
    if (item && !parent)
        noteRootInserted(item, text);
    return item;
}

void CTreeControl::noteRootInserted(TreeItem item, QStringView text)
{
    if (!watchedRootKnown || text != watchedRootText)
        return;
    if (!lastWatchedRoot || treeModel->rowOf(item) > treeModel->rowOf(lastWatchedRoot))
        lastWatchedRoot = item;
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
    if (record.state & StateExpanded) {
        scheduleDelayedItemsLayout();
        setExpanded(viewIndex(item), true);
    }
    return item;
}

bool CTreeControl::DeleteItem(TreeItem item)
{
    if (!treeModel->isValid(item))
        return false;
    // The caret leaves the subtree first, so that its owner hears where it went (the view
    // would drop a caret deep inside the subtree without a word).
    const TreeItem caret = GetSelectedItem();
    for (TreeItem up = caret; up; up = treeModel->parentItem(up)) {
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
    scheduleDelayedItemsLayout();
    // Only the remembered root itself can take the answer away: it is the last of its text.
    if (item == lastWatchedRoot)
        watchedRootKnown = false;
    return treeModel->deleteItem(item);
}

bool CTreeControl::DeleteAllItems()
{
    if (GetSelectedItem())
        SelectItem({});
    treeModel->deleteAllItems();
    lastWatchedRoot = TreeItem();
    return true;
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
    return treeModel->setText(item, text);
}

quintptr CTreeControl::GetItemData(TreeItem item) const
{
    return treeModel->itemData(item);
}

bool CTreeControl::SetItemData(TreeItem item, quintptr value)
{
    return treeModel->setItemData(item, value);
}

bool CTreeControl::SetItemKey(TreeItem item, QStringView key)
{
    return treeModel->setKey(item, key);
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
    return treeModel->setKeyHandle(item, handle);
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
    return treeModel->setImage(item, image, selectedImage);
}

unsigned CTreeControl::GetItemState(TreeItem item, unsigned mask) const
{
    // During a quiet build nothing is selected or expanded yet; asking must not end it (a
    // renderer copying items reads their states while it builds).
    if (!treeModel->isValid(item) || treeModel->isBuildingQuietly())
        return 0;
    unsigned state = 0;
    if (item == GetSelectedItem())
        state |= StateSelected;
    if (isExpanded(viewIndex(item)))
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
    scheduleDelayedItemsLayout();
    viewport()->update();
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

bool CTreeControl::Expand(TreeItem item, ExpandAction action)
{
    const QModelIndex index = viewIndex(item);
    if (!index.isValid() || treeModel->childCount(item) == 0)
        return false;
    const bool expanded = isExpanded(index);
    const bool wanted = action == ExpandAction::Expand ? true
        : action == ExpandAction::Collapse             ? false
                                                       : !expanded;
    if (wanted != expanded) {
        // With a layout pending the view only records the state; otherwise it would search
        // and splice its laid-out rows for every single item.
        scheduleDelayedItemsLayout();
        setExpanded(index, wanted);
    }
    return true;
}

bool CTreeControl::EnsureVisible(TreeItem item)
{
    const QModelIndex index = viewIndex(item);
    if (!index.isValid())
        return false;
    std::vector<QModelIndex> ancestors;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        ancestors.push_back(up);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        if (!isExpanded(*it)) {
            scheduleDelayedItemsLayout();
            setExpanded(*it, true);
        }
    }
    scrollTo(index, QAbstractItemView::EnsureVisible);
    return true;
}

bool CTreeControl::SelectItem(TreeItem item)
{
    if (item.isNull()) {
        if (currentIndex().isValid())
            selectionModel()->clearCurrentIndex();
        return true;
    }
    const QModelIndex index = viewIndex(item);
    if (!index.isValid())
        return false;
    EnsureVisible(item);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    return true;
}

TreeItem CTreeControl::GetSelectedItem() const
{
    if (treeModel->isBuildingQuietly())
        return {};
    return treeModel->itemOf(currentIndex());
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
    const int width
        = fontMetrics().horizontalAdvance(treeModel->textView(item).toString()) + 2 * TextPadding;
    return QRect(left, rowCell.top(), width, rowCell.height());
}

QRect CTreeControl::GetItemRect(TreeItem item, bool textOnly) const
{
    const QModelIndex index = viewIndex(item);
    if (!index.isValid())
        return {};
    const_cast<CTreeControl *>(this)->executeDelayedItemsLayout();
    const QRect cell = visualRect(index);
    if (!cell.isValid())
        return {};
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
    treeModel->settle();
    const_cast<CTreeControl *>(this)->executeDelayedItemsLayout();
    if (!viewport()->rect().contains(point))
        return result({}, HitNowhere);
    // Any x inside the row counts; the column itself may be narrower than the viewport.
    const int columnLeft = header()->sectionViewportPosition(0);
    const int columnRight = columnLeft + std::max(header()->sectionSize(0), 1) - 1;
    const QModelIndex index
        = indexAt(QPoint(std::clamp(point.x(), columnLeft, columnRight), point.y()));
    const TreeItem item = treeModel->itemOf(index);
    if (!item)
        return result({}, HitNowhere);
    const QRect cell = visualRect(index);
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

void CTreeControl::SetEditLabels(bool on)
{
    treeModel->setEditable(on);
    setEditTriggers(on ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                       : QAbstractItemView::NoEditTriggers);
}

bool CTreeControl::isEditLabels() const
{
    return treeModel->isEditable();
}

bool CTreeControl::EditLabel(TreeItem item)
{
    const QModelIndex index = viewIndex(item);
    if (!index.isValid() || !treeModel->isEditable())
        return false;
    EnsureVisible(item);
    editingItem = item;
    editCommitted = false;
    edit(index);
    return state() == QAbstractItemView::EditingState;
}

void CTreeControl::onLabelEdited(TreeItem item, const QString &text)
{
    if (item == editingItem) {
        editCommitted = true;
        committedText = text;
    }
}

void CTreeControl::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTreeView::closeEditor(editor, hint);
    const TreeItem item = editingItem;
    if (!item)
        return;
    const bool cancelled = !editCommitted || hint == QAbstractItemDelegate::RevertModelCache;
    const QString text = cancelled ? QString() : committedText;
    editingItem = {};
    editCommitted = false;
    committedText.clear();
    emit labelEditEnded(item, text, cancelled);
}

CTreeControl::CustomDraw CTreeControl::OnCustomDraw(TreeItem item) const
{
    CustomDraw draw;
    draw.textColor = TextColor;
    if (!treeModel->isValid(item))
        return draw;
    if (item == GetSelectedItem()) {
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

void CTreeControl::drawRow(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TreeItem item = treeModel->itemOf(index);
    if (item && HasImageList() && item == GetSelectedItem()) {
        const CustomDraw draw = OnCustomDraw(item);
        if (draw.fill)
            painter->fillRect(draw.fillRect, draw.fillBrush);
    }
    QTreeView::drawRow(painter, option, index);
}

void CTreeControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit treeClicked();
    QTreeView::mousePressEvent(event);
}

void CTreeControl::onCurrentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    viewport()->update();
    emit itemSelectionChanged(treeModel->itemOf(previous), treeModel->itemOf(current));
}

QModelIndex CTreeControl::IndexFromItem(TreeItem item) const
{
    return viewIndex(item);
}

QModelIndex CTreeControl::viewIndex(TreeItem item) const
{
    // The view may only meet indexes of rows it has been told about.
    treeModel->settle();
    return treeModel->indexOf(item);
}

TreeItem CTreeControl::ItemFromIndex(const QModelIndex &index) const
{
    return index.model() == treeModel ? treeModel->itemOf(index) : TreeItem();
}

size_t CTreeControl::StructureBytes() const
{
    return treeModel->structureBytes();
}
