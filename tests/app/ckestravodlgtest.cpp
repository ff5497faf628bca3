/*
 * Google Test cases for the main window and the application object. TestDlg replaces the settings
 * load and save, the notification-area check and the three dialogs with counters and test-chosen
 * values. QuietDlg keeps the real settings store but skips the start-up Site Manager. UrlRecorder
 * captures file URLs opened through QDesktopServices. The tests drive the window through its
 * command actions, key clicks, splitter drags, minimising, tray notifications and WindowFinder
 * calls made from a second thread.
 */
#include "ckestravodlg.h"
#include "caboutdlg.h"
#include "ckestravoapp.h"
#include "ckestravooperations.h"
#include "ckestravoresults.h"
#include "csplittercontrol.h"
#include "tempuserfolders.h"
#include "windowfinder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <future>

namespace {
// The main window with its dialogs and settings store counted instead of run.
class TestDlg : public CKestravoDlg
{
public:
    // LoadSettings copies these into SitesStartup and MinimizeTray, so a test sets them before
    // Show to choose the start-up and minimise behaviour.
    std::int32_t startupSetting = 0;
    std::int32_t traySetting = 0;
    // HasNotificationArea returns this, so one test can run both with and without a system tray.
    bool notificationArea = false;
    int loads = 0;
    int saves = 0;
    int siteManagerRuns = 0;
    int preferencesRuns = 0;
    int aboutRuns = 0;

protected:
    // Counts the load and applies the test's values in place of reading a store.
    void LoadSettings() override
    {
        ++loads;
        SitesStartup = startupSetting;
        MinimizeTray = traySetting;
    }
    // Counts the save and always reports success, so closing never meets a failing store.
    bool SaveSettings() override
    {
        ++saves;
        return true;
    }
    bool HasNotificationArea() const override { return notificationArea; }
    void RunSiteManager() override { ++siteManagerRuns; }
    void RunPreferences() override { ++preferencesRuns; }
    void RunAbout() override { ++aboutRuns; }
};

// The real main window with its settings store, but no modal Site Manager at start-up.
class QuietDlg : public CKestravoDlg
{
protected:
    // Left empty so that a first start, where SitesStartup defaults to 1, does not block the test
    // in a modal dialog.
    void RunSiteManager() override {}
};

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Installs this object as the handler for file URLs, so opening a local file calls the Open
    // slot by name instead of starting a viewer. The destructor removes the handler again.
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
public slots:
    void Open(const QUrl &url) { opened.append(url); }
};

class MainWindowTest : public testing::Test
{
protected:
    // Waits until the window is exposed and then runs pending events, so the events queued by
    // showing it have run before the test checks anything.
    void Show(TestDlg &dlg)
    {
        dlg.show();
        // A failed ASSERT here only leaves Show; the failure is still recorded against the test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        QCoreApplication::processEvents();
    }
    // Fixture members are built before the test body and outlive every window the test makes.
    TempUserFolders folders;
};
} // namespace

TEST_F(MainWindowTest, MenuCarriesTheCommandsWithTheirTexts)
{
    TestDlg dlg;
    struct Case
    {
        int id;
        const char *menu;
        const char *text;
    };
    const Case cases[] = {
        { CKestravoDlg::IdExit, "File", "Exit" },
        { CKestravoDlg::IdPreferences, "Options", "Preferences..." },
        { CKestravoDlg::IdSiteManager, "Options", "Site Manager..." },
        { CKestravoDlg::IdHelp, "Help", "Kestravo Help" },
        { CKestravoDlg::IdAbout, "Help", "About Kestravo" },
    };
    for (const Case &c : cases) {
        QAction *action = dlg.CommandAction(c.id);
        ASSERT_NE(action, nullptr) << c.id;
        EXPECT_EQ(action->text(), QString::fromLatin1(c.text));
        bool inMenu = false;
        // Looks through each top-level menu whose title matches; the action counts as placed if
        // any such menu lists it.
        for (QAction *top : dlg.menuBar()->actions()) {
            if (top->text() == QLatin1String(c.menu) && top->menu()->actions().contains(action))
                inMenu = true;
        }
        EXPECT_TRUE(inMenu) << c.text;
    }
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Orvessant Kestravo"));
}

