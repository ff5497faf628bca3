#include "ctabcontrol.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

// Counts the repaints that the pointer rules ask for.
class CountingTabControl : public CTabControl
{
public:
    using CTabControl::CTabControl;
    int invalidations = 0;

protected:
    void InvalidateControl() override
    {
        ++invalidations;
        CTabControl::InvalidateControl();
    }
};

// A window holding the strip the way the results pane does: fixed 75 x 25 tabs, its close
// boxes, two sessions and "New Site".
class TabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(400, 120);
        tabs = new CountingTabControl(window.get());
        tabs->ControlId = 1001;
        tabs->setGeometry(8, 10, 380, 25);
        tabs->SetItemSize(QSize(75, 25));
        elsewhere = new QWidget(window.get());
        elsewhere->setGeometry(8, 60, 380, 50);
        tabs->InsertItem(0, "New Site", 0);
        tabs->InsertItem(0, "first      ", 1);
        tabs->InsertItem(0, "second      ", 1);
        tabs->SetCurSel(0);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void useCloseBoxes()
    {
        tabs->SelectedCloseBox = { -20, 5, -4, 21 };
        tabs->OtherCloseBox = { -18, 3, -2, 19 };
    }

    void hover(QPoint point) { QTest::mouseMove(tabs, point); }

    // Acts on every forwarded press as the results pane does: closes the session of the hot
    // close box, never "New Site" (the last tab).
    void closeOnPress()
    {
        QObject::connect(tabs, &CTabControl::leftButtonPressed, [this](int, QPoint) {
            ++presses;
            const int k = tabs->HotCloseBoxIndex;
            if (k == -1 || k >= tabs->GetItemCount() - 1)
                return;
            closed.push_back(tabs->GetItemText(k));
            tabs->DeleteItem(k);
        });
    }

    // A point inside a tab's close box, as the rule places it.
    QPoint inBox(int index) { return tabs->CloseBoxRect(index).center(); }

    std::unique_ptr<QWidget> window;
    CountingTabControl *tabs = nullptr;
    QWidget *elsewhere = nullptr;
    // Kept by closeOnPress.
    int presses = 0;
    std::vector<QString> closed;
};

TEST_F(TabTest, CloseBoxRule)
{
    useCloseBoxes();
    const QRect selected = tabs->GetItemRect(0);
    const QRect other = tabs->GetItemRect(1);
    const int selectedRight = selected.left() + selected.width();
    const int otherRight = other.left() + other.width();
    EXPECT_EQ(tabs->CloseBoxRect(0), QRect(selectedRight - 20, selected.top() + 5, 16, 16));
    EXPECT_EQ(tabs->CloseBoxRect(1), QRect(otherRight - 18, other.top() + 3, 16, 16));
    // the rule applies to "New Site" as well; the owner ignores it
    EXPECT_FALSE(tabs->CloseBoxRect(2).isEmpty());

    // a positive left offset counts from the left edge, a non-positive top from the bottom
    tabs->OtherCloseBox = { 2, -10, 10, -2 };
    const int otherBottom = other.top() + other.height();
    EXPECT_EQ(tabs->CloseBoxRect(1), QRect(other.left() + 2, otherBottom - 10, 8, 8));

    tabs->SelectedCloseBox = {};
    tabs->OtherCloseBox = {};
    EXPECT_TRUE(tabs->CloseBoxRect(0).isEmpty());
    EXPECT_TRUE(tabs->CloseBoxRect(7).isEmpty());
}

TEST_F(TabTest, HotTabAndCloseBoxFollowThePointer)
{
    useCloseBoxes();
    struct Step
    {
        const char *name;
        QPoint point;
        int hotTab;
        int hotCloseBox;
        int newInvalidations;
    };
    const QRect selected = tabs->GetItemRect(0);
    const QRect other = tabs->GetItemRect(1);
    const QPoint box = inBox(0);
    const Step steps[] = {
        { "onto the selected tab, away from its box", QPoint(selected.left() + 5, 12), 0, -1, 1 },
        { "into its close box", box, 0, 0, 1 },
        { "within the box", box + QPoint(2, 2), 0, 0, 0 },
        { "out of the box on the same tab", QPoint(selected.left() + 5, 12), 0, -1, 1 },
        { "into the other tab's box", inBox(1), 1, 1, 2 },
        { "onto the empty part of the strip", QPoint(350, 12), 1, 1, 0 },
        { "back onto a tab without a box under the pointer", QPoint(other.left() + 5, 12), 1, -1,
            1 },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const int before = tabs->invalidations;
        hover(step.point);
        EXPECT_EQ(tabs->HotTabIndex, step.hotTab);
        EXPECT_EQ(tabs->HotCloseBoxIndex, step.hotCloseBox);
        EXPECT_EQ(tabs->invalidations - before, step.newInvalidations);
    }
}

