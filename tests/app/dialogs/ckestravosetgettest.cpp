/*
 * Tests the Set Request dialog in three layers. First come the dialog alone, with its enabling
 * rules and the Request it builds from the controls. Then the full flow through a SessionWindow
 * against a FakeTarget: Run installs a ModalDriver handler, opens the dialog from the operations
 * pane, fills it in and presses Set, and each test compares the target's recorded Set and Get
 * calls and the session's tree texts with counts taken before the run. Last, fixtures give the
 * target a TargetData responder, so the device keeps what each Set stores and a test can read its
 * JSON afterwards.
 */
#include "ckestravosetget.h"

#include "ckestravowait.h"
#include "modaldriver.h"
#include "pathtext.h"
#include "sessionwindow.h"
#include "targetdata.h"
#include "typedvaluecases.h"

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// One operator action and the state it must leave.
struct EnablingStep
{
    const char *what;
    std::function<void(CKestravoSetGet &)> act;
    // Expected state, read after act has run: whether the value edit takes input, the text it
    // holds, and whether Set can be pressed.
    bool valueEnabled;
    const char *value;
    bool setEnabled;
};

// These helpers find controls by id through Item<T>, so each id must name a control of the kind
// cast to.
QLineEdit *PathEdit(CKestravoSetGet &d)
{
    return d.Item<QLineEdit>(CKestravoSetGet::PathEditId);
}
QLineEdit *ValueEdit(CKestravoSetGet &d)
{
    return d.Item<QLineEdit>(CKestravoSetGet::ValueEditId);
}
void Click(CKestravoSetGet &d, int id)
{
    d.Item<QAbstractButton>(id)->click();
}

TEST(SetRequestDialogTest, SetIsEnabledExactlyWhenTheRequestIsComplete)
{
    // The steps run in order on one dialog, each starting from the state the one before left. For
    // example, Delete disables and empties the value yet enables Set because "/a/b" is still
    // typed. Emptying the path then turns Set off. Back under Update the value is empty and Set
    // stays off until something is typed, while Replace keeps the typed "x".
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
    // No client is given, since this test only presses radios and types; nothing is sent.
    CKestravoSetGet dialog(QStringLiteral("site"), nullptr);
    // A non-empty build error means controls may be missing, so the Item lookups below could not
    // be trusted; the assertion stops here and prints the text.
    ASSERT_TRUE(dialog.buildError().isEmpty()) << qPrintable(dialog.buildError());
    dialog.show();
    EXPECT_TRUE(dialog.Item<QAbstractButton>(CKestravoSetGet::UpdateRadioId)->isChecked());
    EXPECT_FALSE(dialog.Item<QAbstractButton>(CKestravoSetGet::RedirectCheckId)->isChecked());
    EXPECT_EQ(dialog.RequestIcon().size(), QSize(50, 50)) << "the Set Request picture";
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
    // A non-ASCII value: the request's value must match the UTF-8 bytes of the same literal, so
    // the text keeps its accent on the way from the edit.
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
    // The order matters: Replace follows Update and keeps its value, and Delete comes last because
    // it empties the value edit, which is why its expected value is "".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operation);
        Click(dialog, c.radio);
        const CKestravoSetGet::Request request = dialog.ControlRequest();
        EXPECT_EQ(request.operation, c.operation);
        EXPECT_EQ(request.path, "/system/config/hostname");
        EXPECT_EQ(request.value, c.value);
        EXPECT_FALSE(request.raw);
    }
    // Only OutputPath is set here and the redirect box is left alone, yet the request turns raw.
    dialog.OutputPath = QStringLiteral("out.txt");
    EXPECT_TRUE(dialog.ControlRequest().raw);
}

} // namespace

