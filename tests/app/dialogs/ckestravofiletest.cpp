/*
 * Checks the Select File dialog that a request dialog opens when its redirect check box is
 * clicked, and how that dialog's outcome sets the check box and OutputPath. RedirectDialog builds
 * a minimal request dialog from an inline JSON template and stubs out the request hooks, so only
 * the check box handler runs. ClickBox arms ModalDriver before clicking, and the test's actions
 * run on the modal while the click is still in progress. Browsing opens a second, nested modal,
 * the file browser, which is armed by its class from inside the first.
 */
#include "ckestravofile.h"

#include "ckestravorequestdialog.h"
#include "modaldriver.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using kestravo::platform::DialogTemplate;

namespace {

// A request dialog with only the redirect check box: the box's handler is all that runs.
class RedirectDialog : public CKestravoRequestDialog
{
public:
    // The template holds just a multiline edit and the check box. The edit's id is also passed to
    // the base constructor.
    RedirectDialog()
        : CKestravoRequestDialog(*DialogTemplate::FromJson(R"({
              "id": 9120, "caption": "Request", "size": [325, 202], "styles": ["popup", "caption"],
              "controls": [
                {"id": 1014, "kind": "edit", "rect": [7, 145, 311, 50], "styles": ["multiline"]},
                {"id": 1017, "kind": "checkbox", "text": "Redirect output to file:", "rect": [7, 115, 89, 10]}
              ]})"),
            1014, nullptr, QStringLiteral("site"))
    {
    }

protected:
    // The request hooks are empty, and ApplyOutcome reports false, so nothing beyond the check box
    // handler has any effect.
    void ReadRequest() override { }
    void RequestThreadProc() override { }
    bool ApplyOutcome() override { return false; }
};

class SelectFileTest : public ::testing::Test
{
protected:
    // Waits until the window is exposed before any test clicks on it.
    void SetUp() override
    {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    // Clicks the check box; the Select File dialog it opens gets `act`. Returns what the edit
    // held when the dialog opened.
    QString ClickBox(const std::function<void(CKestravoFile *)> &act)
    {
        // Stays as this sentinel if no Select File dialog appeared, so the returned text also
        // shows whether it opened.
        QString initial = QStringLiteral("<not opened>");
        ModalDriver::OnNextModal([&](QWidget *modal) {
            auto *file = qobject_cast<CKestravoFile *>(modal);
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->windowTitle(), QStringLiteral("Select File"));
            // The owner's ReactivateEnabled is off while Select File is open; the tests expect it
            // back on afterwards.
            EXPECT_FALSE(dialog.ReactivateEnabled);
            initial = file->Edit()->text();
            act(file);
        });
        dialog.RedirectCheck()->click();
        return initial;
    }

    RedirectDialog dialog;
};

TEST_F(SelectFileTest, CancelOrAnEmptyOkUnchecksTheBox)
{
    struct Case
    {
        const char *name;
        std::function<void(CKestravoFile *)> act;
    };
    // Button 2 is clicked for Cancel and button 1 for OK. Every case runs on the same dialog and
    // ends with the box unchecked, so each click opens Select File afresh.
    const Case cases[] = {
        { "Cancel", [](CKestravoFile *f) { f->Item<QPushButton>(2)->click(); } },
        { "Esc", [](CKestravoFile *f) { QTest::keyClick(f, Qt::Key_Escape); } },
        { "typed then Cancel",
            [](CKestravoFile *f) {
                QTest::keyClicks(f->Edit(), "out.txt");
                f->Item<QPushButton>(2)->click();
            } },
        { "OK with an empty edit", [](CKestravoFile *f) { f->Item<QPushButton>(1)->click(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClickBox(c.act);
        EXPECT_FALSE(dialog.RedirectCheck()->isChecked());
        EXPECT_EQ(dialog.OutputPath, QString());
        EXPECT_TRUE(dialog.ReactivateEnabled);
    }
}

TEST_F(SelectFileTest, TypedPathBecomesTheOutputPathUntilTheBoxIsUnchecked)
{
    const QString opened = ClickBox([](CKestravoFile *f) {
        // The leading space is typed on purpose: the path is kept untrimmed.
        QTest::keyClicks(f->Edit(), " my out.txt");
        QTest::keyClick(f, Qt::Key_Return);
    });
    EXPECT_EQ(opened, QString());
    EXPECT_TRUE(dialog.RedirectCheck()->isChecked());
    EXPECT_EQ(dialog.OutputPath, QStringLiteral(" my out.txt")) << "taken as typed";

    // Unchecking the box clears OutputPath; no modal is armed for this click.
    dialog.RedirectCheck()->click();
    EXPECT_FALSE(dialog.RedirectCheck()->isChecked());
    EXPECT_EQ(dialog.OutputPath, QString());

    // Checking again asks afresh, with an empty edit.
    const QString again = ClickBox([](CKestravoFile *f) { f->Item<QPushButton>(2)->click(); });
    EXPECT_EQ(again, QString());
    EXPECT_EQ(dialog.OutputPath, QString());
}

TEST_F(SelectFileTest, BrowsedPathCanBeEditedBeforeOk)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A real, existing file is created so that the browser can be given a path that exists.
    const QString chosen = folder.filePath(QStringLiteral("answers.txt"));
    {
        // The inner scope closes the file before the browser is opened.
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString browsed;
    ClickBox([&](CKestravoFile *f) {
        // The browser is waited for by its class: any other modal that turns active meanwhile
        // (the Select File dialog itself) is passed over.
        ModalDriver::OnNextModalOf<QFileDialog>([&](QFileDialog *browser) {
            EXPECT_EQ(browser->windowTitle(), QStringLiteral("Select file:"));
            // Typed as a user would: the browser's own selection follows its folder model,
            // which fills in the background.
            if (auto *name = browser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(chosen);
            static_cast<QDialog *>(browser)->accept(); // as its Open button does
        });
        QLabel *picture = f->BrowsePictureControl();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->cursor().shape(), Qt::PointingHandCursor);
        // Clicking the picture opens the browser, which the handler armed above accepts.
        QTest::mouseClick(picture, Qt::LeftButton);
        browsed = f->Edit()->text();
        // Appending ".bak" shows the browsed path can still be edited and that OK takes the edited
        // text.
        QTest::keyClick(f->Edit(), Qt::Key_End);
        QTest::keyClicks(f->Edit(), ".bak");
        f->Item<QPushButton>(1)->click();
    });
    EXPECT_EQ(browsed, chosen);
    EXPECT_EQ(dialog.OutputPath, chosen + QStringLiteral(".bak"));
    EXPECT_TRUE(dialog.RedirectCheck()->isChecked());
}

TEST_F(SelectFileTest, CancelledBrowseLeavesTheEdit)
{
    ClickBox([](CKestravoFile *f) {
        QTest::keyClicks(f->Edit(), "kept.txt");
        ModalDriver::OnNextModalOf<QFileDialog>([](QFileDialog *browser) { browser->reject(); });
        // Calls the browse handler directly instead of clicking the picture; the rejected browser
        // must leave the typed text as it was.
        f->OnBrowse();
        EXPECT_EQ(f->Edit()->text(), QStringLiteral("kept.txt"));
        // The Select File dialog's own ReactivateEnabled is back on once the browser closes.
        EXPECT_TRUE(f->ReactivateEnabled);
        f->Item<QPushButton>(1)->click();
    });
    EXPECT_EQ(dialog.OutputPath, QStringLiteral("kept.txt"));
}

} // namespace
