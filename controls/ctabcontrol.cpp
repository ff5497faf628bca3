#include "ctabcontrol.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QVariant>

#include <algorithm>

namespace {
// What a tab carries beside its text.
struct TabExtra
{
    quintptr data = 0;
    int image = -1;
};
} // namespace

Q_DECLARE_METATYPE(TabExtra)

CTabControl::CTabControl(QWidget *parent)
    : QTabBar(parent)
{
    setMouseTracking(true);
    setDrawBase(false);
    setExpanding(false);
    setElideMode(Qt::ElideNone);
    setMovable(false);
    setTabsClosable(false);
    // Presses select tabs; the strip never takes the keyboard focus away from the pane.
    setFocusPolicy(Qt::NoFocus);
}

CTabControl::~CTabControl() = default;

void CTabControl::SetDrawItemFunction(DrawItemFunction function)
{
    drawItem = std::move(function);
    update();
}

int CTabControl::InsertItem(int index, const QString &text, int image)
{
    if (index < 0)
        return -1;
    index = std::min(index, count());
    const int at = insertTab(index, text);
    TabExtra extra;
    extra.image = image;
    setTabData(at, QVariant::fromValue(extra));
    return at;
}

bool CTabControl::DeleteItem(int index)
{
    if (index < 0 || index >= count())
        return false;
    removeTab(index);
    return true;
}

void CTabControl::DeleteAllItems()
{
    while (count() > 0)
        removeTab(count() - 1);
}

QString CTabControl::GetItemText(int index) const
{
    return index >= 0 && index < count() ? tabText(index) : QString();
}

bool CTabControl::SetItemText(int index, const QString &text)
{
    if (index < 0 || index >= count())
        return false;
    setTabText(index, text);
    return true;
}

int CTabControl::GetItemImage(int index) const
{
    if (index < 0 || index >= count())
        return -1;
    return tabData(index).value<TabExtra>().image;
}

bool CTabControl::SetItemImage(int index, int image)
{
    if (index < 0 || index >= count())
        return false;
    TabExtra extra = tabData(index).value<TabExtra>();
    extra.image = image;
    setTabData(index, QVariant::fromValue(extra));
    update();
    return true;
}

quintptr CTabControl::GetItemData(int index) const
{
    if (index < 0 || index >= count())
        return 0;
    return tabData(index).value<TabExtra>().data;
}

bool CTabControl::SetItemData(int index, quintptr value)
{
    if (index < 0 || index >= count())
        return false;
    TabExtra extra = tabData(index).value<TabExtra>();
    extra.data = value;
    setTabData(index, QVariant::fromValue(extra));
    return true;
}

int CTabControl::SetCurSel(int index)
{
    if (index < -1 || index >= count())
        return -1;
    const int previous = curSel;
    curSel = index;
    syncBarSelection();
    update();
    return previous;
}

void CTabControl::syncBarSelection()
{
    // The bar's own current tab only keeps its scrolling right; it is never reported.
    if (curSel >= 0 && curSel != currentIndex()) {
        const QSignalBlocker quiet(this);
        setCurrentIndex(curSel);
    }
}

void CTabControl::SetItemSize(const QSize &size)
{
    itemSize = size;
    relayoutTabs();
}

void CTabControl::SetCaptionLeft(int pixels)
{
    captionLeft = std::max(0, pixels);
    relayoutTabs();
}

void CTabControl::relayoutTabs()
{
    // The bar caches its tab sizes; a text change makes it ask again.
    for (int i = 0; i < count(); ++i)
        setTabText(i, tabText(i));
    updateGeometry();
    update();
}

// The width a tab needs so that its caption ends clear of its close box. The bar's own
// measure cannot serve: it counts the style's margins and its own text placement, not where
// the owner draws the caption and the box. The trailing spaces the owner may add as room for
// the box do not count: how wide they are depends on the font the platform resolves, and a
// narrow fallback font leaves less room than the box takes.
int CTabControl::captionFitWidth(int index) const
{
    if (captionLeft <= 0)
        return 0;
    const QString text = tabText(index);
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    const QFontMetrics metrics = fontMetrics();
    const int caption = metrics.horizontalAdvance(text.left(end));
    // Room at the right edge for the close box, whichever of the two sets applies.
    int boxRoom = 0;
    for (const CloseBox *box : { &SelectedCloseBox, &OtherCloseBox }) {
        if (!box->isZero() && box->x1 <= 0)
            boxRoom = std::max(boxRoom, -box->x1);
    }
    // A gap between the caption's last glyph and the box, and at least the whole text.
    const int gap = metrics.averageCharWidth();
    return captionLeft + std::max(caption + gap + boxRoom, metrics.horizontalAdvance(text));
}

