/*
 * These tests drive TemplateDialog built from a JSON dialog template. They check that keys,
 * buttons and the close box end DoModal with IdOk or IdCancel, with OnInitDialog called once and
 * OnOK called only on accept, and that the first edit gets focus with its text selected. They also
 * check that the size is fixed unless "thickframe" is set, and that an unknown template id leaves
 * a build error. Because DoModal blocks, WhenModal is set up first and polls for the modal widget
 * once the loop runs.
 */
#include "templatedialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace kestravo::platform;

namespace {
// One edit, id 1012, plus buttons 1 and 2, which the tests expect to end with IdOk and IdCancel.
const char *PromptJson = R"({
  "id": 9, "caption": "Prompt", "size": [235, 71], "styles": ["popup", "caption"],
  "controls": [
    {"id": 1012, "kind": "edit", "rect": [35, 25, 193, 14], "styles": ["border", "tabstop"]},
    {"id": 1, "kind": "button", "text": "OK", "rect": [121, 51, 50, 14]},
    {"id": 2, "kind": "button", "text": "Cancel", "rect": [178, 51, 50, 14]}
  ]})";

// Acts on the dialog once its modal loop runs.
void WhenModal(std::function<void(QWidget *)> action)
{
    // Heap-allocated and freed by deleteLater on either exit. 1000 ticks of 5 ms give up after
    // about five seconds if no modal widget appears.
    auto *timer = new QTimer;
    timer->setInterval(5);
    // Shared so the count survives copies of the lambda.
    auto deadline = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, action, deadline] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        } else if (++*deadline > 1000) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

class CountingDialog : public TemplateDialog
{
public:
    using TemplateDialog::TemplateDialog;
    int initCount = 0;
    int okCount = 0;
    QString textAtOk;

protected:
    bool OnInitDialog() override
    {
        ++initCount;
        // Preset text lets the focus test check that it starts selected.
        Item<QLineEdit>(1012)->setText(QStringLiteral("a:1"));
        return true;
    }
    void OnOK() override
    {
        ++okCount;
        // Read before the base OnOK runs, to capture what the dialog held at acceptance.
        textAtOk = Item<QLineEdit>(1012)->text();
        TemplateDialog::OnOK();
    }
};
} // namespace

TEST(TemplateDialogTest, KeysAndButtonsEndTheModalRun)
{
    const DialogTemplate t = *DialogTemplate::FromJson(PromptJson);
    struct Case
    {
        const char *name;
        std::function<void(QWidget *)> act;
        int result;
    };
    const Case cases[] = {
        { "Enter", [](QWidget *w) { QTest::keyClick(w->focusWidget(), Qt::Key_Return); },
            TemplateDialog::IdOk },
        { "Esc", [](QWidget *w) { QTest::keyClick(w->focusWidget(), Qt::Key_Escape); },
            TemplateDialog::IdCancel },
        { "OK button",
            [](QWidget *w) { static_cast<TemplateDialog *>(w)->Item<QPushButton>(1)->click(); },
            TemplateDialog::IdOk },
        { "Cancel button",
            [](QWidget *w) { static_cast<TemplateDialog *>(w)->Item<QPushButton>(2)->click(); },
            TemplateDialog::IdCancel },
        { "close box", [](QWidget *w) { w->close(); }, TemplateDialog::IdCancel },
    };
    for (const Case &c : cases) {
        // A fresh dialog per case, so the counts start at zero. WhenModal is queued before DoModal
        // because DoModal does not return until the run ends.
        CountingDialog dialog(t);
        WhenModal([&c](QWidget *w) { c.act(w); });
        EXPECT_EQ(dialog.DoModal(), c.result) << c.name;
        EXPECT_EQ(dialog.initCount, 1) << c.name;
        EXPECT_EQ(dialog.okCount, c.result == TemplateDialog::IdOk ? 1 : 0) << c.name;
    }
}

TEST(TemplateDialogTest, FirstEditGetsFocusWithItsTextSelected)
{
    const DialogTemplate t = *DialogTemplate::FromJson(PromptJson);
    CountingDialog dialog(t);
    bool checked = false;
    WhenModal([&](QWidget *w) {
        auto *edit = dialog.Item<QLineEdit>(1012);
        EXPECT_EQ(w->focusWidget(), edit);
        EXPECT_EQ(edit->selectedText(), QStringLiteral("a:1"));
        // Typing replaces the selected text; Enter then takes it.
        QTest::keyClicks(edit, QStringLiteral("lab"));
        // The keypad Enter key accepts as Return does in the first test.
        QTest::keyClick(edit, Qt::Key_Enter);
        checked = true;
    });
    EXPECT_EQ(dialog.DoModal(), TemplateDialog::IdOk);
    EXPECT_TRUE(checked);
    EXPECT_EQ(dialog.textAtOk, QStringLiteral("lab"));
}

TEST(TemplateDialogTest, FixedSizeUnlessResizable)
{
    DialogTemplate t = *DialogTemplate::FromJson(PromptJson);
    TemplateDialog fixed(t);
    // Equal minimum and maximum mean the user cannot resize the dialog.
    EXPECT_EQ(fixed.minimumSize(), fixed.maximumSize());
    t.styles << QStringLiteral("thickframe");
    TemplateDialog resizable(t);
    EXPECT_NE(resizable.minimumSize(), resizable.maximumSize());
}

TEST(TemplateDialogTest, MissingTemplateGivesAnEmptyDialogAndAReason)
{
    // An id with no template still constructs a dialog; the reason is in buildError and no item is
    // found.
    TemplateDialog dialog(424242);
    EXPECT_FALSE(dialog.buildError().isEmpty());
    EXPECT_EQ(dialog.GetDlgItem(1), nullptr);
}
