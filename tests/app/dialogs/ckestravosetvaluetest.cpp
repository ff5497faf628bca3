/*
 * Tests the Set Value dialog, which is opened on one leaf path and, unlike Set Request, rewrites a
 * tree item instead of reading the change back. The tests first check its enabling rules alone.
 * They then run it modally against a FakeTarget through a SessionWindow whose tree holds the item,
 * including an item deleted meanwhile and the result menu's right-click. Fixtures with a
 * TargetData responder then check that only the named leaf changes on the device, for
 * module-qualified names, typed values and list entries told apart by a second key. SendLeafSet is
 * also called directly for an empty value and for a cancel.
 */
#include "ckestravosetvalue.h"

#include "ctreecontrol.h"
#include "leafvaluetext.h"
#include "modaldriver.h"
#include "modalrun.h"
#include "pathoftreeitem.h"
#include "pathtext.h"
#include "resultpathindex.h"
#include "sessionwindow.h"
#include "targetdata.h"
#include "typedvaluecases.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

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
    // Unlike Set Request, changing the operation to Replace, or to Update after Delete, empties
    // the value, so Set turns off until a new value is typed; Delete enables Set with no value.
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
    // The leaf path is given at construction; with no client and no tree nothing is sent or
    // rewritten here.
    CKestravoSetValue dialog(
        QStringLiteral("site"), QStringLiteral("/a/config/mtu"), nullptr, nullptr);
    ASSERT_TRUE(dialog.buildError().isEmpty()) << qPrintable(dialog.buildError());
    dialog.show();
    EXPECT_TRUE(dialog.Item<QAbstractButton>(CKestravoSetValue::UpdateRadioId)->isChecked());
    EXPECT_TRUE(dialog.RequestIcon().isNull()) << "Set Value shows no picture";
    // The dialog opens with the value edit focused, since the path is already known.
    EXPECT_EQ(dialog.focusWidget(), ValueEdit(dialog));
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

namespace {

using kestravo::testsupport::CallScript;
using kestravo::testsupport::FakeTarget;

// The text is always parsed; unlike the Set Request tests, no empty path is used here.
gnmi::Path PathOf(const std::string &text)
{
    gnmi::Path path;
    kestravo::ParsePathString(path, text);
    return path;
}

class SetValueFlowTest : public testing::Test
{
protected:
    void SetUp() override { session = std::make_unique<SessionWindow>(target); }

    // A config container with two leaves, the first of them right-clicked (the caret).
    void FillTree()
    {
        // The tree is cleared and rebuilt on each call, so every case starts from "mtu":1500 with
        // mtu selected.
        CTreeControl *tree = session->Tree();
        ResultPathIndex::DeleteAllItems(tree);
        const TreeItem config = tree->InsertItem(u"\"config\":");
        mtu = tree->InsertItem(u"\"mtu\":1500", config);
        description = tree->InsertItem(u"\"description\":\"x\"", config);
        tree->SelectItem(mtu);
    }

    // Runs the dialog for the mtu item: chooses the operation, types the value and presses
    // Set; prepare runs just before the press. Returns the error text of a dialog that stayed
    // open (which is then closed), or nothing when it ended by itself.
    std::optional<QString> Run(
        int radio, const char *value, const std::function<void(CKestravoSetValue &)> &prepare = {})
    {
        // The path passed here is not taken from the tree; the item rewritten is the selected mtu,
        // as the checks on GetItemText show.
        CKestravoSetValue dialog(QStringLiteral("device"),
            QStringLiteral("/interfaces/interface[name=eth0]/config/mtu"), session->client,
            session->Tree());
        std::optional<QString> error;
        // Builds the dialog, runs DoModal through RunModal and performs the operator's steps while
        // the dialog is shown.
        RunModal(
            dialog, [&] { return dialog.DoModal(); },
            [&] {
                dialog.Item<QAbstractButton>(radio)->click();
                if (ValueEdit(dialog)->isEnabled())
                    ValueEdit(dialog)->setText(QString::fromUtf8(value));
                if (prepare)
                    prepare(dialog);
                dialog.Item<QPushButton>(CKestravoSetValue::SetButtonId)->click();
                // A dialog still visible after Set has failed; its error is taken before it is
                // closed.
                if (dialog.isVisible()) {
                    error = dialog.ErrorText();
                    dialog.reject();
                }
            });
        return error;
    }

