/*
 * Implements a bar that the user drags to resize the panes beside it: panes attached as left/top
 * move their right or bottom edge with the bar, panes attached as right/bottom move their left or
 * top edge. Each attach narrows DragLimits, in the parent's coordinates, and dragTo refuses
 * positions on or past those limits. Items found through the function given to SetItemLookup have
 * edges moved as their flags say. Orientation 1 drags across, 2 up and down; any other value drags
 * across with no limits checked.
 */
#include "csplittercontrol.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// Moves the edges of a window by the given amounts, in its parent's coordinates.
void moveEdges(QWidget *window, int dLeft, int dTop, int dRight, int dBottom)
{
    const QRect g = window->geometry();
    const int left = g.left() + dLeft;
    const int top = g.top() + dTop;
    // Right and bottom are taken as left plus width so each edge can move on its own; a size that
    // would turn negative is held at 0. Example: geometry (10, 0, 50×20) with dRight = -60 ends at
    // width 0.
    const int right = g.left() + g.width() + dRight;
    const int bottom = g.top() + g.height() + dBottom;
    window->setGeometry(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

} // namespace

CSplitterControl::CSplitterControl(QWidget *parent)
    : QWidget(parent)
{
}

CSplitterControl::~CSplitterControl() = default;

void CSplitterControl::SetItemLookup(std::function<QWidget *(int id)> lookup)
{
    itemLookup = std::move(lookup);
}

QRect CSplitterControl::screenRect(const QWidget *window) const
{
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

QRect CSplitterControl::parentRect(const QWidget *window) const
{
    const QWidget *parent = parentWidget();
    const QRect r = screenRect(window);
    // Without a parent the screen rectangle is returned unchanged.
    return parent ? QRect(parent->mapFromGlobal(r.topLeft()), r.size()) : r;
}

void CSplitterControl::setInitialLimits()
{
    const QWidget *parent = parentWidget();
    if (!parent)
        return;
    // Limits, windows and the drag test share the parent's client coordinates. The first
    // limits lie one pixel beyond the parent on every side, so that a pane starting at the
    // parent's own edge (x 0) counts as inside them and its limit value takes effect.
    DragLimits.left = -1;
    DragLimits.top = -1;
    DragLimits.right = parent->width() + 1;
    DragLimits.bottom = parent->height() + 1;
}

void CSplitterControl::AttachLeftOrTop(QWidget *window, int limit)
{
    // Null windows are recorded as well; dragTo skips them through QPointer's null test.
    LeftTopWindows.emplace_back(window);
    // Limits are set from the parent only while DragLimits is still empty, so later attaches
    // narrow the same limits.
    if (DragLimits.isEmpty())
        setInitialLimits();
    if (!window)
        return;
    const QRect r = parentRect(window);
    if (Orientation == 1) {
        // The limit moves only for a pane inside it, to the given limit when non-zero, else to the
        // pane's left edge.
        if (DragLimits.left < r.left())
            DragLimits.left = limit != 0 ? limit : r.left();
    } else if (Orientation == 2) {
        if (DragLimits.top < r.top())
            DragLimits.top = limit != 0 ? limit : r.top();
    }
}

void CSplitterControl::AttachRightOrBottom(QWidget *window, int limit)
{
    RightBottomWindows.emplace_back(window);
    if (DragLimits.isEmpty())
        setInitialLimits();
    if (!window)
        return;
    const QRect r = parentRect(window);
    if (Orientation == 1) {
        const int right = r.left() + r.width();
        // The mirror of AttachLeftOrTop: the right or bottom limit drops to the given limit, else
        // to the pane's far edge.
        if (DragLimits.right > right)
            DragLimits.right = limit != 0 ? limit : right;
    } else if (Orientation == 2) {
        const int bottom = r.top() + r.height();
        if (DragLimits.bottom > bottom)
            DragLimits.bottom = limit != 0 ? limit : bottom;
    }
}

void CSplitterControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // While the button is down every move comes to the bar, also outside it.
    Dragging = true;
    DragStartCursor = event->globalPosition().toPoint();
    // Start positions of cursor and bar are kept so each move is computed from the drag's start,
    // not from the previous move.
    DragStartOrigin = mapToGlobal(QPoint(0, 0));
    event->accept();
}

void CSplitterControl::mouseMoveEvent(QMouseEvent *event)
{
    if (Dragging)
        dragTo(event->globalPosition().toPoint());
    event->accept();
}

void CSplitterControl::dragTo(QPoint cursor)
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    const bool vertical = Orientation != 2;
    const QRect current = screenRect(this);
    // Only the cursor's movement along the drag axis counts; the other coordinate stays where it
    // started.
    const QPoint origin = DragStartOrigin
        + (vertical ? QPoint(cursor.x() - DragStartCursor.x(), 0)
                    : QPoint(0, cursor.y() - DragStartCursor.y()));
    const QPoint topLeft = parent->mapFromGlobal(origin);
    const int left = topLeft.x();
    const int top = topLeft.y();
    const int right = left + width();
    const int bottom = top + height();
    // Comparisons are strict: the bar may not touch a limit. Example: limits 100 and 400 and a bar
    // 5 wide; left 395 is refused, since right 400 is not below 400.
    if (Orientation == 1 && !(DragLimits.left < left && right < DragLimits.right))
        return;
    if (Orientation == 2 && !(DragLimits.top < top && bottom < DragLimits.bottom))
        return;

    // d is the step since the bar's current position, so refused moves are caught up in the next
    // accepted one.
    const int d = vertical ? origin.x() - current.left() : origin.y() - current.top();
    if (d == 0)
        return;
    for (const QPointer<QWidget> &window : LeftTopWindows) {
        if (window)
            moveEdges(window, 0, 0, vertical ? d : 0, vertical ? 0 : d);
    }
    for (const QPointer<QWidget> &window : RightBottomWindows) {
        if (window)
            moveEdges(window, vertical ? d : 0, vertical ? 0 : d, 0, 0);
    }
    auto lookup = [this](quint32 entry) -> QWidget * {
        // The low 16 bits of an entry are the id passed to the lookup; the higher bits are edge
        // flags.
        return itemLookup ? itemLookup(int(entry & 0xFFFF)) : nullptr;
    };
    for (const quint32 entry : RightBottomItems) {
        QWidget *item = lookup(entry);
        if (!item)
            continue;
        // For right/bottom items the near edge follows the bar unless its flag pins it, and the
        // far edge follows only when flagged; left/top items below do the reverse.
        if (vertical)
            moveEdges(item, (entry & EdgeLeft) ? 0 : d, 0, (entry & EdgeRight) ? d : 0, 0);
        else
            moveEdges(item, 0, (entry & EdgeTop) ? 0 : d, 0, (entry & EdgeBottom) ? d : 0);
    }
    for (const quint32 entry : LeftTopItems) {
        QWidget *item = lookup(entry);
        if (!item)
            continue;
        if (vertical)
            moveEdges(item, (entry & EdgeLeft) ? d : 0, 0, (entry & EdgeRight) ? 0 : d, 0);
        else
            moveEdges(item, 0, (entry & EdgeTop) ? d : 0, 0, (entry & EdgeBottom) ? 0 : d);
    }
    // The bar moves last, to the checked position in parent coordinates.
    move(topLeft);
}

void CSplitterControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    Dragging = false;
    // The parent is repainted so no traces of the old positions stay.
    if (QWidget *parent = parentWidget())
        parent->update();
    // The position sent is in the bar's own coordinates.
    emit splitMoved(this, event->position().toPoint());
    event->accept();
}

void CSplitterControl::enterEvent(QEnterEvent *event)
{
    SplitCursor = QCursor(Orientation == 2 ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    setCursor(SplitCursor);
    QWidget::enterEvent(event);
}

void CSplitterControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), BarColor);
}
