/*
 * Drives the set-request dialog through its public control ids and checks three things: which
 * controls are enabled as the operator types and picks operations, what request the dialog reads
 * from its controls, and how the static planner turns a request into a set path, a member text and
 * a read-back path. The enabling test replays a table of actions on one dialog in order, so each
 * row's expected state depends on every row before it. The planner cases build no dialog, since
 * PlanSetCall is called on the class itself.
 */
#include "ckestravosetget.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace {

// One operator action and the state it must leave.
struct EnablingStep
{
    // Label pushed by SCOPED_TRACE, so a failed check names the row it came from.
    const char *what;
    // Runs on the same dialog as the earlier rows, so text typed before is still there.
    std::function<void(CKestravoSetGet &)> act;
    bool valueEnabled;
    // Exact text the value edit must hold after the action; an empty string means the edit was
    // emptied.
    const char *value;
    bool setEnabled;
};

QLineEdit *PathEdit(CKestravoSetGet &d)
{
    return d.Item<QLineEdit>(CKestravoSetGet::PathEditId);
}
QLineEdit *ValueEdit(CKestravoSetGet &d)
{
    return d.Item<QLineEdit>(CKestravoSetGet::ValueEditId);
}
// Goes through QAbstractButton::click, so the dialog's toggle handling runs as it would for a
// mouse click.
void Click(CKestravoSetGet &d, int id)
{
    d.Item<QAbstractButton>(id)->click();
}

TEST(SetRequestDialogTest, SetIsEnabledExactlyWhenTheRequestIsComplete)
{
    // Set needs a path and a value under Update or Replace, but only a path under Delete, which
    // also disables and empties the value edit. For example, "Delete chosen" drops the typed "7"
    // yet leaves Set on because "/a/b" is still there. "Update chosen again" then finds the value
    // empty, so Set goes off, while Replace keeps "x".
    const EnablingStep steps[] = {
        { "opened", [](CKestravoSetGet &) {}, true, "", false },
        { "path typed", [](CKestravoSetGet &d) { QTest::keyClicks(PathEdit(d), "/a/b"); }, true, "",
            false },
        { "value typed", [](CKestravoSetGet &d) { QTest::keyClicks(ValueEdit(d), "7"); }, true, "7",
            true },
        { "Delete chosen", [](CKestravoSetGet &d) { Click(d, CKestravoSetGet::DeleteRadioId); },
            false, "", true },
        { "path emptied under Delete", [](CKestravoSetGet &d) { PathEdit(d)->clear(); }, false, "",
            false },
        { "path typed again", [](CKestravoSetGet &d) { QTest::keyClicks(PathEdit(d), "/a"); },
            false, "", true },
        { "Update chosen again",
            [](CKestravoSetGet &d) { Click(d, CKestravoSetGet::UpdateRadioId); }, true, "", false },
        { "value typed", [](CKestravoSetGet &d) { QTest::keyClicks(ValueEdit(d), "x"); }, true, "x",
            true },
        { "Replace keeps the value",
            [](CKestravoSetGet &d) { Click(d, CKestravoSetGet::ReplaceRadioId); }, true, "x",
            true },
        { "value emptied", [](CKestravoSetGet &d) { ValueEdit(d)->clear(); }, true, "", false },
    };
    CKestravoSetGet dialog(QStringLiteral("site"), nullptr);
    // Stops the test at once if the dialog could not be built, and prints the builder's message.
    ASSERT_TRUE(dialog.buildError().isEmpty()) << qPrintable(dialog.buildError());
    dialog.show();
    // The dialog opens with Update checked and output not redirected, which the first row relies
    // on.
    EXPECT_TRUE(dialog.Item<QAbstractButton>(CKestravoSetGet::UpdateRadioId)->isChecked());
    EXPECT_FALSE(dialog.Item<QAbstractButton>(CKestravoSetGet::RedirectCheckId)->isChecked());
    for (const EnablingStep &step : steps) {
        SCOPED_TRACE(step.what);
        step.act(dialog);
        EXPECT_EQ(ValueEdit(dialog)->isEnabled(), step.valueEnabled);
        EXPECT_EQ(ValueEdit(dialog)->text(), QString::fromUtf8(step.value));
        EXPECT_EQ(
            dialog.Item<QPushButton>(CKestravoSetGet::SetButtonId)->isEnabled(), step.setEnabled);
    }
}