    FakeTarget target;
    std::unique_ptr<SessionWindow> session;
    TreeItem mtu;
    TreeItem description;
};

TEST_F(SetValueFlowTest, SuccessSendsTheLeafAndRewritesTheItem)
{
    struct Case
    {
        int radio;
        const char *value;
        const char *operation;
        const char *setPath;
        const char *json;
        const char *itemText;
    };
    // An update merges a one-member object into the container; a replace names the leaf.
    const Case cases[] = {
        { CKestravoSetValue::UpdateRadioId, "9000", "update",
            "/interfaces/interface[name=eth0]/config", "{\"mtu\":9000}", "\"mtu\":9000" },
        { CKestravoSetValue::ReplaceRadioId, "uplink", "replace",
            "/interfaces/interface[name=eth0]/config/mtu", "\"uplink\"", "\"mtu\":\"uplink\"" },
        { CKestravoSetValue::DeleteRadioId, "", "delete", "", "", "\"mtu\":\"\"" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        FillTree();
        const size_t sets = target.Calls("Set").size();
        const std::optional<QString> error = Run(c.radio, c.value);
        EXPECT_FALSE(error) << qPrintable(error.value_or(QString()));
        ASSERT_EQ(target.Calls("Set").size(), sets + 1);
        const gnmi::SetRequest sent = target.Calls("Set").back().Request<gnmi::SetRequest>();
        // An empty json text marks the Delete row.
        if (c.json[0]) {
            const auto &updates
                = std::string(c.operation) == "update" ? sent.update() : sent.replace();
            ASSERT_EQ(updates.size(), 1) << sent.DebugString();
            EXPECT_EQ(updates[0].path().DebugString(), PathOf(c.setPath).DebugString());
            EXPECT_EQ(updates[0].val().json_ietf_val(), c.json);
        } else {
            // Only the leaf goes, not the container with its siblings.
            ASSERT_EQ(sent.delete__size(), 1) << sent.DebugString();
            EXPECT_EQ(sent.delete_(0).DebugString(),
                PathOf("/interfaces/interface[name=eth0]/config/mtu").DebugString());
        }
        CTreeControl *tree = session->Tree();
        EXPECT_EQ(tree->GetItemText(mtu), QString::fromUtf8(c.itemText));
        // The sibling item is never touched.
        EXPECT_EQ(tree->GetItemText(description), QStringLiteral("\"description\":\"x\""));
    }
    // Across all three operations no Get is made; the item is rewritten from the typed value
    // alone.
    EXPECT_TRUE(target.Calls("Get").empty()) << "nothing is read back";
}

TEST_F(SetValueFlowTest, RefusedValueShowsTheDeviceTextAndLeavesTheItem)
{
    FillTree();
    target.SetScript(
        "Set", CallScript { grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "not a number") });
    const std::optional<QString> error = Run(CKestravoSetValue::UpdateRadioId, "big");
    // On a refusal the device's text is shown and the item keeps its old value.
    EXPECT_EQ(error, QStringLiteral("not a number"));
    EXPECT_EQ(session->Tree()->GetItemText(mtu), QStringLiteral("\"mtu\":1500"));
}

TEST_F(SetValueFlowTest, AnItemRemovedMeanwhileLeavesItsNeighbourAlone)
{
    FillTree();
    // The mtu item is deleted before Set is pressed. The Set is still sent, and its removed handle
    // must not lead to the description item being rewritten.
    const std::optional<QString> error
        = Run(CKestravoSetValue::UpdateRadioId, "9000", [&](CKestravoSetValue &) {
              // As a stream's renderer of the same session may do while the dialog is open.
              session->Tree()->DeleteItem(mtu);
          });
    EXPECT_FALSE(error);
    EXPECT_EQ(target.Calls("Set").size(), 1u);
    EXPECT_EQ(session->Tree()->GetItemText(description), QStringLiteral("\"description\":\"x\""));
}

} // namespace

