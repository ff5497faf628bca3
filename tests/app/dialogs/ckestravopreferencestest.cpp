/*
 * Tests CKestravoPreferences, a dialog whose tree selects one of three pages (Network, Sites,
 * Window) and which is bound to five int32 settings through PreferenceSettings. Each test hands
 * RunModal a DoModal call and an action that inspects the open dialog and then ends it by button,
 * key or EndDialog. OK writes every page back, including pages never shown, while Escape writes
 * nothing. Further tests cover timeout parsing, the arrows' range and the main window's
 * OnPreferences command.
 */
#include <gtest/gtest.h>

#include "ckestravodlg.h"
#include "ckestravopreferences.h"
#include "ctreecontrol.h"
#include "modalrun.h"
#include "preferencesettings.h"
#include "tempuserfolders.h"
#include "updowncontrol.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <limits>
#include <vector>

namespace {

// Five settings with the main window's defaults.
struct Values
{
    // This 20 is what the Network page's edit shows as "20" when the dialog opens.
    std::int32_t ConnectTimeout = 20;
    std::int32_t StartReboot = 0;
    std::int32_t MinimizeTray = 0;
    std::int32_t SitesSession = 1;
    std::int32_t SitesStartup = 1;
};

// v is taken by non-const reference, and the tests read it again after the dialog closes to see
// what OK wrote, so it must outlive the dialog.
PreferenceSettings Bind(Values &v)
{
    return { v.ConnectTimeout, v.StartReboot, v.MinimizeTray, v.SitesSession, v.SitesStartup };
}

// Settings that differ from the defaults in every one of the five.
Values Changed()
{
    Values s;
    s.ConnectTimeout = 45;
    s.StartReboot = 1;
    s.MinimizeTray = 1;
    s.SitesSession = 0;
    s.SitesStartup = 0;
    return s;
}

// Compares field by field, so a failure names the setting that differs.
void ExpectSame(const Values &a, const Values &b)
{
    EXPECT_EQ(a.ConnectTimeout, b.ConnectTimeout);
    EXPECT_EQ(a.StartReboot, b.StartReboot);
    EXPECT_EQ(a.MinimizeTray, b.MinimizeTray);
    EXPECT_EQ(a.SitesSession, b.SitesSession);
    EXPECT_EQ(a.SitesStartup, b.SitesStartup);
}

// Turns every control of the three pages, without showing the Sites and Window pages.
void ChangeEveryControl(CKestravoPreferences &d)
{
    // "77" differs from both 20 and 45, and toggle flips each box whatever its state. Starting
    // from either Values {} or Changed(), every control therefore ends different from its start.
    d.NetworkPage().TimeoutEdit()->setText(QStringLiteral("77"));
    for (QCheckBox *box : { d.SitesPage().StartupBox(), d.SitesPage().SessionBox(),
             d.WindowPage().TrayBox(), d.WindowPage().StartBox() })
        box->toggle();
}

// Index 0 is the root item and each step moves to the next sibling, so 2 gives the Window page;
// the index must stay below the page count.
TreeItem Page(const CTreeControl *tree, int index)
{
    TreeItem item = tree->GetRootItem();
    while (index-- > 0)
        item = tree->GetNextSiblingItem(item);
    return item;
}

// Returns what DoModal returns, which in these tests is 1 for OK and 2 for Escape or EndDialog(2).
int RunPreferences(CKestravoPreferences &d, const std::function<void()> &act)
{
    return RunModal(
        d, [&] { return d.DoModal(); }, act);
}

} // namespace