TEST_F(MainWindowTest, MenuCommandsOpenTheirDialogsAndHelp)
{
    // Declared before the window, so the handler is in place first and is removed only after the
    // window is destroyed.
    UrlRecorder urls;
    TestDlg dlg;
    Show(dlg);
    dlg.CommandAction(CKestravoDlg::IdSiteManager)->trigger();
    dlg.CommandAction(CKestravoDlg::IdPreferences)->trigger();
    dlg.CommandAction(CKestravoDlg::IdAbout)->trigger();
    EXPECT_EQ(dlg.siteManagerRuns, 1);
    EXPECT_EQ(dlg.preferencesRuns, 1);
    EXPECT_EQ(dlg.aboutRuns, 1);

    // Help must reach the file-URL handler exactly once, with a local file that exists on disk.
    dlg.CommandAction(CKestravoDlg::IdHelp)->trigger();
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_TRUE(urls.opened.at(0).isLocalFile());
    EXPECT_TRUE(urls.opened.at(0).path().endsWith(QStringLiteral("/Welcome.htm")));
    EXPECT_TRUE(QFile::exists(urls.opened.at(0).toLocalFile()));
    EXPECT_TRUE(dlg.isVisible()) << "no command but Exit ends the window";
}

TEST_F(MainWindowTest, AboutCommandShowsTheApplicationsVersionOverTheWindow)
{
    // The About text should read its version from this object: 7.3 gives the first line "Kestravo
    // Version: 7.3".
    CKestravoApp app;
    app.ProductVersion = QStringLiteral("7.3");
    QuietDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QWidget *parent = nullptr;
    QString text;
    // This zero-delay timer fires inside the modal loop that OnAbout runs. It records the dialog's
    // parent and text, then ends the dialog so that OnAbout returns.
    QTimer::singleShot(0, &dlg, [&] {
        auto *about = qobject_cast<CAboutDlg *>(QApplication::activeModalWidget());
        // A failed ASSERT here leaves only the lambda; the 5-second timer below then closes the
        // dialog.
        ASSERT_NE(about, nullptr);
        parent = about->parentWidget();
        text = about->Item<QPlainTextEdit>(CAboutDlg::InformationId)->toPlainText();
        about->EndDialog(1);
    });
    // Never left hanging when the dialog above did not come up as expected.
    QTimer::singleShot(5000, &dlg, [] {
        // Closing the modal widget that is still open ends the nested loop, so the expectations
        // below get to report the failure.
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    // Returns only after the dialog has ended.
    dlg.OnAbout();
    EXPECT_EQ(parent, &dlg);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Kestravo Version: 7.3\n"))) << qPrintable(text);
}

TEST_F(MainWindowTest, ExitAndCloseBoxBothSaveOnce)
{
    // The same checks run for the Exit command and for the close box, each on a new window.
    for (bool viaExit : { true, false }) {
        TestDlg dlg;
        Show(dlg);
        // Created after Show, so only the close made below is counted.
        QSignalSpy closed(&dlg, &CKestravoDlg::closed);
        EXPECT_EQ(dlg.loads, 1);
        if (viaExit)
            dlg.CommandAction(CKestravoDlg::IdExit)->trigger();
        else
            dlg.close();
        EXPECT_EQ(dlg.saves, 1) << viaExit;
        EXPECT_EQ(closed.count(), 1);
        EXPECT_FALSE(dlg.isVisible());
    }
}

TEST_F(MainWindowTest, EnterAndEscapeDoNotEndTheProgram)
{
    TestDlg dlg;
    Show(dlg);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.saves, 0);
}

TEST_F(MainWindowTest, StartupTimerOpensTheSiteManagerOnceWhenSet)
{
    // The setting doubles as the expected run count: 0 expects no Site Manager run and 1 expects
    // exactly one.
    for (std::int32_t setting : { 0, 1 }) {
        TestDlg dlg;
        dlg.startupSetting = setting;
        Show(dlg);
        // The test relies on the start-up timer firing within this 20 ms wait.
        QTest::qWait(20);
        EXPECT_EQ(dlg.siteManagerRuns, setting) << setting;
    }
}

TEST_F(MainWindowTest, CannotBeMadeSmallerThanTheMinimum)
{
    TestDlg dlg;
    Show(dlg);
    EXPECT_EQ(dlg.minimumSize(), QSize(975, 625));
    // A request below the minimum size is held at 975 x 625.
    dlg.resize(300, 200);
    EXPECT_GE(dlg.width(), 975);
    EXPECT_GE(dlg.height(), 625);
}

TEST_F(MainWindowTest, LayoutKeepsTheOperationsPaneWidth)
{
    TestDlg dlg;
    Show(dlg);
    CSplitterControl *bar = dlg.Splitter();
    QWidget *client = dlg.Client();
    const int barX = bar->x();
    EXPECT_GT(barX, 0);
    // Example: with barX 250, a bar 5 wide and a client 975 wide, the results pane must be
    // QRect(255, 0, 715, client height).
    auto expectLayout = [&] {
        EXPECT_EQ(bar->x(), barX);
        EXPECT_EQ(bar->y(), 0);
        EXPECT_EQ(bar->height(), client->height());
        EXPECT_EQ(dlg.Operations()->geometry(), QRect(0, 0, barX, client->height()));
        EXPECT_EQ(dlg.Results()->geometry(),
            QRect(barX + bar->width(), 0, client->width() - barX - bar->width(), client->height()));
    };
    // The bar must stay at barX after a resize, a maximise and a restore, while both panes follow
    // the client's height and width.
    expectLayout();
    dlg.resize(1400, 900);
    QCoreApplication::processEvents();
    expectLayout();
    dlg.showMaximized();
    QCoreApplication::processEvents();
    expectLayout();
    dlg.showNormal();
    QCoreApplication::processEvents();
    expectLayout();
    EXPECT_EQ(bar->BarColor, QColor(251, 127, 6));
}

TEST_F(MainWindowTest, SplitterLimitsStayAfterTheWindowGrows)
{
    TestDlg dlg;
    Show(dlg);
    CSplitterControl *bar = dlg.Splitter();
    const int start = bar->x();
    const int barWidth = bar->width();
    const int startClientWidth = dlg.Client()->width();
    // Widens the client by 500 pixels; the drag limits checked below stay the ones computed from
    // the start-up client width.
    dlg.resize(dlg.width() + 500, dlg.height());
    QCoreApplication::processEvents();
    ASSERT_EQ(dlg.Client()->width(), startClientWidth + 500);

    struct Case
    {
        int targetX;
        int expectedX;
    };
    // Example: with a start-up client width of 975 and a bar 5 wide, x 964 is accepted and x 965
    // is refused.
    const Case cases[] = {
        { start - 4, start - 4 }, // narrowed by 4: accepted
        { start - 5, start }, // by 5: refused
        { startClientWidth - barWidth - barWidth - 1, startClientWidth - 2 * barWidth - 1 },
        // The right edge may not reach the start-up client width less the bar's width.
        { startClientWidth - 2 * barWidth, start },
        { startClientWidth + 200, start },
    };
    for (const Case &c : cases) {
        // Stored in global coordinates, so the move and release points can be mapped back into bar
        // coordinates even if the bar moves during the drag.
        const QPoint pressedAt = bar->mapToGlobal(QPoint(1, 100));
        const int dx = c.targetX - bar->x();
        const int from = bar->x();
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(1, 100));
        QTest::mouseMove(bar, bar->mapFromGlobal(pressedAt + QPoint(dx, 0)));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(pressedAt + QPoint(dx, 0)));
        // Each case begins at start (checked below), so a case written with start as its expected
        // value means the drag was refused and the bar stays where it was.
        const int expected = c.expectedX == start ? from : c.expectedX;
        EXPECT_EQ(bar->x(), expected) << c.targetX;
        // Both panes must follow the bar's new position.
        EXPECT_EQ(dlg.Operations()->width(), bar->x());
        EXPECT_EQ(dlg.Results()->x(), bar->x() + barWidth);
        // Back to the start for the next case.
        const QPoint back = bar->mapToGlobal(QPoint(1, 100));
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(1, 100));
        QTest::mouseMove(bar, bar->mapFromGlobal(back + QPoint(start - bar->x(), 0)));
        QTest::mouseRelease(
            bar, Qt::LeftButton, {}, bar->mapFromGlobal(back + QPoint(start - bar->x(), 0)));
        // Stops the loop if the bar cannot return, so no later case starts from another place.
        ASSERT_EQ(bar->x(), start);
    }
}