namespace {

TEST_F(SetValueFlowTest, SetValueFromTheResultMenuRewritesTheRightClickedItem)
{
    FillTree();
    CTreeControl *tree = session->Tree();
    // The selection is moved to description, so a dialog that followed the selection instead of
    // the right-clicked item would rewrite the wrong leaf.
    tree->SelectItem(description);
    tree->EnsureVisible(mtu);
    // Lets the tree lay out after EnsureVisible, so the item rectangle below is valid.
    QCoreApplication::processEvents();
    const QPoint local = tree->GetItemRect(mtu, true).center();
    ASSERT_FALSE(local.isNull());

    // The timer fires inside the event loop of the popup that the context-menu event opens. It
    // makes the action whose data is CommandSetValue active and presses Return; with no popup it
    // does nothing, and the test then fails on the Set count.
    QTimer::singleShot(0, [] {
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!popup)
            return;
        for (QAction *action : popup->actions()) {
            if (action->data().toInt() == CKestravoResults::CommandSetValue)
                popup->setActiveAction(action);
        }
        QTest::keyClick(popup, Qt::Key_Return);
    });
    QString siteName;
    // Catches the Set Value dialog that the menu command opens and presses Set with 9000 under the
    // default Update.
    ModalDriver::OnNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<CKestravoSetValue *>(modal);
        ASSERT_NE(dialog, nullptr);
        siteName = dialog->SiteName;
        ValueEdit(*dialog)->setText(QStringLiteral("9000"));
        dialog->Item<QPushButton>(CKestravoSetValue::SetButtonId)->click();
        if (dialog->isVisible())
            dialog->reject();
    });
    // Delivered at once, so the menu, the dialog and the Set all run before sendEvent returns.
    QContextMenuEvent click(QContextMenuEvent::Mouse, local, tree->viewport()->mapToGlobal(local));
    QApplication::sendEvent(tree->viewport(), &click);

    EXPECT_EQ(siteName, QStringLiteral("device"));
    ASSERT_EQ(target.Calls("Set").size(), 1u);
    const gnmi::SetRequest sent = target.Calls("Set").back().Request<gnmi::SetRequest>();
    ASSERT_EQ(sent.update_size(), 1) << sent.DebugString();
    // The path comes from the tree, where mtu sits under a top-level "config" item, so the update
    // names /config, and its value is the one-member object.
    EXPECT_EQ(sent.update(0).path().DebugString(), PathOf("/config").DebugString());
    EXPECT_EQ(sent.update(0).val().json_ietf_val(), "{\"mtu\":9000}");
    EXPECT_EQ(tree->GetItemText(mtu), QStringLiteral("\"mtu\":9000"));
    EXPECT_EQ(tree->GetItemText(description), QStringLiteral("\"description\":\"x\""));
}

} // namespace

namespace {

using kestravo::testsupport::TargetData;

// Runs Set Value on the path in the session's tree as the result menu opens it, with the
// operation's radio and the value typed; the error of a dialog that stayed open, or nothing.
std::optional<QString> RunSetValue(
    SessionWindow &session, const QString &path, int radio, const QString &value)
{
    // The value is typed whatever the radio; every caller here uses Replace or Update.
    CKestravoSetValue dialog(QStringLiteral("device"), path, session.client, session.Tree());
    std::optional<QString> error;
    RunModal(
        dialog, [&] { return dialog.DoModal(); },
        [&] {
            dialog.Item<QAbstractButton>(radio)->click();
            ValueEdit(dialog)->setText(value);
            dialog.Item<QPushButton>(CKestravoSetValue::SetButtonId)->click();
            if (dialog.isVisible()) {
                error = dialog.ErrorText();
                dialog.reject();
            }
        });
    return error;
}

// A device that keeps its data and answers in JSON_IETF, its names carrying their module:
// a Get of system/config draws leaves such as "openconfig-system:hostname":"dev01".
class SetValueDataTest : public testing::Test
{
protected:
    void SetUp() override
    {
        target.SetResponder(data.Responder());
        session = std::make_unique<SessionWindow>(target);
    }

