#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTabBar>

#include <functional>

class QPainter;

// The session tab strip of the results pane. The control draws nothing itself: every tab is
// drawn by its owner's draw function (SetDrawItemFunction). It supplies what that drawing and
// the closing of sessions need:
// - HotTabIndex, the tab under the pointer, and HotCloseBoxIndex, the tab whose close box
//   holds the pointer (both -1 for none), kept by the pointer rules below;
// - the close-box geometry, given by the owner as offsets from a tab's edges
//   (SelectedCloseBox for the selected tab, OtherCloseBox for the others; CloseBoxRect);
// - a copy of every left press, sent to the owner (leftButtonPressed, with ControlId and the
//   screen point) before the control's own click processing, which then selects the clicked
//   tab and notifies selectionChanging and selectionChanged.
//
// Pointer rules: a move over a tab makes it the hot tab; a move over the strip's empty part
// keeps both indices; a move into a tab's close box makes it the hot close box, and out of it
// resets the hot close box to -1; leaving the control resets both to -1 and repaints once.
// After a tab is inserted or removed both indices are worked out again from the pointer's
// last position, so that they never name a tab that has moved away from under the pointer.
//
// The selection is the control's own and may be -1 (no tab selected) while tabs exist. Setting
// it with SetCurSel and inserting or deleting tabs send no notification.
class CTabControl : public QTabBar
{
    Q_OBJECT

public:
    // Offsets of a close box from a tab's item rectangle R: the anchor x is R.left when x1 > 0,
    // else R.right; the anchor y is R.top when y1 > 0, else R.bottom; the box runs from
    // (anchor x + x1, anchor y + y1) to (anchor x + x2, anchor y + y2), right and bottom
    // excluded. All zero: no close box.
    struct CloseBox
    {
        int x1 = 0;
        int y1 = 0;
        int x2 = 0;
        int y2 = 0;
        bool isZero() const { return x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0; }
    };

    // One tab to draw.
    struct DrawItem
    {
        QPainter *painter = nullptr;
        QRect rect; // the tab's item rectangle, in control coordinates
        int index = -1;
        bool selected = false; // the tab is the current selection
    };
    using DrawItemFunction = std::function<void(const DrawItem &)>;

    explicit CTabControl(QWidget *parent = nullptr);
    ~CTabControl() override;

    // Written by the control only.
    int HotTabIndex = -1;
    int HotCloseBoxIndex = -1;
    // Written by the owner.
    CloseBox SelectedCloseBox;
    CloseBox OtherCloseBox;
    // The control's identifier in its owner, sent with every press.
    int ControlId = 0;

    void SetDrawItemFunction(DrawItemFunction function);

    // Tabs. Indexes out of range fail (-1, false, empty text, 0).
    int InsertItem(int index, const QString &text, int image = -1);
    bool DeleteItem(int index);
    void DeleteAllItems();
    int GetItemCount() const { return count(); }
    QString GetItemText(int index) const;
    bool SetItemText(int index, const QString &text);
    int GetItemImage(int index) const;
    bool SetItemImage(int index, int image);
    quintptr GetItemData(int index) const;
    bool SetItemData(int index, quintptr value);
    int GetCurSel() const { return curSel; }
    // Selects a tab, or none with -1; returns the previous selection, or -1 for an index out
    // of range (the selection is then unchanged).
    int SetCurSel(int index);
    // Every tab gets this size; an invalid size lets the tabs size themselves. Once the owner
    // has said where it draws the captions (SetCaptionLeft), the width is the least a tab has:
    // a tab is made wider where its caption would otherwise run into its close box.
    void SetItemSize(const QSize &size);
    // The left edge of the owner's caption, in pixels from a tab's left edge (the larger one
    // when it differs between selected and other tabs); 0 leaves the widths to SetItemSize.
    // The caption is the tab's text without its trailing spaces, measured in the control's
    // font, the font the owner draws with. Set it after the close boxes: it lays the tabs out
    // again with the room they take.
    void SetCaptionLeft(int pixels);
    QRect GetItemRect(int index) const { return tabRect(index); }
    int HitTest(QPoint point) const { return tabAt(point); }

    // The close box of a tab by the rule above, or an empty rectangle when the offsets that
    // apply are all zero or the index is out of range.
    QRect CloseBoxRect(int index) const;

signals:
    void leftButtonPressed(int controlId, QPoint screenPoint);
    void selectionChanging();
    void selectionChanged();

protected:
    // Every repaint the pointer rules ask for goes through here.
    virtual void InvalidateControl();

    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool hasCloseBoxes() const { return !SelectedCloseBox.isZero() || !OtherCloseBox.isZero(); }
    void trackPointer(QPoint point);
    void retrackAfterChange();
    void syncBarSelection();
    void relayoutTabs();
    int captionFitWidth(int index) const;

    DrawItemFunction drawItem;
    QSize itemSize;
    int captionLeft = 0;
    int curSel = -1;
    QPoint lastPointer;
    bool pointerInside = false;
};