TEST_F(MainWindowTest, MinimiseGoesToTheNotificationAreaOnlyWhereOneExists)
{
    struct Case
    {
        std::int32_t tray;
        bool area;
        bool hidden;
    };
    // A window is hidden into the notification area only when the tray setting is 1 and a
    // notification area exists.
    const Case cases[] = {
        { 0, true, false },
        { 1, true, true },
        // Without a notification area a hidden window could never come back.
        { 1, false, false },
    };
    for (const Case &c : cases) {
        TestDlg dlg;
        dlg.traySetting = c.tray;
        dlg.notificationArea = c.area;
        Show(dlg);
        dlg.showMinimized();
        QTest::qWait(20);
        EXPECT_EQ(dlg.isInNotificationArea(), c.hidden) << c.tray << c.area;
        EXPECT_EQ(dlg.isHidden(), c.hidden) << c.tray << c.area;
        if (!c.hidden) {
            EXPECT_TRUE(dlg.isMinimized()) << c.tray << c.area;
            continue;
        }
        EXPECT_FALSE(dlg.isMinimized());
        EXPECT_EQ(dlg.TrayIcon()->toolTip(), QStringLiteral("Orvessant Kestravo"));
        // Single and right clicks do nothing; a double click brings the window back.
        dlg.OnTrayNotify(QSystemTrayIcon::Trigger);
        dlg.OnTrayNotify(QSystemTrayIcon::Context);
        EXPECT_TRUE(dlg.isHidden());
        // Only a double click restores the window: it is shown, not minimised, and the icon is
        // gone.
        dlg.OnTrayNotify(QSystemTrayIcon::DoubleClick);
        EXPECT_FALSE(dlg.isHidden());
        EXPECT_FALSE(dlg.isMinimized());
        EXPECT_FALSE(dlg.isInNotificationArea());
    }
}