namespace {

using kestravo::testsupport::CallScript;
using kestravo::testsupport::FakeTarget;

// An empty text gives an empty Path without calling the parser.
gnmi::Path PathOf(const std::string &text)
{
    gnmi::Path path;
    if (!text.empty())
        kestravo::ParsePathString(path, text);
    return path;
}

// Compares field by field with repeated fields in order, so an expected request must list its
// parts exactly as the dialog sends them.
bool Same(const google::protobuf::Message &a, const google::protobuf::Message &b)
{
    return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

// What the operator saw of one Set Request dialog.
struct Shown
{
    // closed is true when the dialog ended by itself after Set. error is read only from a dialog
    // that stayed open.
    bool closed = false;
    QString error;
};

class SetRequestFlowTest : public testing::Test
{
protected:
    // The Get answer is fixed before the session exists and is kept in readBack, so the redirect
    // test can compare the file with its text dump.
    void SetUp() override
    {
        gnmi::GetResponse answer;
        gnmi::Update *update = answer.add_notification()->add_update();
        *update->mutable_path() = PathOf("/system/config/hostname");
        update->mutable_val()->set_string_val("router1");
        readBack = answer;
        target.SetGetResponse(readBack);
        session = std::make_unique<SessionWindow>(target);
    }

    // Opens the dialog from the operations pane, chooses the operation, types the texts and
    // presses Set; prepare runs just before the press. A dialog that stays open is read and
    // closed.
    Shown Run(int radio, const char *path, const char *value,
        const std::function<void(CKestravoSetGet *)> &prepare = {},
        const std::function<void(CKestravoSetGet *, Shown &)> &again = {})
    {
        Shown shown;
        // The handler must be in place before RunOperation shows the dialog modally. It fills
        // shown by reference, and shown is returned only after RunOperation has come back.
        ModalDriver::OnNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<CKestravoSetGet *>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->SiteName, QStringLiteral("device"));
            dialog->Item<QAbstractButton>(radio)->click();
            PathEdit(*dialog)->setText(QString::fromUtf8(path));
            // Under Delete the value edit is disabled, so the value is skipped.
            if (ValueEdit(*dialog)->isEnabled())
                ValueEdit(*dialog)->setText(QString::fromUtf8(value));
            if (prepare)
                prepare(dialog);
            dialog->Item<QPushButton>(CKestravoSetGet::SetButtonId)->click();
            // again runs only while the dialog is still open, for example to press Set a second
            // time after a failure.
            if (again && dialog->isVisible())
                again(dialog, shown);
            shown.closed = !dialog->isVisible();
            if (!shown.closed) {
                shown.error = dialog->ErrorText();
                // Closing a dialog that stayed open lets RunOperation return.
                dialog->reject();
            }
        });
        CKestravoOperations *operations = session->Operations();
        operations->RunOperation(
            operations->OperationItem(CKestravoOperations::Operation::SetRequest));
        return shown;
    }

    // Tests take this count before Run and compare it afterwards, so calls from earlier cases do
    // not matter.
    size_t Count(const char *method) const { return target.Calls(method).size(); }

    FakeTarget target;
    gnmi::GetResponse readBack;
    std::unique_ptr<SessionWindow> session;
};

