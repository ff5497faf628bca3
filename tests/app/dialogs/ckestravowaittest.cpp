/*
 * Tests the wait dialog shown while a site's response is awaited, each time by running DoModal
 * through RunModal with a second step that inspects or acts on the dialog while it is up. The
 * dialog must show the site name with no close box and ignore the OK command sent by Enter. It
 * ends only as Cancelled, through the Cancel button, Esc or a window-system close, or as Closed
 * when a worker thread calls Close on the closer taken from it. A Close made before the dialog
 * shows is kept until it shows, and one made after the dialog is destroyed is dropped.
 */
#include "ckestravowait.h"

#include "modalrun.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <thread>

namespace {

TEST(WaitDialogTest, ShowsTheSiteAndHasNoCloseBox)
{
    CKestravoWait wait(QStringLiteral("edge router"));
    RunModal(
        wait, [&] { return wait.DoModal(); },
        [&] {
            EXPECT_EQ(wait.windowTitle(), QStringLiteral("Wait Response"));
            EXPECT_EQ(wait.Item<QLabel>(CKestravoWait::SiteNameId)->text(),
                QStringLiteral("edge router"));
            EXPECT_EQ(wait.Item<QLabel>(CKestravoWait::PromptId)->text(),
                QStringLiteral("Waiting for response from site:"));
            EXPECT_FALSE(wait.windowFlags() & Qt::WindowCloseButtonHint);
            EXPECT_TRUE(wait.ReactivateEnabled);
            wait.OnCancelButton();
        });
}

TEST(WaitDialogTest, EndsOnlyByTheWorkersCloseOrACancel)
{
    struct Case
    {
        const char *name;
        std::function<void(CKestravoWait &)> act;
        int result;
    };
    const Case cases[] = {
        { "Cancel button",
            [](CKestravoWait &w) { w.Item<QPushButton>(CKestravoWait::CancelButtonId)->click(); },
            CKestravoWait::Cancelled },
        { "Esc", [](CKestravoWait &w) { QTest::keyClick(&w, Qt::Key_Escape); },
            CKestravoWait::Cancelled },
        { "close from the window system", [](CKestravoWait &w) { w.close(); },
            CKestravoWait::Cancelled },
        { "worker's close",
            [](CKestravoWait &w) {
                // The closer is copied on the GUI thread and then used from another thread; join
                // makes sure the close has been made before the step returns.
                const CKestravoWait::Closer closer = w.closer();
                std::thread([closer] { closer.Close(); }).join();
            },
            CKestravoWait::Closed },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CKestravoWait wait(QStringLiteral("site"));
        bool stayedAfterEnter = false;
        const int result = RunModal(
            wait, [&] { return wait.DoModal(); },
            [&] {
                // Enter with no button focused is the OK command (on the focused Cancel
                // button it presses Cancel, as in any dialog).
                wait.Item<QPushButton>(CKestravoWait::CancelButtonId)->clearFocus();
                QTest::keyClick(&wait, Qt::Key_Return);
                // Lets whatever the Enter key posted run before visibility is read, so a dialog
                // that had ended on OK would be seen as hidden.
                QCoreApplication::processEvents();
                stayedAfterEnter = wait.isVisible();
                c.act(wait);
            });
        EXPECT_TRUE(stayedAfterEnter) << "the OK command does not end it";
        EXPECT_EQ(result, c.result);
    }
}

TEST(WaitDialogTest, CloseBeforeShowEndsItOnceShownAndOneAfterItsEndIsDropped)
{
    auto wait = std::make_unique<CKestravoWait>(QStringLiteral("site"));
    const CKestravoWait::Closer closer = wait->closer();
    std::thread([closer] { closer.Close(); }).join();
    // The close is waiting when the dialog shows; a dialog that ignored it would be
    // rejected by the guard instead.
    EXPECT_EQ(RunModal(
                  *wait, [&] { return wait->DoModal(); }, [] {}),
        CKestravoWait::Closed);
    wait.reset();
    // This close comes after the dialog is destroyed; processing events here makes anything it
    // posted run within this test.
    std::thread([closer] { closer.Close(); }).join();
    QCoreApplication::processEvents();
}

} // namespace
