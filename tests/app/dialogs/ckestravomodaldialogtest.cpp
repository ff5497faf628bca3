#include "ckestravomodaldialog.h"
#include "tempuserfolders.h"
#include "ckestravoapp.h"
#include "ckestravodlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>

using kestravo::platform::DialogTemplate;

namespace {
// Save-site prompt with edit 1012, heading 1031, and buttons 1 and 2 as OK and Cancel; FromJson's
// result is dereferenced as is, so this JSON has to parse.
DialogTemplate PromptTemplate()
{
    return *DialogTemplate::FromJson(R"({
      "id": 109, "caption": "Save Site", "size": [235, 71], "styles": ["popup", "caption"],
      "controls": [
        {"id": 1012, "kind": "edit", "rect": [35, 25, 193, 14], "styles": ["border"]},
        {"id": 1031, "kind": "static", "text": "How would you like to name this site?", "rect": [35, 7, 188, 13]},
        {"id": 1, "kind": "button", "text": "OK", "rect": [121, 51, 50, 14]},
        {"id": 2, "kind": "button", "text": "Cancel", "rect": [178, 51, 50, 14]}
      ]})");
}

// Request layout: one read-only multiline edit 1014, which the Request test turns into the error
// box, and one button with id 1.
DialogTemplate RequestTemplate()
{
    return *DialogTemplate::FromJson(R"({
      "id": 113, "caption": "Get Request", "size": [300, 200], "styles": ["popup", "caption"],
      "controls": [
        {"id": 1014, "kind": "edit", "rect": [7, 120, 280, 40], "styles": ["multiline", "readonly"]},
        {"id": 1, "kind": "button", "text": "Get", "rect": [7, 170, 50, 14]}
      ]})");
}

class ModalDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        main.show();
        // The main window must be on screen before it is registered, so that activation changes in
        // the tests act on an exposed window; if it never appears, the test stops here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        CKestravoApp::SetMainWindow(&main);
    }
    // Clears the registration before the fixture's main member is destroyed, so the registration
    // never points at it afterwards.
    void TearDown() override { CKestravoApp::SetMainWindow(nullptr); }

    // Before the window: it listens for later starts in the runtime folder.
    TempUserFolders folders;

    // Stands in for the main window: only its activation matters here.
    class Main : public CKestravoDlg
    {
    protected:
        void LoadSettings() override { SitesStartup = 0; }
    } main;
};
} // namespace

TEST_F(ModalDialogTest, ArmedByInitialisation)
{
    CKestravoModalDialog dialog(PromptTemplate(), CKestravoModalDialog::Look::Prompt, &main);
    EXPECT_FALSE(dialog.ReactivateEnabled);
    dialog.show();
    // Showing the dialog is what arms the rule; construction alone leaves it off.
    EXPECT_TRUE(dialog.ReactivateEnabled);
}

TEST_F(ModalDialogTest, LosingTheActivationFlashesOnceAndTakesItBack)
{
    CKestravoModalDialog dialog(PromptTemplate(), CKestravoModalDialog::Look::Prompt, &main);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isActiveWindow(); }, 2000));

    // Another window takes the activation.
    QLabel other(QStringLiteral("other program"));
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isActiveWindow(); }, 2000));
    EXPECT_FALSE(dialog.ReactivateEnabled);
    EXPECT_EQ(dialog.flashCount(), 1);
    // The flash, the rule being off and the pending timer all come from the single deactivation
    // above.
    EXPECT_TRUE(dialog.isReactivateTimerActive());

    // A second deactivation before the timer changes nothing.
    dialog.OnNcActivate(false);
    // With the rule already off, a second call does not flash, so the count stays at 1.
    EXPECT_EQ(dialog.flashCount(), 1);

    // Half a second later the dialog is active again and the rule armed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.ReactivateEnabled; }, 3000));
    // Once the timer has fired it is no longer active, and the rule is on again for the next
    // deactivation.
    EXPECT_FALSE(dialog.isReactivateTimerActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isActiveWindow(); }, 2000));
}