TEST(SetRequestDialogTest, RequestTakesTheCheckedOperationAndTheTypedTexts)
{
    CKestravoSetGet dialog(QStringLiteral("site"), nullptr);
    dialog.show();
    PathEdit(dialog)->setText(QStringLiteral("/system/config/hostname"));
    // The value is set once for all cases and holds a non-ASCII character, compared against the
    // UTF-8 literals in the table.
    ValueEdit(dialog)->setText(QString::fromUtf8("r\u00e9seau"));
    struct
    {
        int radio;
        const char *operation;
        const char *value;
    } cases[] = {
        { CKestravoSetGet::UpdateRadioId, "UPDATE", "r\u00e9seau" },
        { CKestravoSetGet::ReplaceRadioId, "REPLACE", "r\u00e9seau" },
        { CKestravoSetGet::DeleteRadioId, "DELETE", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operation);
        Click(dialog, c.radio);
        const CKestravoSetGet::Request request = dialog.ReadRequest();
        EXPECT_EQ(request.operation, c.operation);
        EXPECT_EQ(request.path, "/system/config/hostname");
        EXPECT_EQ(request.value, c.value);
        // Raw stays false while no output path is set.
        EXPECT_FALSE(request.raw);
    }
    // Setting OutputPath directly, without the file dialog, is enough to make the request raw.
    dialog.OutputPath = QStringLiteral("out.txt");
    EXPECT_TRUE(dialog.ReadRequest().raw);
}

struct PlanCase
{
    const char *operation;
    const char *path;
    const char *value;
    const char *setPath;
    const char *valueText;
    const char *readBack;
};

// The path is split purely by text at its last '/': the part before it becomes the set path, and
// the last segment becomes the member name. For example, "/system/config/hostname" with "router1"
// gives "/system/config" and "\"hostname\":\"router1\"". "9000" and "TRUE" stay bare, while an
// already quoted "\"Hi\"" is not quoted again. A path without '/' gets an empty set path, and the
// split ignores brackets, so "Ethernet1/1" splits inside the key.
const PlanCase planCases[] = {
    { "UPDATE", "/interfaces/interface[name=eth0]/config/mtu", "9000",
        "/interfaces/interface[name=eth0]/config", "\"mtu\":9000",
        "/interfaces/interface[name=eth0]/config" },
    { "REPLACE", "/system/config/hostname", "router1", "/system/config", "\"hostname\":\"router1\"",
        "/system/config" },
    { "UPDATE", "/system/config/login-banner", "\"Hi\"", "/system/config",
        "\"login-banner\":\"Hi\"", "/system/config" },
    { "UPDATE", "/x/enabled", "TRUE", "/x", "\"enabled\":TRUE", "/x" },
    { "UPDATE", "hostname", "r1", "", "\"hostname\":\"r1\"", "" },
    { "UPDATE", "/interfaces/interface[name=Ethernet1/1]", "v",
        "/interfaces/interface[name=Ethernet1", "\"1]\":\"v\"",
        "/interfaces/interface[name=Ethernet1" },
    // A Delete removes the typed element only and reads back one level above it.
    { "DELETE", "/system/config/hostname", "", "/system/config/hostname", "\"hostname\":\"\"",
        "/system/config" },
    { "DELETE", "/system", "", "/system", "\"system\":\"\"", "" },
    { "DELETE", "system", "", "system", "\"system\":\"\"", "system" },
};

TEST(SetRequestDialogTest, PlansTheSetAtTheContainerWithTheLeafAsMember)
{
    for (const PlanCase &c : planCases) {
        // Operation and path together, since the same path appears under both Replace and Delete.
        SCOPED_TRACE(std::string(c.operation) + " " + c.path);
        const CKestravoSetGet::SetCall call
            = CKestravoSetGet::PlanSetCall({ c.operation, c.path, c.value, false });
        EXPECT_EQ(call.setPath, c.setPath);
        EXPECT_EQ(call.valueText, c.valueText);
        EXPECT_EQ(call.readBackPath, c.readBack);
    }
}

} // namespace