    // Gets system/config into the session's tree and right-clicks the leaf: its item.
    TreeItem ShowLeaf(const QString &leaf)
    {
        // A real Get through the session's client, rendered as the operations pane would. The
        // first child of the root is taken as the config container, and the leaf is matched by its
        // module-qualified name prefix. When no leaf matches, the failure is recorded and an empty
        // item is returned.
        session->Operations()->RenderGetResults(
            session->client->Get("ALL", "system/config", false));
        CTreeControl *tree = session->Tree();
        const TreeItem config = tree->GetChildItem(tree->GetRootItem());
        const QString name = QStringLiteral("\"openconfig-system:%1\":").arg(leaf);
        for (TreeItem item = tree->GetChildItem(config); item;
             item = tree->GetNextSiblingItem(item)) {
            if (tree->GetItemText(item).startsWith(name)) {
                tree->SelectItem(item);
                return item;
            }
        }
        ADD_FAILURE() << "no leaf " << qPrintable(name);
        return TreeItem();
    }

    // Runs Set Value on the item's path as the result menu opens it; the error of a dialog that
    // stayed open, or nothing.
    std::optional<QString> Run(TreeItem item, int radio, const QString &value)
    {
        return RunSetValue(*session, PathOfTreeItem(session->Tree(), item), radio, value);
    }

    TargetData data { R"({"system":{"config":{"domain-name":"example.net","enabled":true,)"
                      R"("hostname":"dev01","timeout":300}}})",
        "openconfig-system" };
    FakeTarget target;
    std::unique_ptr<SessionWindow> session;
};

TEST_F(SetValueDataTest, ModuleQualifiedLeafIsSetAndNothingElse)
{
    struct Case
    {
        const char *leaf;
        int radio;
        const char *value;
        const char *config; // the device's system/config afterwards
        const char *itemText;
    };
    // The rows share one device and run in order, so each config column includes every earlier
    // change. The item text loses the module prefix once rewritten, for example
    // "hostname":"dev02".
    const Case cases[] = {
        { "hostname", CKestravoSetValue::UpdateRadioId, "dev02",
            R"({"domain-name":"example.net","enabled":true,"hostname":"dev02","timeout":300})",
            R"("hostname":"dev02")" },
        { "domain-name", CKestravoSetValue::ReplaceRadioId, "example.org",
            R"({"domain-name":"example.org","enabled":true,"hostname":"dev02","timeout":300})",
            R"("domain-name":"example.org")" },
        { "timeout", CKestravoSetValue::ReplaceRadioId, "600",
            R"({"domain-name":"example.org","enabled":true,"hostname":"dev02","timeout":600})",
            R"("timeout":600)" },
        { "enabled", CKestravoSetValue::ReplaceRadioId, "false",
            R"({"domain-name":"example.org","enabled":false,"hostname":"dev02","timeout":600})",
            R"("enabled":false)" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.leaf);
        const TreeItem item = ShowLeaf(QString::fromUtf8(c.leaf));
        ASSERT_TRUE(item);
        // The path built from the item drops the module prefix that the tree text carries.
        EXPECT_EQ(PathOfTreeItem(session->Tree(), item),
            QStringLiteral("/system/config/") + QString::fromUtf8(c.leaf));
        const std::optional<QString> error = Run(item, c.radio, QString::fromUtf8(c.value));
        EXPECT_FALSE(error) << qPrintable(error.value_or(QString()));
        EXPECT_EQ(data.Json("system/config"), c.config);
        EXPECT_EQ(session->Tree()->GetItemText(item), QString::fromUtf8(c.itemText));
    }
}

} // namespace