TEST_F(TabTest, LeavingResetsBothIndicesAndRepaintsOnce)
{
    useCloseBoxes();
    hover(inBox(1));
    ASSERT_EQ(tabs->HotCloseBoxIndex, 1);
    const int before = tabs->invalidations;
    QTest::mouseMove(elsewhere, QPoint(10, 10));
    EXPECT_EQ(tabs->HotTabIndex, -1);
    EXPECT_EQ(tabs->HotCloseBoxIndex, -1);
    EXPECT_EQ(tabs->invalidations - before, 1);
    // a second leave changes nothing
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tabs, &leave);
    EXPECT_EQ(tabs->invalidations - before, 1);
}

TEST_F(TabTest, WithoutCloseBoxesNoCloseBoxIsHot)
{
    for (QPoint point : { QPoint(55, 12), QPoint(130, 12), QPoint(145, 10) }) {
        hover(point);
        EXPECT_NE(tabs->HotTabIndex, -1);
        EXPECT_EQ(tabs->HotCloseBoxIndex, -1);
    }
}

TEST_F(TabTest, EveryPressReachesTheOwnerFirstThenSelects)
{
    struct Seen
    {
        int id;
        QPoint screen;
        int selectionAtPress;
    };
    std::vector<Seen> seen;
    QObject::connect(tabs, &CTabControl::leftButtonPressed, [&](int id, QPoint screen) {
        seen.push_back({ id, screen, tabs->GetCurSel() });
    });
    QSignalSpy changing(tabs, &CTabControl::selectionChanging);
    QSignalSpy changed(tabs, &CTabControl::selectionChanged);

    const QPoint onFirst = tabs->GetItemRect(1).center();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, onFirst);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, 1001);
    EXPECT_EQ(seen[0].screen, tabs->mapToGlobal(onFirst));
    EXPECT_EQ(seen[0].selectionAtPress, 0);
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_EQ(changing.count(), 1);
    EXPECT_EQ(changed.count(), 1);

    // a press on the selected tab or on the empty strip still reaches the owner
    QTest::mouseClick(tabs, Qt::LeftButton, {}, onFirst);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(350, 12));
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(tabs->GetCurSel(), 1);

    // a right press is not a left button press
    QTest::mouseClick(tabs, Qt::RightButton, {}, tabs->GetItemRect(0).center());
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(tabs->GetCurSel(), 1);
}

