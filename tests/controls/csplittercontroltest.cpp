#include "csplittercontrol.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <memory>

namespace {

// A parent of 600 x 400 with a left pane, a 3-pixel vertical bar at x 200 and a right pane,
// attached the way the main window attaches its panes: left limit = the left pane's width - 5,
// right limit = the two panes' widths together.
class SplitterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        left = new QWidget(window.get());
        left->setGeometry(0, 0, 200, 400);
        bar = new CSplitterControl(window.get());
        bar->setGeometry(200, 0, 3, 400);
        right = new QWidget(window.get());
        right->setGeometry(203, 0, 397, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

        bar->Orientation = 1;
        bar->AttachLeftOrTop(left, left->width() - 5);
        bar->AttachRightOrBottom(right, left->width() + right->width());
        bar->BarColor = QColor(251, 127, 6);
    }

    // Pointer positions are given as travel from the press point.
    void press()
    {
        pressedAt = bar->mapToGlobal(QPoint(1, 100));
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(1, 100));
    }
    void moveBy(int dx, int dy = 0)
    {
        QTest::mouseMove(bar, bar->mapFromGlobal(pressedAt + QPoint(dx, dy)));
    }
    void release(int dx, int dy = 0)
    {
        QTest::mouseRelease(
            bar, Qt::LeftButton, {}, bar->mapFromGlobal(pressedAt + QPoint(dx, dy)));
    }

    void expectBarAt(int x)
    {
        EXPECT_EQ(bar->x(), x);
        EXPECT_EQ(bar->y(), 0);
        EXPECT_EQ(left->geometry(), QRect(0, 0, x, 400));
        EXPECT_EQ(right->geometry(), QRect(x + 3, 0, 600 - x - 3, 400));
    }

    std::unique_ptr<QWidget> window;
    QWidget *left = nullptr;
    QWidget *right = nullptr;
    CSplitterControl *bar = nullptr;
    QPoint pressedAt;
};

TEST_F(SplitterTest, LimitsComeFromAttach)
{
    // The panes start at the parent's own edges and still set both limits.
    EXPECT_EQ(bar->DragLimits.left, 195);
    EXPECT_EQ(bar->DragLimits.right, 597);

    struct Case
    {
        const char *name;
        bool leftSide;
        QRect geometry;
        int limit;
        int expectedLeft;
        int expectedRight;
    } const cases[] = {
        { "left edge on the left limit", true, QRect(195, 0, 10, 10), 150, 195, 597 },
        { "left edge outside the left limit", true, QRect(100, 0, 10, 10), 150, 195, 597 },
        { "right edge on the right limit", false, QRect(587, 0, 10, 10), 650, 195, 597 },
        { "right edge outside the right limit", false, QRect(590, 0, 20, 10), 650, 195, 597 },
        { "left edge inside, limit 0 takes the edge", true, QRect(196, 0, 10, 10), 0, 196, 597 },
        { "right edge inside", false, QRect(500, 0, 10, 10), 520, 195, 520 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bar->DragLimits.left = 195;
        bar->DragLimits.right = 597;
        QWidget extra(window.get());
        extra.setGeometry(c.geometry);
        if (c.leftSide)
            bar->AttachLeftOrTop(&extra, c.limit);
        else
            bar->AttachRightOrBottom(&extra, c.limit);
        EXPECT_EQ(bar->DragLimits.left, c.expectedLeft);
        EXPECT_EQ(bar->DragLimits.right, c.expectedRight);
    }
    bar->AttachRightOrBottom(nullptr, 10);
    EXPECT_EQ(bar->RightBottomWindows.size(), 5u);
    // a window destroyed since it was attached is passed over during a drag
    bar->DragLimits = { 195, -1, 597, 401 };
    press();
    moveBy(10);
    expectBarAt(210);
    release(10);
}

TEST_F(SplitterTest, StrictLimitTest)
{
    struct Step
    {
        const char *name;
        int dx;
        int expectedX;
    } const steps[] = {
        { "one pixel inside the left limit", -4, 196 },
        { "onto the left limit itself", -5, 196 },
        { "right edge one pixel inside the right limit", 393, 593 },
        { "right edge onto the right limit", 394, 593 },
    };
    press();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        moveBy(step.dx);
        expectBarAt(step.expectedX);
    }
    release(394);
}

TEST_F(SplitterTest, OvershootAndReturnAccumulateNothing)
{
    QSignalSpy moved(bar, &CSplitterControl::splitMoved);
    press();
    moveBy(100);
    expectBarAt(300);
    moveBy(1000); // far past the right limit: refused
    expectBarAt(300);
    moveBy(-300); // far past the left limit: refused
    expectBarAt(300);
    moveBy(50); // back inside: measured from the drag start
    expectBarAt(250);
    EXPECT_TRUE(bar->Dragging);
    release(50);
    EXPECT_FALSE(bar->Dragging);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).value<CSplitterControl *>(), bar);

    // a second drag starts where the first ended
    press();
    moveBy(-20);
    expectBarAt(230);
    release(-20);
}

TEST_F(SplitterTest, VerticalPointerMovesAreIgnoredByAVerticalBar)
{
    press();
    moveBy(0, 80);
    expectBarAt(200);
    moveBy(30, -60);
    expectBarAt(230);
    release(30, -60);
}