namespace {

using kestravo::testsupport::TargetData;

class SetValueTypedValueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        target.SetResponder(data.Responder());
        session = std::make_unique<SessionWindow>(target);
    }

    // Runs Set Value on the leaf's path as the result menu opens it; the error of a dialog
    // that stayed open, or nothing.
    std::optional<QString> Run(const std::string &path, int radio, const QString &value)
    {
        return RunSetValue(*session, QString::fromStdString(path), radio, value);
    }

    TargetData data { typedvalues::systemJson, "openconfig-system" };
    FakeTarget target;
    std::unique_ptr<SessionWindow> session;
};

TEST_F(SetValueTypedValueTest, TheDeviceHoldsWhatWasTypedAndNothingElseChanges)
{
    typedvalues::Expected expected;
    for (const int radio :
        { CKestravoSetValue::ReplaceRadioId, CKestravoSetValue::UpdateRadioId }) {
        for (const typedvalues::Case &c : typedvalues::Cases()) {
            SCOPED_TRACE(
                std::string(radio == CKestravoSetValue::ReplaceRadioId ? "Replace " : "Update ")
                + c.leaf + " [" + c.typed + "]");
            const std::optional<QString> error
                = Run(std::string("/system/") + c.leaf, radio, QString::fromUtf8(c.typed));
            EXPECT_FALSE(error) << qPrintable(error.value_or(QString()));
            expected.Check(data, c);
        }
    }
}

// The dialogs offer no Set without a value; the workers' one Set still sends an empty value
// as an empty text, and sends nothing once a cancel has come.
TEST_F(SetValueTypedValueTest, AnEmptyValueIsAnEmptyTextAndACancelSendsNothing)
{
    typedvalues::Expected expected;
    // going stays false, so SendLeafSet treats the request as not cancelled.
    const std::atomic<bool> going = false;
    for (const char *operation : { "REPLACE", "UPDATE" }) {
        SCOPED_TRACE(operation);
        // An empty typed value is expected on the device as an empty text.
        const typedvalues::Case c { "config/motd-banner", "", typedvalues::Text("") };
        const std::optional<LeafSet> set
            = SendLeafSet(session->client, operation, "/system/config/motd-banner", "", going);
        ASSERT_TRUE(set) << session->client->LastErrorText();
        // The returned item text keeps the leaf name and quotes the empty value.
        EXPECT_EQ(set->valueText, QStringLiteral("\"motd-banner\":\"\""));
        expected.Check(data, c);
    }
    const size_t sets = target.Calls("Set").size();
    // Already set before the call, so SendLeafSet returns nothing and no Set reaches the target.
    const std::atomic<bool> cancelled = true;
    EXPECT_FALSE(
        SendLeafSet(session->client, "UPDATE", "/system/config/hostname", "dev02", cancelled));
    EXPECT_EQ(target.Calls("Set").size(), sets);
}

} // namespace

namespace {

// Two entries of a list with two keys, told apart only by their second key.
class SetValueListEntryTest : public testing::Test
{
protected:
    // The shared prefix of both entries; the entries differ only in their name key, bgp and bgp2.
    static constexpr const char *protocols
        = "network-instances/network-instance[name=default]/protocols/";
    static constexpr const char *first = "protocol[identifier=BGP][name=bgp]";
    static constexpr const char *second = "protocol[identifier=BGP][name=bgp2]";

    void SetUp() override
    {
        target.SetResponder(data.Responder());
        session = std::make_unique<SessionWindow>(target);
    }

