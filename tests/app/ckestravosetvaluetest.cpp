/*
 * Replays operator actions on the set-value dialog, opened for a fixed path, and after each action
 * checks the value edit's enabled state and text and whether Set is enabled. Unlike the request
 * dialog, choosing Replace or Update here empties the value, and Delete disables and empties it
 * while Set stays enabled.
 */
#include "ckestravosetvalue.h"

#include "ctreecontrol.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace {

// Each row acts on the same dialog in turn, so its expected state builds on the rows before it.
struct EnablingStep
{
    const char *what;
    std::function<void(CKestravoSetValue &)> act;
    bool valueEnabled;
    const char *value;
    bool setEnabled;
};

QLineEdit *ValueEdit(CKestravoSetValue &d)
{
    return d.Item<QLineEdit>(CKestravoSetValue::ValueEditId);
}
void Click(CKestravoSetValue &d, int id)
{
    d.Item<QAbstractButton>(id)->click();
}

TEST(SetValueDialogTest, DeleteNeedsNoValueAndReplaceOrUpdateStartAfresh)
{
    const EnablingStep steps[] = {
        { "opened", [](CKestravoSetValue &) {}, true, "", false },
        { "value typed", [](CKestravoSetValue &d) { QTest::keyClicks(ValueEdit(d), "9000"); }, true,
            "9000", true },
        { "Replace empties the value",
            [](CKestravoSetValue &d) { Click(d, CKestravoSetValue::ReplaceRadioId); }, true, "",
            false },
        { "value typed", [](CKestravoSetValue &d) { QTest::keyClicks(ValueEdit(d), "up"); }, true,
            "up", true },
        { "Delete", [](CKestravoSetValue &d) { Click(d, CKestravoSetValue::DeleteRadioId); }, false,
            "", true },
        { "Update after Delete",
            [](CKestravoSetValue &d) { Click(d, CKestravoSetValue::UpdateRadioId); }, true, "",
            false },
    };
    // Opened for a fixed path, so only the value and the operation decide whether Set is enabled.
    CKestravoSetValue dialog(
        QStringLiteral("site"), QStringLiteral("/a/config/mtu"), nullptr, nullptr);
    ASSERT_TRUE(dialog.buildError().isEmpty()) << qPrintable(dialog.buildError());
    dialog.show();
    // Update is checked at start, which is why the first typed value enables Set.
    EXPECT_TRUE(dialog.Item<QAbstractButton>(CKestravoSetValue::UpdateRadioId)->isChecked());
    for (const EnablingStep &step : steps) {
        SCOPED_TRACE(step.what);
        step.act(dialog);
        EXPECT_EQ(ValueEdit(dialog)->isEnabled(), step.valueEnabled);
        EXPECT_EQ(ValueEdit(dialog)->text(), QString::fromUtf8(step.value));
        EXPECT_EQ(
            dialog.Item<QPushButton>(CKestravoSetValue::SetButtonId)->isEnabled(), step.setEnabled);
    }
}

} // namespace