TEST_F(TabTest, SelectionSetByTheOwnerIsSilent)
{
    QSignalSpy changed(tabs, &CTabControl::selectionChanged);
    EXPECT_EQ(tabs->SetCurSel(-1), 0);
    EXPECT_EQ(tabs->GetCurSel(), -1);
    EXPECT_EQ(tabs->SetCurSel(2), -1);
    EXPECT_EQ(tabs->SetCurSel(3), -1); // out of range: unchanged
    EXPECT_EQ(tabs->GetCurSel(), 2);
    tabs->InsertItem(0, "third      ", 1);
    EXPECT_EQ(tabs->GetCurSel(), 3); // still "New Site"
    tabs->DeleteItem(3);
    EXPECT_EQ(tabs->GetCurSel(), -1);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(TabTest, TabsCarryTextImageAndData)
{
    EXPECT_EQ(tabs->GetItemCount(), 3);
    EXPECT_EQ(tabs->GetItemText(0), "second      ");
    EXPECT_EQ(tabs->GetItemImage(2), 0);
    EXPECT_EQ(tabs->GetItemImage(0), 1);
    EXPECT_EQ(tabs->GetItemData(0), 0u);
    int record = 0;
    ASSERT_TRUE(tabs->SetItemData(0, quintptr(&record)));
    EXPECT_EQ(tabs->GetItemData(0), quintptr(&record));
    tabs->InsertItem(0, "third", 1);
    EXPECT_EQ(tabs->GetItemData(1), quintptr(&record));
    EXPECT_EQ(tabs->GetItemData(9), 0u);
    EXPECT_FALSE(tabs->SetItemData(9, 1));
    EXPECT_TRUE(tabs->GetItemText(-1).isEmpty());
    EXPECT_EQ(tabs->GetItemRect(3).width(), 75);
    EXPECT_EQ(tabs->HitTest(tabs->GetItemRect(3).center()), 3);
    EXPECT_EQ(tabs->HitTest(QPoint(370, 12)), -1);
}

// With the caption's place given, a tab is as wide as its caption (without the trailing
// spaces), the close box and a gap need, in the control's current font; never less than the
// item size. Without it the tabs keep the item size, as the tests above rely on.
TEST_F(TabTest, TabsWidenSoTheCaptionEndsClearOfTheCloseBox)
{
    useCloseBoxes();
    tabs->InsertItem(0, "127.0.0.1      ", 1);
    tabs->InsertItem(0, "a-rather-long-site-name      ", 1);
    EXPECT_EQ(tabs->GetItemRect(0).width(), 75);
    tabs->SetCaptionLeft(27);
    QFont large = tabs->font();
    for (const int points : { 9, 20 }) {
        large.setPointSize(points);
        tabs->setFont(large);
        const QFontMetrics metrics(large);
        for (int i = 0; i < tabs->GetItemCount(); ++i) {
            const QString caption = tabs->GetItemText(i).trimmed();
            const QRect tab = tabs->GetItemRect(i);
            const int captionRight = tab.left() + 27 + metrics.horizontalAdvance(caption);
            SCOPED_TRACE(caption.toStdString() + " at " + std::to_string(points) + " points");
            EXPECT_GE(tab.width(), 75);
            EXPECT_LT(captionRight, tabs->CloseBoxRect(i).left());
            EXPECT_EQ(tab.height(), 25);
        }
    }
    large.setPointSize(9);
    tabs->setFont(large);
    EXPECT_GT(tabs->GetItemRect(0).width(), 75);
}

TEST_F(TabTest, OwnerDrawsEveryTab)
{
    std::vector<CTabControl::DrawItem> drawn;
    tabs->SetDrawItemFunction([&](const CTabControl::DrawItem &item) {
        drawn.push_back(item);
        item.painter->fillRect(item.rect, item.selected ? Qt::blue : Qt::green);
    });
    const QImage image = tabs->grab().toImage();
    ASSERT_EQ(drawn.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(drawn[i].index, i);
        EXPECT_EQ(drawn[i].rect, tabs->GetItemRect(i));
        EXPECT_EQ(drawn[i].selected, i == 0);
    }
    EXPECT_EQ(image.pixelColor(tabs->GetItemRect(0).center()), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(tabs->GetItemRect(2).center()), QColor(Qt::green));
}

// The owner closes the session of the hot close box on the forwarded press, as the results
// pane does. After a tab has gone, the indices are those of the tab now under the pointer:
// a second press on the same spot must not close the tab that merely took the old index.
TEST_F(TabTest, IndicesAreWorkedOutAgainAfterTabsChange)
{
    useCloseBoxes();
    closeOnPress();

    // In the selected tab's box but left of where an unselected tab's box begins.
    const QRect selected = tabs->GetItemRect(0);
    const QPoint spot(selected.left() + selected.width() - 19, selected.top() + 6);
    hover(spot);
    ASSERT_EQ(tabs->HotCloseBoxIndex, 0);

    QTest::mouseClick(tabs, Qt::LeftButton, {}, spot);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], "second      ");
    // "first" moved under the pointer, selected by the same press, so its box is under it
    EXPECT_EQ(tabs->GetCurSel(), 0);

    // Now a tab is inserted in front while the pointer rests: the spot lies on the new tab,
    // which is not selected, so no close box is under the pointer any more.
    tabs->InsertItem(0, "third      ", 1);
    EXPECT_EQ(tabs->HotTabIndex, 0);
    EXPECT_EQ(tabs->HotCloseBoxIndex, -1);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, spot);
    EXPECT_EQ(closed.size(), 1u);

    // Removing the tabs under the pointer leaves it over the empty strip: nothing is hot.
    const QPoint farRight(3 * 75 - 10, 12);
    hover(farRight);
    ASSERT_EQ(tabs->HotTabIndex, 2);
    tabs->DeleteItem(0);
    EXPECT_EQ(tabs->HotTabIndex, -1);
    EXPECT_EQ(tabs->HotCloseBoxIndex, -1);
}

// A double click reaches the control as press, release, double-click, release. Only the first
// is a press: handed to the owner, the double-click would close the tab that slid under the
// pointer when the first press closed its neighbour.
TEST_F(TabTest, ADoubleClickOnACloseBoxClosesOneTab)
{
    useCloseBoxes();
    closeOnPress();
    const QRect selected = tabs->GetItemRect(0);
    const QPoint spot(selected.left() + selected.width() - 10, selected.top() + 10);
    hover(spot);
    ASSERT_EQ(tabs->HotCloseBoxIndex, 0);

    // Through the window, as the window system delivers it: Qt makes the double-click event
    // of the second press.
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, tabs->mapTo(window.get(), spot));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(closed, std::vector<QString> { "second      " });
    ASSERT_EQ(tabs->GetItemCount(), 2);
    EXPECT_EQ(tabs->GetItemText(0), "first      ");

    // Sent to the control itself.
    tabs->InsertItem(0, "third      ", 1);
    tabs->SetCurSel(0);
    hover(spot);
    ASSERT_EQ(tabs->HotCloseBoxIndex, 0);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, spot);
    QTest::mouseDClick(tabs, Qt::LeftButton, {}, spot);
    QTest::mouseRelease(tabs, Qt::LeftButton, {}, spot);
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(closed.size(), 2u);
    EXPECT_EQ(tabs->GetItemCount(), 2);
}

} // namespace