TEST_F(SplitterTest, ReleaseWithoutDragStillNotifies)
{
    QSignalSpy moved(bar, &CSplitterControl::splitMoved);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(1, 40));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(1).toPoint(), QPoint(1, 40));
    expectBarAt(200);
    // moves without the button down never drag
    QTest::mouseMove(bar, QPoint(2, 40));
    expectBarAt(200);
}

TEST_F(SplitterTest, CursorAndColour)
{
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), bar->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(bar, &enter);
    EXPECT_EQ(bar->cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(bar->SplitCursor.shape(), Qt::SizeHorCursor);
    bar->Orientation = 2;
    QApplication::sendEvent(bar, &enter);
    EXPECT_EQ(bar->cursor().shape(), Qt::SizeVerCursor);

    const QImage image = bar->grab().toImage();
    EXPECT_EQ(image.pixelColor(1, 200), QColor(251, 127, 6));
    EXPECT_EQ(std::string(CSplitterControl::SplitMovedMessageName), "UWM_SPLIT_MOVED_MSG\t");
}

// Items beside the vertical bar, dragged 20 to the right: by default the edge facing the bar
// follows it; a flag on that edge keeps it, one on the far edge moves it too; the top and
// bottom flags mean nothing to a vertical bar.
TEST_F(SplitterTest, EdgeFlagsOfItemsBesideAVerticalBar)
{
    using C = CSplitterControl;
    struct Case
    {
        const char *name;
        bool leftSide;
        quint32 flags;
        QRect expected; // from (50, y, 40, 30) on the left, (250, y, 40, 30) on the right
    };
    const Case cases[] = {
        { "left, no flag: resized", true, 0, QRect(50, 0, 60, 30) },
        { "left, facing edge kept", true, C::EdgeRight, QRect(50, 0, 40, 30) },
        { "left, far edge moves too: shifted", true, C::EdgeLeft, QRect(70, 0, 40, 30) },
        { "left, both flags: the far edge alone", true, C::EdgeLeft | C::EdgeRight,
            QRect(70, 0, 20, 30) },
        { "left, top and bottom flags", true, C::EdgeTop | C::EdgeBottom, QRect(50, 0, 60, 30) },
        { "right, no flag: resized", false, 0, QRect(270, 0, 20, 30) },
        { "right, facing edge kept", false, C::EdgeLeft, QRect(250, 0, 40, 30) },
        { "right, far edge moves too: shifted", false, C::EdgeRight, QRect(270, 0, 40, 30) },
        { "right, both flags: the far edge alone", false, C::EdgeLeft | C::EdgeRight,
            QRect(250, 0, 60, 30) },
        { "right, top and bottom flags", false, C::EdgeTop | C::EdgeBottom, QRect(270, 0, 20, 30) },
    };
    std::map<int, QWidget *> items;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const int id = 100 + int(i);
        const int y = 40 * int(i);
        items[id] = new QWidget(window.get());
        items[id]->setGeometry(c.leftSide ? 50 : 250, y, 40, 30);
        (c.leftSide ? bar->LeftTopItems : bar->RightBottomItems).push_back(quint32(id) | c.flags);
    }
    bar->SetItemLookup([&](int id) { return items.count(id) ? items[id] : nullptr; });

    press();
    moveBy(20);
    release(20);
    expectBarAt(220);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(items[100 + int(i)]->geometry(), cases[i].expected.translated(0, 40 * int(i)))
            << cases[i].name;
}

// A horizontal bar between a top and a bottom window, with dialog items beside it: an item
// is resized by default and shifted when its far edge is flagged.
TEST(SplitterItemsTest, HorizontalBarMovesWindowsAndItems)
{
    QWidget window;
    window.resize(300, 300);
    auto *top = new QWidget(&window);
    top->setGeometry(0, 0, 150, 100);
    auto *bar = new CSplitterControl(&window);
    bar->setGeometry(0, 100, 300, 4);
    auto *bottom = new QWidget(&window);
    bottom->setGeometry(0, 104, 150, 196);
    std::map<int, QWidget *> items;
    for (int id : { 11, 12, 21, 22 }) {
        items[id] = new QWidget(&window);
        items[id]->setGeometry(160, id < 20 ? 20 : 120, 20, 60);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    bar->Orientation = 2;
    bar->SetItemLookup([&](int id) { return items.count(id) ? items[id] : nullptr; });
    bar->AttachLeftOrTop(top, 50);
    bar->AttachRightOrBottom(bottom, 0);
    bar->LeftTopItems = { 11, 12 | CSplitterControl::EdgeTop, 99 };
    bar->RightBottomItems = { 21, 22 | CSplitterControl::EdgeBottom };
    EXPECT_EQ(bar->DragLimits.top, 50);

    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(10, 1));
    QTest::mouseMove(bar, QPoint(40, 21)); // 20 down; the 30 across are ignored
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(40, 1));

    EXPECT_EQ(bar->geometry(), QRect(0, 120, 300, 4));
    EXPECT_EQ(top->geometry(), QRect(0, 0, 150, 120));
    EXPECT_EQ(bottom->geometry(), QRect(0, 124, 150, 176));
    EXPECT_EQ(items[11]->geometry(), QRect(160, 20, 20, 80)); // bottom edge follows
    EXPECT_EQ(items[12]->geometry(), QRect(160, 40, 20, 60)); // shifted
    EXPECT_EQ(items[21]->geometry(), QRect(160, 140, 20, 40)); // top edge follows
    EXPECT_EQ(items[22]->geometry(), QRect(160, 140, 20, 60)); // shifted
}

} // namespace