TEST_F(SetRequestFlowTest, SetReachesTheTargetAndTheContainerIsReadBackIntoTheTree)
{
    struct Case
    {
        int radio;
        const char *path;
        const char *value;
        gnmi::SetRequest expected;
        const char *readBackPath;
    };
    // Builds the single update or replace that a case expects, with its value as JSON_IETF text.
    const auto change = [](bool replace, const char *path, const char *json) {
        gnmi::SetRequest request;
        gnmi::Update *update = replace ? request.add_replace() : request.add_update();
        *update->mutable_path() = PathOf(path);
        update->mutable_val()->set_json_ietf_val(json);
        return request;
    };
    gnmi::SetRequest deletion;
    *deletion.add_delete_() = PathOf("/system/config/hostname");
    // Update of the mtu leaf is sent as an update of its container with a one-member object, and
    // the read-back Get asks for that same container. Replace sends the leaf path with a JSON
    // string value, and Delete removes the leaf; for both the read-back path is the leaf's parent,
    // /system/config.
    const Case cases[] = {
        { CKestravoSetGet::UpdateRadioId, "/interfaces/interface[name=eth0]/config/mtu", "9000",
            change(false, "/interfaces/interface[name=eth0]/config", "{\"mtu\":9000}"),
            "/interfaces/interface[name=eth0]/config" },
        { CKestravoSetGet::ReplaceRadioId, "/system/config/hostname", "router1",
            change(true, "/system/config/hostname", "\"router1\""), "/system/config" },
        { CKestravoSetGet::DeleteRadioId, "/system/config/hostname", "", deletion,
            "/system/config" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const size_t sets = Count("Set");
        const size_t gets = Count("Get");
        const Shown shown = Run(c.radio, c.path, c.value);
        EXPECT_TRUE(shown.closed) << qPrintable(shown.error);
        ASSERT_EQ(Count("Set"), sets + 1);
        const gnmi::SetRequest sent = target.Calls("Set").back().Request<gnmi::SetRequest>();
        EXPECT_TRUE(Same(sent, c.expected)) << sent.DebugString();
        // Exactly one Get follows each successful Set.
        ASSERT_EQ(Count("Get"), gets + 1);
        const gnmi::GetRequest get = target.Calls("Get").back().Request<gnmi::GetRequest>();
        EXPECT_EQ(get.type(), gnmi::GetRequest::ALL);
        ASSERT_EQ(get.path_size(), 1);
        EXPECT_TRUE(Same(get.path(0), PathOf(c.readBackPath))) << get.DebugString();
        const QStringList texts = session->TreeTexts();
        // The read-back replaces the tree, so capability text shown before it is gone.
        EXPECT_FALSE(texts.contains(QStringLiteral("gNMI version"))) << "capabilities replaced";
        // The target's Get answer is fixed to readBack, so "router1" appears once whichever
        // operation ran.
        EXPECT_TRUE(texts.filter(QStringLiteral("router1")).size() == 1)
            << qPrintable(texts.join('|'));
    }
}

TEST_F(SetRequestFlowTest, RedirectedReadBackIsAppendedToTheFile)
{
    // The output file is placed in the session's root folder.
    const QString file = QString::fromStdString(session->folders.root) + QStringLiteral("/out.txt");
    const Shown shown = Run(CKestravoSetGet::UpdateRadioId, "/system/config/hostname", "r1",
        [&](CKestravoSetGet *dialog) {
            dialog->OutputPath = file;
            // OutputPath is set before the box is checked, so the redirect has a file to write to.
            dialog->RedirectCheck()->setChecked(true);
        });
    EXPECT_TRUE(shown.closed) << qPrintable(shown.error);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    std::string dump;
    google::protobuf::TextFormat::PrintToString(readBack, &dump);
    // The file holds exactly the protobuf text-format dump of the Get answer, not the tree's
    // rendering.
    EXPECT_EQ(written.readAll().toStdString(), dump);
    const QStringList texts = session->TreeTexts();
    // With redirection the tree shows a single line telling that the file was updated, instead of
    // the read-back.
    ASSERT_EQ(texts.size(), 1) << qPrintable(texts.join('|'));
    EXPECT_TRUE(texts.front().contains(QStringLiteral(": File Updated - ")))
        << qPrintable(texts.front());
}

TEST_F(SetRequestFlowTest, RefusedSetShowsTheDeviceTextAndReadsNothingBack)
{
    const QStringList before = session->TreeTexts();
    target.SetScript(
        "Set", CallScript { grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "mtu out of range") });
    const Shown shown = Run(CKestravoSetGet::UpdateRadioId, "/x/config/mtu", "1");
    EXPECT_FALSE(shown.closed);
    EXPECT_EQ(shown.error, QStringLiteral("mtu out of range"));
    EXPECT_EQ(Count("Set"), 1u);
    // A refused Set starts no read-back and leaves the tree as it was.
    EXPECT_EQ(Count("Get"), 0u);
    EXPECT_EQ(session->TreeTexts(), before);
}

TEST_F(SetRequestFlowTest, FailedReadBackShowsTheGetTextAfterTheChange)
{
    // The Set succeeds here, so the error shown is the Get's text, and one call of each kind is
    // made.
    target.SetScript(
        "Get", CallScript { grpc::Status(grpc::StatusCode::NOT_FOUND, "no such path") });
    const Shown shown = Run(CKestravoSetGet::UpdateRadioId, "/x/config/mtu", "1");
    EXPECT_FALSE(shown.closed);
    EXPECT_EQ(shown.error, QStringLiteral("no such path"));
    EXPECT_EQ(Count("Set"), 1u);
    EXPECT_EQ(Count("Get"), 1u);
}