TEST(PreferencesTest, OpensOnTheNetworkPageWithTheSettings)
{
    Values settings;
    CKestravoPreferences d(Bind(settings));
    RunPreferences(d, [&] {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Preferences"));
        ASSERT_NE(d.PageTree(), nullptr);
        CTreeControl *tree = d.PageTree();
        // An empty item asks for the top-level count, which is the three pages.
        ASSERT_EQ(tree->GetChildCount({}), 3);
        const TreeItem network = tree->GetRootItem();
        EXPECT_EQ(tree->GetItemText(network), QStringLiteral("Network"));
        EXPECT_EQ(tree->GetItemText(Page(tree, 1)), QStringLiteral("Sites"));
        EXPECT_EQ(tree->GetItemText(Page(tree, 2)), QStringLiteral("Window"));
        EXPECT_EQ(tree->GetSelectedItem(), network);
        EXPECT_TRUE(tree->HasImageList());
        // Each page uses image 0 both normally and when selected.
        for (int i = 0; i < 3; ++i) {
            int image = -1, selected = -1;
            tree->GetItemImage(Page(tree, i), image, selected);
            EXPECT_EQ(image, 0);
            EXPECT_EQ(selected, 0);
        }
        EXPECT_EQ(d.CurrentPage(), &d.NetworkPage());
        EXPECT_TRUE(d.NetworkPage().isVisible());
        EXPECT_FALSE(d.SitesPage().isVisible());
        EXPECT_FALSE(d.WindowPage().isVisible());
        EXPECT_EQ(d.NetworkPage().TimeoutEdit()->text(), QStringLiteral("20"));
        EXPECT_TRUE(d.SitesPage().StartupBox()->isChecked());
        EXPECT_TRUE(d.SitesPage().SessionBox()->isChecked());
        EXPECT_FALSE(d.WindowPage().TrayBox()->isChecked());
        EXPECT_FALSE(d.WindowPage().StartBox()->isChecked());
        EXPECT_TRUE(d.ReactivateEnabled);
        // Ending with 2 lets RunPreferences return.
        d.EndDialog(2);
    });
}

TEST(PreferencesTest, OkReadsEveryPageAlsoPagesNeverShown)
{
    Values settings;
    CKestravoPreferences d(Bind(settings));
    bool sitesShown = true;
    bool windowShown = true;
    const int result = RunPreferences(d, [&] {
        ChangeEveryControl(d);
        // Read while the dialog is still open: both pages stay hidden, yet OK must still take
        // their changed boxes.
        sitesShown = d.SitesPage().isVisible();
        windowShown = d.WindowPage().isVisible();
        QTest::mouseClick(d.Item<QPushButton>(1), Qt::LeftButton);
    });
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(sitesShown);
    EXPECT_FALSE(windowShown);
    // From the defaults, the toggled boxes end exactly as Changed() has them; only the timeout
    // differs.
    Values expected = Changed();
    expected.ConnectTimeout = 77;
    ExpectSame(settings, expected);
}

TEST(PreferencesTest, CancelKeepsAllFiveSettings)
{
    // Starting once from the defaults and once from Changed() flips every field in both directions
    // before Escape.
    for (const Values &start : { Values {}, Changed() }) {
        Values settings = start;
        CKestravoPreferences d(Bind(settings));
        const int result = RunPreferences(d, [&] {
            ChangeEveryControl(d);
            QTest::keyClick(d.NetworkPage().TimeoutEdit(), Qt::Key_Escape);
        });
        EXPECT_EQ(result, 2);
        ExpectSame(settings, start);
    }
}

TEST(PreferencesTest, ChangingPagesKeepsUnsavedChanges)
{
    Values settings;
    CKestravoPreferences d(Bind(settings));
    std::vector<QWidget *> shown;
    RunPreferences(d, [&] {
        CTreeControl *tree = d.PageTree();
        d.NetworkPage().TimeoutEdit()->setText(QStringLiteral("300"));
        tree->SelectItem(Page(tree, 1));
        shown.push_back(d.CurrentPage());
        d.SitesPage().StartupBox()->setChecked(false);
        tree->SelectItem(Page(tree, 2));
        shown.push_back(d.CurrentPage());
        d.WindowPage().TrayBox()->setChecked(true);
        tree->SelectItem(Page(tree, 0));
        shown.push_back(d.CurrentPage());
        EXPECT_EQ(d.NetworkPage().TimeoutEdit()->text(), QStringLiteral("300"));
        // Return in the edit ends the dialog as OK does, writing the changes from all three pages.
        QTest::keyClick(d.NetworkPage().TimeoutEdit(), Qt::Key_Return);
    });
    const std::vector<QWidget *> expected { &d.SitesPage(), &d.WindowPage(), &d.NetworkPage() };
    EXPECT_EQ(shown, expected) << "one page at a time, the selected one";
    EXPECT_EQ(settings.ConnectTimeout, 300);
    EXPECT_EQ(settings.SitesStartup, 0);
    EXPECT_EQ(settings.MinimizeTray, 1);
}