TEST_F(ModalDialogTest, NestedWindowDisarmsTheRuleUntilItCloses)
{
    CKestravoModalDialog dialog(PromptTemplate(), CKestravoModalDialog::Look::Prompt, &main);
    dialog.show();
    {
        // The guard turns the rule off when it is constructed and back on when it leaves this
        // block.
        CKestravoModalDialog::NestedWindow nested(&dialog);
        EXPECT_FALSE(dialog.ReactivateEnabled);
        // While the guard lives, a deactivation is ignored, with no flash and no timer, so a
        // nested window can take the activation.
        dialog.OnNcActivate(false);
        EXPECT_EQ(dialog.flashCount(), 0);
        EXPECT_FALSE(dialog.isReactivateTimerActive());
    }
    EXPECT_TRUE(dialog.ReactivateEnabled);
    dialog.OnNcActivate(false);
    EXPECT_EQ(dialog.flashCount(), 1);
}

TEST_F(ModalDialogTest, ClosedDialogTakesNothingBack)
{
    CKestravoModalDialog dialog(PromptTemplate(), CKestravoModalDialog::Look::Prompt, &main);
    dialog.show();
    dialog.OnNcActivate(false);
    ASSERT_TRUE(dialog.isReactivateTimerActive());
    // Closing stops the timer started by the deactivation above, so the closed dialog is not
    // reactivated.
    dialog.EndDialog(CKestravoModalDialog::IdCancel);
    EXPECT_FALSE(dialog.isReactivateTimerActive());
    // The deactivation that closing causes passes by.
    dialog.ReactivateEnabled = true;
    dialog.OnNcActivate(false);
    // The count is still the 1 from before closing, even with ReactivateEnabled forced back on.
    EXPECT_EQ(dialog.flashCount(), 1);
}

TEST_F(ModalDialogTest, PromptLookHasHeadingWhiteFaceAndButtonBand)
{
    CKestravoModalDialog dialog(PromptTemplate(), CKestravoModalDialog::Look::Prompt, &main);
    dialog.show();
    QWidget *heading = dialog.GetDlgItem(CKestravoModalDialog::HeadingId);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->palette().color(QPalette::WindowText), QColor(0, 51, 153));
    EXPECT_EQ(heading->font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(heading->font().pointSize(), 12);
    // The Prompt look paints its face in the palette's HighlightedText color.
    EXPECT_EQ(dialog.palette().color(QPalette::Window),
        dialog.palette().color(QPalette::HighlightedText));

    const QImage image = dialog.grab().toImage();
    const QColor band = dialog.palette().color(QPalette::Button);
    const QColor face = dialog.palette().color(QPalette::HighlightedText);
    const int h = image.height();
    // Rows are counted from the bottom of the grab. The band is the last 42 rows: its top row is a
    // Light line and the rest are Button color. For example, with h = 100, row 58 is the line,
    // rows 59 to 99 are band, and row 56 is face.
    EXPECT_EQ(QColor(image.pixel(2, h - 2)), band);
    EXPECT_EQ(QColor(image.pixel(2, h - 41)), band);
    EXPECT_EQ(QColor(image.pixel(2, h - 42)), dialog.palette().color(QPalette::Light));
    EXPECT_EQ(QColor(image.pixel(2, h - 44)), face);
    // The same band as a rectangle in widget coordinates: full width, 42 high, ending at the
    // bottom edge.
    EXPECT_EQ(dialog.ButtonBandRect(), QRect(0, dialog.height() - 42, dialog.width(), 42));
}

TEST_F(ModalDialogTest, RequestLookPaintsTheErrorBoxRedOnWhiteAndTheIcon)
{
    CKestravoModalDialog dialog(RequestTemplate(), CKestravoModalDialog::Look::Request, &main);
    dialog.show();
    auto *errorBox = dialog.Item<QPlainTextEdit>(1014);
    // Setting the error box restyles the given edit to red text on a white base.
    dialog.SetErrorBox(errorBox);
    EXPECT_EQ(errorBox->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(errorBox->palette().color(QPalette::Base), QColor(Qt::white));
    // An empty box is white too.
    const QImage box = errorBox->viewport()->grab().toImage();
    // Sampling the viewport's center checks the painted color, not only the palette.
    EXPECT_EQ(QColor(box.pixel(box.width() / 2, box.height() / 2)), QColor(Qt::white));

    // Unlike the Prompt look, the Request look leaves the window color at the application's.
    EXPECT_EQ(
        dialog.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
    // A missing picture leaves the corner empty; a present one sits at (width - 60, 10).
    dialog.SetRequestIcon(QStringLiteral(":/no/such.png"));
    EXPECT_TRUE(dialog.RequestIcon().isNull());
    // The icon rect is derived from the dialog width even when no icon loaded.
    EXPECT_EQ(dialog.RequestIconRect().topLeft(), QPoint(dialog.width() - 60, 10));
}