TEST_F(SetRequestFlowTest, EmptyReadBackKeepsTheDialogAndTheEarlierText)
{
    // The first Set is refused with "bad". In again the Set is answered, but its read-back is
    // empty; the dialog stays open and still shows "bad", since the empty answer puts no text of
    // its own in the error box.
    target.SetScript("Set", CallScript { grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "bad") });
    target.SetGetResponse(gnmi::GetResponse());
    const Shown shown = Run(CKestravoSetGet::UpdateRadioId, "/x/config/mtu", "1", {},
        [&](CKestravoSetGet *dialog, Shown &) {
            EXPECT_EQ(dialog->ErrorText(), QStringLiteral("bad"));
            target.SetScript("Set", CallScript());
            dialog->Item<QPushButton>(CKestravoSetGet::SetButtonId)->click();
        });
    EXPECT_FALSE(shown.closed);
    EXPECT_EQ(shown.error, QStringLiteral("bad"));
    EXPECT_EQ(Count("Set"), 2u);
    EXPECT_EQ(Count("Get"), 1u);
}

TEST_F(SetRequestFlowTest, CancelAbandonsTheSetAndTheNextTryShowsOnlyItsOwnOutcome)
{
    // The third field holds every Set until it is cancelled or released, as WaitForHeld shows.
    target.SetScript("Set", CallScript { grpc::Status::OK, std::chrono::milliseconds(0), true });
    const Shown shown = Run(
        CKestravoSetGet::UpdateRadioId, "/system/config/hostname", "r1",
        [&](CKestravoSetGet *) {
            // Registered inside prepare, so it catches the Wait dialog that pressing Set opens,
            // and presses Escape on it once the target holds the Set.
            ModalDriver::OnNextModal([&](QWidget *wait) {
                EXPECT_NE(qobject_cast<CKestravoWait *>(wait), nullptr);
                EXPECT_TRUE(target.WaitForHeld(1));
                QTest::keyClick(wait, Qt::Key_Escape);
            });
        },
        [&](CKestravoSetGet *dialog, Shown &) {
            EXPECT_EQ(dialog->ErrorText(), CKestravoRequestDialog::CanceledText());
            // The cancelled Set must not be followed by a read-back.
            EXPECT_EQ(Count("Get"), 0u);
            // Later Sets are answered; the held one ends only by its cancel.
            target.SetScript("Set", CallScript());
            dialog->Item<QPushButton>(CKestravoSetGet::SetButtonId)->click();
        });
    EXPECT_TRUE(shown.closed) << qPrintable(shown.error);
    EXPECT_EQ(Count("Set"), 2u);
    // The target learns of the cancel on its own threads.
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.Calls("Set").front().cancelled; }, 5000));
    // Only the second Set is read back; the one Get puts "router1" in the tree once.
    EXPECT_EQ(Count("Get"), 1u);
    EXPECT_EQ(session->TreeTexts().filter(QStringLiteral("router1")).size(), 1);
}

// A cancel that arrives once the Set has been answered finds no call to cancel; the change
// is made, but the read-back must not start.
TEST_F(SetRequestFlowTest, CancelBetweenTheSetAndTheGetStartsNoGet)
{
    // SetThenGet runs on its own thread, which stands in for the dialog's worker, with the cancel
    // flag under the test's control.
    target.SetScript("Set", CallScript { grpc::Status::OK, std::chrono::milliseconds(0), true });
    std::atomic<bool> cancelled = false;
    // Seeded with "stale", so an empty result proves that SetThenGet returned nothing rather than
    // leaving the vector as it was.
    std::vector<std::string> results { "stale" };
    std::thread worker([&] {
        results = CKestravoSetGet::SetThenGet(
            session->client, { "UPDATE", "/system/config/hostname", "r1", false }, cancelled);
    });
    EXPECT_TRUE(target.WaitForHeld(1));
    // The flag is set while the Set is held and before its release, so the Set is answered
    // normally; its cancelled mark stays false, and only the read-back is skipped.
    cancelled = true;
    target.Release();
    worker.join();
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(target.Calls("Set").front().cancelled);
    EXPECT_EQ(Count("Get"), 0u);
}

} // namespace