TEST(PreferencesTest, TimeoutIsTakenAsTyped)
{
    struct Case
    {
        const char *typed;
        std::int32_t stored;
    };
    // An empty text stores 0, leading zeros are dropped, and a number too large for int32 is
    // clamped to its maximum.
    const Case cases[] = {
        { "", 0 },
        { "1500", 1500 },
        { "20000", 20000 },
        { "0", 0 },
        { "007", 7 },
        { "99999999999", std::numeric_limits<std::int32_t>::max() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        Values settings;
        CKestravoPreferences d(Bind(settings));
        const int result = RunPreferences(d, [&] {
            QLineEdit *edit = d.NetworkPage().TimeoutEdit();
            edit->selectAll();
            // Select all followed by Backspace clears the shown "20", so only the typed text
            // remains.
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, QLatin1String(c.typed));
            // Values such as 20000 are accepted even though the arrows stop at 10000.
            EXPECT_EQ(edit->text(), QLatin1String(c.typed)) << "the edit takes any digits";
            QTest::mouseClick(d.Item<QPushButton>(1), Qt::LeftButton);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(settings.ConnectTimeout, c.stored);
    }
    // " 42s" gives 42, but "s42", with a letter first, gives 0.
    EXPECT_EQ(CKestravoPreferences::TimeoutFromText(QStringLiteral(" 42s")), 42);
    EXPECT_EQ(CKestravoPreferences::TimeoutFromText(QStringLiteral("s42")), 0);
}

TEST(PreferencesTest, StoredTimeoutsOutsideTheArrowsRangeSurviveOk)
{
    // 0 and 20000 lie outside the arrows' 1 to 10000 range, while 1500 and 10000 lie inside it; OK
    // must store each one unchanged.
    for (std::int32_t stored : { 0, 1500, 10000, 20000 }) {
        SCOPED_TRACE(stored);
        Values settings;
        settings.ConnectTimeout = stored;
        CKestravoPreferences d(Bind(settings));
        QString shown;
        RunPreferences(d, [&] {
            shown = d.NetworkPage().TimeoutEdit()->text();
            QTest::mouseClick(d.Item<QPushButton>(1), Qt::LeftButton);
        });
        EXPECT_EQ(shown, QString::number(stored)) << "plain digits, no separators";
        EXPECT_EQ(settings.ConnectTimeout, stored);
    }
}

TEST(PreferencesTest, ArrowsStepWithinTheirRange)
{
    Values settings;
    settings.ConnectTimeout = 9999;
    CKestravoPreferences d(Bind(settings));
    RunPreferences(d, [&] {
        kestravo::platform::UpDownControl *spin = d.NetworkPage().TimeoutSpin();
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->lower(), 1);
        EXPECT_EQ(spin->upper(), 10000);
        // Five steps from 9999 would reach 10004, but the control stops at its upper bound of
        // 10000, and the edit shows that value.
        spin->StepBy(5);
        EXPECT_EQ(d.NetworkPage().TimeoutEdit()->text(), QStringLiteral("10000"));
        QTest::mouseClick(d.Item<QPushButton>(1), Qt::LeftButton);
    });
    EXPECT_EQ(settings.ConnectTimeout, 10000);
}

TEST(PreferencesTest, MainWindowCommandEditsTheMainWindowsSettings)
{
    // Before the window: it listens for later starts in the runtime folder, and its
    // settings live in the configuration folder.
    TempUserFolders folders;
    struct Main : CKestravoDlg
    {
        void LoadSettings() override { SitesStartup = 0; }
        // The save returns true without writing, and the load only sets SitesStartup.
        bool SaveSettings() override { return true; }
    } main;
    main.ConnectTimeout = 33;
    main.MinimizeTray = 0;
    QWidget *parent = nullptr;
    QString shown;
    // This zero-delay timer runs inside the dialog's modal loop. It finds the dialog as the active
    // modal widget, records what it shows, changes two settings and clicks OK.
    QTimer::singleShot(0, &main, [&] {
        auto *d = qobject_cast<CKestravoPreferences *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        parent = d->parentWidget();
        shown = d->NetworkPage().TimeoutEdit()->text();
        d->NetworkPage().TimeoutEdit()->setText(QStringLiteral("90"));
        d->WindowPage().TrayBox()->setChecked(true);
        QTest::mouseClick(d->Item<QPushButton>(1), Qt::LeftButton);
    });
    // Never left hanging when the dialog above did not come up as expected.
    QTimer::singleShot(5000, &main, [] {
        // Closes whichever modal widget is active at that moment, if any.
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    main.OnPreferences();
    EXPECT_EQ(parent, &main);
    // The dialog opened with the main window's own timeout, and OK wrote 90 and the tray box back
    // into the main window.
    EXPECT_EQ(shown, QStringLiteral("33"));
    EXPECT_EQ(main.ConnectTimeout, 90);
    EXPECT_EQ(main.MinimizeTray, 1);
}
