/*
 * Tests the save-site and password prompts through their common CKestravoPrompt type, with Make
 * building either one. Each test runs DoModal through RunModal, records the edit's state from
 * inside the open prompt, then ends it by key, button or EndDialog. The checks cover the result
 * and PromptText afterwards: OK or Return copies the edit text into it, while Escape or Cancel
 * keeps the old value. Caption, heading, echo mode, fonts and icon are checked last.
 */
#include <gtest/gtest.h>

#include "ckestravopassword.h"
#include "ckestravosave.h"
#include "modalrun.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

enum class Prompt { Save, Password };

// The preset goes into PromptText only for the save prompt; a password prompt keeps its own
// PromptText, which the cases expect to be empty.
std::unique_ptr<CKestravoPrompt> Make(Prompt kind, const QString &preset = {})
{
    if (kind == Prompt::Save) {
        auto save = std::make_unique<CKestravoSave>();
        save->PromptText = preset;
        return save;
    }
    return std::make_unique<CKestravoPassword>();
}

struct PromptCase
{
    const char *what;
    Prompt kind;
    QString preset;
    // Typed into the edit before the key; empty types nothing.
    QString typed;
    Qt::Key key;
    // DoModal's result: 1 after Return or Enter, 2 after Escape.
    int result;
    QString promptText;
};

} // namespace

TEST(PromptTest, KeysEndThePromptWithTheEditText)
{
    // Each case checks what the edit showed and selected on opening, then the result and
    // PromptText; a ":" preset comes back unchanged like any other.
    const PromptCase cases[] = {
        { "name prompt, Enter at once", Prompt::Save, "a:1", "", Qt::Key_Return, 1, "a:1" },
        { "name prompt, typing replaces the name", Prompt::Save, "a:1", "lab", Qt::Key_Enter, 1,
            "lab" },
        { "name prompt of an empty host and port", Prompt::Save, ":", "", Qt::Key_Return, 1, ":" },
        { "name prompt, Esc keeps the preset", Prompt::Save, "a:1", "x", Qt::Key_Escape, 2, "a:1" },
        { "password prompt, empty password", Prompt::Password, "", "", Qt::Key_Return, 1, "" },
        { "password prompt, typed password", Prompt::Password, "", "s3cret", Qt::Key_Return, 1,
            "s3cret" },
        { "password prompt, Esc", Prompt::Password, "", "s3cret", Qt::Key_Escape, 2, "" },
    };
    for (const PromptCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CKestravoPrompt> prompt = Make(c.kind, c.preset);
        QString shown;
        QString selected;
        bool focused = false;
        bool armed = false;
        const int result = RunModal(
            *prompt, [&] { return prompt->DoModal(); },
            [&] {
                QLineEdit *edit = prompt->Edit();
                shown = edit->text();
                selected = edit->selectedText();
                focused = prompt->focusWidget() == edit;
                armed = prompt->ReactivateEnabled;
                // Typing over the selected preset replaces it, so "lab" replaces "a:1".
                if (!c.typed.isEmpty())
                    QTest::keyClicks(edit, c.typed);
                QTest::keyClick(edit, c.key);
            });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(shown, c.preset);
        EXPECT_EQ(selected, c.preset) << "the pre-filled text is selected";
        EXPECT_TRUE(focused) << "the edit has the focus";
        EXPECT_TRUE(armed) << "the reactivation rule is armed while the prompt is open";
        // Checked after DoModal returned: the rule is off once the prompt has closed.
        EXPECT_FALSE(prompt->ReactivateEnabled) << "closing disarms it first";
        // Escape keeps the old PromptText even after typing, so "a:1" stays although "x" was
        // typed.
        EXPECT_EQ(prompt->PromptText, c.promptText);
    }
}

TEST(PromptTest, ButtonsEndThePrompt)
{
    // Button 1 is OK and 2 is Cancel; the result is the button's id, and only OK copies "core-1"
    // into PromptText.
    for (int button : { 1, 2 }) {
        SCOPED_TRACE(button);
        CKestravoSave prompt;
        prompt.PromptText = QStringLiteral("h:57400");
        const int result = RunModal(
            prompt, [&] { return prompt.DoModal(); },
            [&] {
                prompt.Edit()->setText(QStringLiteral("core-1"));
                QTest::mouseClick(prompt.Item<QPushButton>(button), Qt::LeftButton);
            });
        EXPECT_EQ(result, button);
        EXPECT_EQ(
            prompt.PromptText, button == 1 ? QStringLiteral("core-1") : QStringLiteral("h:57400"));
    }
}

TEST(PromptTest, PromptsHaveTheirTextsAndLook)
{
    struct LookCase
    {
        Prompt kind;
        const char *caption;
        const char *heading;
        QLineEdit::EchoMode echo;
    };
    // The save prompt shows its text plainly, while the password prompt masks it.
    const LookCase cases[] = {
        { Prompt::Save, "Save Site", "How would you like to name this site?", QLineEdit::Normal },
        { Prompt::Password, "Site Password", "Password for selected site:", QLineEdit::Password },
    };
    for (const LookCase &c : cases) {
        SCOPED_TRACE(c.caption);
        std::unique_ptr<CKestravoPrompt> prompt = Make(c.kind);
        RunModal(
            *prompt, [&] { return prompt->DoModal(); },
            [&] {
                EXPECT_EQ(prompt->windowTitle(), QLatin1String(c.caption));
                auto *heading = prompt->Item<QLabel>(1031);
                ASSERT_NE(heading, nullptr);
                EXPECT_EQ(heading->text(), QLatin1String(c.heading));
                EXPECT_EQ(heading->font().pointSize(), 12);
                EXPECT_EQ(heading->palette().color(QPalette::WindowText), QColor(0, 51, 153));
                EXPECT_EQ(prompt->Edit()->echoMode(), c.echo);
                EXPECT_EQ(prompt->Edit()->font().pointSize(), 9);
                auto *icon = prompt->Item<QLabel>(1032);
                ASSERT_NE(icon, nullptr);
                EXPECT_FALSE(icon->pixmap().isNull()) << "the question-mark icon is set";
                EXPECT_FALSE(prompt->windowFlags() & Qt::WindowCloseButtonHint) << "no close box";
                // OK is not the default button, yet Return still ends a prompt with 1 in the first
                // test.
                EXPECT_FALSE(prompt->Item<QPushButton>(1)->isDefault());
                // Ends the prompt with 2 so that RunModal returns.
                prompt->EndDialog(2);
            });
    }
}