    // Yields a path without a leading slash; ShowLeaf adds one to compare with tree paths.
    static std::string ConfigPath(const char *entry)
    {
        return std::string(protocols) + entry + "/bgp/global/config";
    }

    // Gets the entry's config into the session's tree and selects the item of the leaf.
    TreeItem ShowLeaf(const char *entry, const QString &leaf)
    {
        session->Operations()->RenderGetResults(
            session->client->Get("ALL", ConfigPath(entry), false));
        const QString path = QLatin1Char('/') + QString::fromStdString(ConfigPath(entry))
            + QLatin1Char('/') + leaf;
        CTreeControl *tree = session->Tree();
        TreeItem found;
        // Walks the tree depth first from an empty parent item, passing itself for recursion, and
        // stops once an item's full path equals the wanted one. Matching on the whole path matters
        // because both entries have leaves named as and router-id.
        const auto walk = [&](auto &&self, TreeItem parent) -> void {
            for (TreeItem i = tree->GetChildItem(parent); i && !found;
                 i = tree->GetNextSiblingItem(i)) {
                if (PathOfTreeItem(tree, i) == path)
                    found = i;
                self(self, i);
            }
        };
        walk(walk, TreeItem());
        if (!found)
            ADD_FAILURE() << "no item with the path " << qPrintable(path);
        else
            tree->SelectItem(found);
        return found;
    }

    std::optional<QString> Run(TreeItem item, int radio, const QString &value)
    {
        return RunSetValue(*session, PathOfTreeItem(session->Tree(), item), radio, value);
    }

    TargetData data { std::string(R"({"network-instances":{"network-instance[name=default]":)")
            + R"({"protocols":{)"
            + R"("protocol[identifier=BGP][name=bgp]":{"bgp":{"global":{"config":)"
            + R"({"as":65001,"router-id":"192.0.2.1"}}}},)"
            + R"("protocol[identifier=BGP][name=bgp2]":{"bgp":{"global":{"config":)"
            + R"({"as":65002,"router-id":"192.0.2.2"}}}}}}}})",
        "openconfig-network-instance" };
    FakeTarget target;
    std::unique_ptr<SessionWindow> session;
};

TEST_F(SetValueListEntryTest, SetOfTheSecondEntryChangesThatEntryAlone)
{
    struct Case
    {
        const char *leaf;
        int radio;
        const char *value;
        const char *secondConfig; // the second entry's config afterwards
    };
    const Case cases[] = {
        { "as", CKestravoSetValue::UpdateRadioId, "65123",
            R"({"as":65123,"router-id":"192.0.2.2"})" },
        { "router-id", CKestravoSetValue::ReplaceRadioId, "192.0.2.22",
            R"({"as":65123,"router-id":"192.0.2.22"})" },
    };
    // Taken before any Set, so each case can show that the first entry is left exactly as it was.
    const std::string firstConfig = data.Json(ConfigPath(first));
    ASSERT_EQ(firstConfig, R"({"as":65001,"router-id":"192.0.2.1"})");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.leaf);
        const TreeItem item = ShowLeaf(second, QString::fromUtf8(c.leaf));
        ASSERT_TRUE(item);
        const std::optional<QString> error = Run(item, c.radio, QString::fromUtf8(c.value));
        EXPECT_FALSE(error) << qPrintable(error.value_or(QString()));
        EXPECT_EQ(data.Json(ConfigPath(second)), c.secondConfig);
        EXPECT_EQ(data.Json(ConfigPath(first)), firstConfig);
        // Members new to an object arrive in name order: bgp2 before bgp.
        EXPECT_EQ(data.Json("network-instances/network-instance[name=default]/protocols"),
            std::string(R"({"protocol[identifier=BGP][name=bgp2]":{"bgp":{"global":{"config":)")
                + c.secondConfig + R"(}}},"protocol[identifier=BGP][name=bgp]":{"bgp":{"global":)"
                + R"({"config":)" + firstConfig + "}}}}")
            << "no other entry appears";
    }
}

} // namespace