QSize CTabControl::tabSizeHint(int index) const
{
    if (!itemSize.isValid())
        return QTabBar::tabSizeHint(index);
    return QSize(std::max(itemSize.width(), captionFitWidth(index)), itemSize.height());
}

QSize CTabControl::minimumTabSizeHint(int index) const
{
    // Never squeezed below the size that shows the caption beside its close box.
    return itemSize.isValid() ? tabSizeHint(index) : QTabBar::minimumTabSizeHint(index);
}

QRect CTabControl::CloseBoxRect(int index) const
{
    if (index < 0 || index >= count())
        return {};
    const CloseBox &box = index == curSel ? SelectedCloseBox : OtherCloseBox;
    if (box.isZero())
        return {};
    const QRect r = tabRect(index);
    // Edges as the offsets count them: right and bottom are one past the last pixel.
    const int anchorX = box.x1 > 0 ? r.left() : r.left() + r.width();
    const int anchorY = box.y1 > 0 ? r.top() : r.top() + r.height();
    return QRect(
        QPoint(anchorX + box.x1, anchorY + box.y1), QSize(box.x2 - box.x1, box.y2 - box.y1));
}

void CTabControl::InvalidateControl()
{
    update();
}

void CTabControl::trackPointer(QPoint point)
{
    const int h = tabAt(point);
    if (h != -1 && h != HotTabIndex) {
        HotTabIndex = h;
        InvalidateControl();
    }
    if (!hasCloseBoxes())
        return;
    const int c = tabAt(point);
    if (c == -1)
        return;
    const bool inside = CloseBoxRect(c).contains(point);
    if (inside && c != HotCloseBoxIndex) {
        HotCloseBoxIndex = c;
        InvalidateControl();
    } else if (!inside && HotCloseBoxIndex != -1) {
        HotCloseBoxIndex = -1;
        InvalidateControl();
    }
}

// The indices must name the tabs under the pointer now: left as they were, a click on the
// same spot would act on whichever tab took the old index (another session).
void CTabControl::retrackAfterChange()
{
    int hot = -1;
    int hotClose = -1;
    if (pointerInside) {
        hot = tabAt(lastPointer);
        if (hot != -1 && hasCloseBoxes() && CloseBoxRect(hot).contains(lastPointer))
            hotClose = hot;
    }
    if (hot != HotTabIndex || hotClose != HotCloseBoxIndex) {
        HotTabIndex = hot;
        HotCloseBoxIndex = hotClose;
        InvalidateControl();
    }
}

void CTabControl::tabInserted(int index)
{
    QTabBar::tabInserted(index);
    if (curSel >= index)
        ++curSel;
    syncBarSelection();
    retrackAfterChange();
}

void CTabControl::tabRemoved(int index)
{
    QTabBar::tabRemoved(index);
    if (curSel == index)
        curSel = -1;
    else if (curSel > index)
        --curSel;
    syncBarSelection();
    retrackAfterChange();
}

void CTabControl::paintEvent(QPaintEvent *)
{
    if (!drawItem)
        return;
    QPainter painter(this);
    for (int i = 0; i < count(); ++i) {
        DrawItem item;
        item.painter = &painter;
        item.rect = tabRect(i);
        item.index = i;
        item.selected = i == curSel;
        painter.save();
        drawItem(item);
        painter.restore();
    }
}

void CTabControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const QPoint point = event->position().toPoint();
    // The owner hears of the press first; it may close a tab before the click selects one.
    emit leftButtonPressed(ControlId, mapToGlobal(point));
    const int index = tabAt(point);
    if (index != -1 && index != curSel) {
        emit selectionChanging();
        curSel = index;
        syncBarSelection();
        update();
        emit selectionChanged();
    }
    event->accept();
}

void CTabControl::mouseMoveEvent(QMouseEvent *event)
{
    lastPointer = event->position().toPoint();
    pointerInside = rect().contains(lastPointer);
    trackPointer(lastPointer);
    event->accept();
}

void CTabControl::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void CTabControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of a double click is no press: handed on, it would close the tab that
    // slid under the pointer after the first click closed its neighbour.
    event->accept();
}

void CTabControl::leaveEvent(QEvent *event)
{
    pointerInside = false;
    if (HotTabIndex != -1 || HotCloseBoxIndex != -1) {
        HotTabIndex = -1;
        HotCloseBoxIndex = -1;
        InvalidateControl();
    }
    QTabBar::leaveEvent(event);
}

void CTabControl::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}

void CTabControl::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
}