TEST_F(MainWindowTest, AnotherStartShowsTheWindowFromTheNotificationArea)
{
    TestDlg dlg;
    dlg.traySetting = 1;
    dlg.notificationArea = true;
    Show(dlg);
    dlg.showMinimized();
    // The hide may come some time after showMinimized, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.isHidden(); }, 2000));

    // BringToFront blocks on its socket, so it runs on another thread while qWaitFor keeps this
    // thread processing events, which the window needs in order to answer.
    auto found = std::async(std::launch::async, [] {
        return kestravo::platform::WindowFinder::BringToFront(QStringLiteral("Orvessant Kestravo"));
    });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return found.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        5000));
    // get is called only after the future is ready, so it does not block.
    EXPECT_TRUE(found.get());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.isMinimized());
    // The icon stays until it is double-clicked.
    EXPECT_TRUE(dlg.isInNotificationArea());
}

TEST_F(MainWindowTest, BackFromTheNotificationAreaTheWindowHasItsPlace)
{
    struct Case
    {
        const char *name;
        std::function<void(TestDlg &)> bringBack;
    };
    const Case cases[] = {
        { "double click on the icon",
            [](TestDlg &dlg) { dlg.OnTrayNotify(QSystemTrayIcon::DoubleClick); } },
        { "another start",
            [](TestDlg &) {
                auto found = std::async(std::launch::async, [] {
                    return kestravo::platform::WindowFinder::BringToFront(
                        QStringLiteral("Orvessant Kestravo"));
                });
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        return found.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                    },
                    5000));
                EXPECT_TRUE(found.get());
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestDlg dlg;
        dlg.traySetting = 1;
        dlg.notificationArea = true;
        Show(dlg);
        // The window system may apply the move later, so the test waits until the position is
        // reported.
        dlg.move(312, 195);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.pos() == QPoint(312, 195); }, 2000));
        // Both the client and the frame geometry are recorded, to be compared once the window is
        // back.
        const QRect place = dlg.geometry();
        const QRect frame = dlg.frameGeometry();
        dlg.showMinimized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.isHidden(); }, 2000));
        // Stands in for a window manager that places a window shown again as a new one,
        // which it does when the program asks for no place.
        dlg.move(0, 0);

        c.bringBack(dlg);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.isVisible(); }, 2000));
        QCoreApplication::processEvents();
        // Each way back must restore the place recorded before minimising, not the 0,0 set while
        // the window was hidden.
        EXPECT_EQ(dlg.geometry(), place);
        EXPECT_EQ(dlg.frameGeometry(), frame);
    }
}

// Uses the real settings store, so the values written at exit must be read again by a new window.
TEST_F(MainWindowTest, SettingsChangedInTheSessionSurviveClose)
{
    {
        QuietDlg dlg;
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        // On a first start ConnectTimeout is 20 and SitesStartup is 1.
        EXPECT_EQ(dlg.ConnectTimeout, 20) << "defaults at first start";
        EXPECT_EQ(dlg.SitesStartup, 1);
        dlg.ConnectTimeout = 1500;
        dlg.MinimizeTray = 1;
        dlg.SitesStartup = 0;
        // Exit saves the changed values; the scope then destroys this window before the second one
        // loads them.
        dlg.CommandAction(CKestravoDlg::IdExit)->trigger();
        EXPECT_TRUE(dlg.lastSaveError().isEmpty()) << dlg.lastSaveError().toStdString();
    }
    // A fresh window must read the values saved by the first one.
    QuietDlg again;
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.ConnectTimeout, 1500);
    EXPECT_EQ(again.MinimizeTray, 1);
    EXPECT_EQ(again.SitesStartup, 0);
    again.close();
}

TEST(ApplicationTest, ProductVersionAndProgramFolder)
{
    CKestravoApp app;
    // Without a set value the version is 2.1, and ProgramFolder is the executable's folder with no
    // trailing slash.
    EXPECT_EQ(app.ProductVersion, QStringLiteral("2.1"));
    EXPECT_EQ(app.ProgramFolder, QCoreApplication::applicationDirPath());
    EXPECT_FALSE(app.ProgramFolder.endsWith(QLatin1Char('/')));
    // Current returns the application object that is alive.
    EXPECT_EQ(CKestravoApp::Current(), &app);
    // The major and minor numbers are joined with a dot: 3 and 2 give "3.2".
    EXPECT_EQ(CKestravoApp::FormatProductVersion(3, 2), QStringLiteral("3.2"));
}

#include "ckestravodlgtest.moc"