namespace {

using kestravo::testsupport::TargetData;

// The members of a device's system/config as the target holds them, as JSON texts.
using Members = std::vector<std::pair<std::string, std::string>>;

// Builds compact JSON from name and value texts; a size above 1 means a member is already written,
// so a comma goes first. For example, {{"a","1"},{"b","true"}} gives {"a":1,"b":true}, and no
// members give {}.
std::string ObjectJson(const Members &members)
{
    std::string json = "{";
    for (const auto &[name, value] : members)
        json += (json.size() > 1 ? ",\"" : "\"") + name + "\":" + value;
    return json + "}";
}

// In name order, as the target keeps new members.
const Members systemConfig = { { "domain-name", "\"example.net\"" }, { "enabled", "true" },
    { "hostname", "\"dev01\"" }, { "login-banner", "\"\"" },
    { "motd-banner", "\"Authorised access only\"" }, { "timeout", "300" } };

// A target that keeps its data and answers in JSON_IETF, its names carrying their module.
class SetRequestDataTest : public SetRequestFlowTest
{
protected:
    void SetUp() override
    {
        SetRequestFlowTest::SetUp();
        // The responder is installed after the base SetUp, so the target answers from data.
        target.SetResponder(data.Responder());
    }

    TargetData data { "{\"system\":{\"config\":" + ObjectJson(systemConfig) + "}}",
        "openconfig-system" };
};

TEST_F(SetRequestDataTest, ReplaceOrUpdateOfOneLeafLeavesItsSiblings)
{
    struct Case
    {
        int radio;
        const char *leaf;
        const char *value;
        const char *stored;
    };
    // The rows share one device and run in order. The stored column shows how a typed text is
    // kept: example.org becomes a JSON string, 600 a number and false a boolean, while a value
    // typed with quotes, "Hi", is stored once quoted, not twice.
    const Case cases[] = {
        { CKestravoSetGet::ReplaceRadioId, "domain-name", "example.org", "\"example.org\"" },
        { CKestravoSetGet::ReplaceRadioId, "timeout", "600", "600" },
        { CKestravoSetGet::ReplaceRadioId, "enabled", "false", "false" },
        { CKestravoSetGet::ReplaceRadioId, "motd-banner", "\"Hi\"", "\"Hi\"" },
        { CKestravoSetGet::UpdateRadioId, "hostname", "dev02", "\"dev02\"" },
    };
    Members expected = systemConfig;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.leaf);
        const std::string path = std::string("/system/config/") + c.leaf;
        const Shown shown = Run(c.radio, path.c_str(), c.value);
        EXPECT_TRUE(shown.closed) << qPrintable(shown.error);
        // Only the changed member's value is replaced, so the expected JSON keeps systemConfig's
        // name order.
        for (auto &[name, value] : expected) {
            if (name == c.leaf)
                value = c.stored;
        }
        EXPECT_EQ(data.Json("system/config"), ObjectJson(expected));
        // The container is read back, with every sibling of the leaf.
        const QStringList texts = session->TreeTexts();
        // The tree shows the leaf with its module prefix, as the target answers names.
        const QString shownLeaf
            = QStringLiteral("\"openconfig-system:%1\":%2")
                  .arg(QString::fromUtf8(c.leaf), QString::fromStdString(c.stored));
        EXPECT_TRUE(texts.contains(shownLeaf)) << qPrintable(texts.join('|'));
        // Exactly six module-qualified lines: every sibling of the leaf is read back, each once.
        EXPECT_EQ(texts.filter(QStringLiteral("\"openconfig-system:")).size(),
            qsizetype(systemConfig.size()))
            << qPrintable(texts.join('|'));
    }
}

} // namespace

namespace {

using kestravo::testsupport::TargetData;

class SetRequestTypedValueTest : public SetRequestFlowTest
{
protected:
    void SetUp() override
    {
        SetRequestFlowTest::SetUp();
        target.SetResponder(data.Responder());
    }

    TargetData data { typedvalues::systemJson, "openconfig-system" };
};

TEST_F(SetRequestTypedValueTest, TheDeviceHoldsWhatWasTypedAndNothingElseChanges)
{
    typedvalues::Expected expected;
    // One Expected spans every case under both operations, so each Check sees the device after all
    // earlier Sets.
    for (const int radio : { CKestravoSetGet::ReplaceRadioId, CKestravoSetGet::UpdateRadioId }) {
        for (const typedvalues::Case &c : typedvalues::Cases()) {
            SCOPED_TRACE(
                std::string(radio == CKestravoSetGet::ReplaceRadioId ? "Replace " : "Update ")
                + c.leaf + " [" + c.typed + "]");
            const std::string path = std::string("/system/") + c.leaf;
            const Shown shown = Run(radio, path.c_str(), c.typed);
            EXPECT_TRUE(shown.closed) << qPrintable(shown.error);
            expected.Check(data, c);
        }
    }
}

} // namespace
