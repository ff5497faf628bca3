#pragma once

#include <QColor>
#include <QCursor>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

// A thin bar that the user drags to move the boundary between the windows beside it. While
// it is dragged the attached windows are resized live and the bar follows the pointer inside
// DragLimits; when the button is released the parent is repainted and splitMoved is sent.
//
// Positions during a drag are always computed from where the drag started (the pointer's
// travel since the press), never added up move by move, so a refused move leaves no error
// behind: the bar and the windows stay where the last accepted move put them, and a move
// back inside the limits continues from the drag start.
class CSplitterControl : public QWidget
{
    Q_OBJECT

public:
    // The name under which the bar's end-of-drag notification was known to the windows
    // that listened for it; splitMoved is that notification.
    static constexpr const char SplitMovedMessageName[] = "UWM_SPLIT_MOVED_MSG\t";

    // Edge flags of an item entry (above the 16-bit identifier). A flag inverts the default
    // movement of its edge: the edge facing the bar moves with it and the far edge stays
    // (the item is resized); a flag on the facing edge keeps it in place, one on the far edge
    // makes it move too (the item is shifted).
    static constexpr quint32 EdgeTop = 0x100000;
    static constexpr quint32 EdgeBottom = 0x200000;
    static constexpr quint32 EdgeLeft = 0x400000;
    static constexpr quint32 EdgeRight = 0x800000;

    // Edges as a classic rectangle: right and bottom lie one past the last pixel.
    struct Limits
    {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        bool isEmpty() const { return right <= left || bottom <= top; }
    };

    explicit CSplitterControl(QWidget *parent = nullptr);
    ~CSplitterControl() override;

    int Orientation = 0; // 1: vertical bar, dragged left and right; 2: horizontal, up and down
    std::vector<quint32> RightBottomItems;
    std::vector<quint32> LeftTopItems;
    std::vector<QPointer<QWidget>> RightBottomWindows; // their left (top) edge follows the bar
    std::vector<QPointer<QWidget>> LeftTopWindows; // their right (bottom) edge follows the bar
    QPoint DragStartCursor; // screen coordinates
    QPoint DragStartOrigin; // screen coordinates of the bar's top-left corner
    bool Dragging = false;
    QCursor SplitCursor;
    Limits DragLimits; // the parent's client coordinates
    QColor BarColor { 0, 0, 0 };

    // Appends a window whose right (bottom) edge follows the bar. While the limits are empty
    // they first become the parent's rectangle, one pixel larger on every side; then, when
    // the window's left (top) edge lies strictly inside the current left (top) limit, that
    // limit becomes limit (the window's own edge when limit is 0). Everything is in the
    // parent's client coordinates.
    void AttachLeftOrTop(QWidget *window, int limit);
    // The same for a window whose left (top) edge follows the bar, with the right (bottom)
    // limit.
    void AttachRightOrBottom(QWidget *window, int limit);

    // Finds the parent's item of a dialog control identifier, for the item lists. Without
    // it (or when it answers null) item entries are left alone.
    void SetItemLookup(std::function<QWidget *(int id)> lookup);

signals:
    // At the end of every drag, once the windows are in place: the release point in the
    // bar's own coordinates.
    void splitMoved(CSplitterControl *bar, QPoint releasePoint);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect screenRect(const QWidget *window) const;
    QRect parentRect(const QWidget *window) const;
    void setInitialLimits();
    void moveBy(QWidget *window, int d, bool moveNear, bool moveFar, bool nearIsLeftTop);
    void dragTo(QPoint cursor);

    std::function<QWidget *(int id)> itemLookup;
};
