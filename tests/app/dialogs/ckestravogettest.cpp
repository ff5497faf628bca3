/*
 * Drives the Get Request dialog with GoogleTest against a fake gNMI target. Each fixture test
 * shows the main window, connects a client to the target and opens a session tab whose tree fills
 * from a Capabilities call. It then opens the dialog on that client with a list of model names.
 * The tests pick a type radio, type a path or choose a model, and press Get. They then check the
 * GetRequest the target recorded, the dialog's visibility and error text, and what the session
 * tree shows. Dialogs that run modally inside a call are answered by ModalDriver callbacks, which
 * must be registered before the call that shows them.
 */
#include "ckestravoget.h"

#include "ckestravoapp.h"
#include "ckestravodlg.h"
#include "ckestravofile.h"
#include "ckestravooperations.h"
#include "ckestravoresults.h"
#include "ckestravowait.h"
#include "ctreecontrol.h"
#include "faketarget.h"
#include "gnmiclient.h"
#include "modaldriver.h"
#include "resultsession.h"
#include "siterecord.h"
#include "tempuserfolders.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

using kestravo::gNMIClient;
using kestravo::testsupport::CallScript;
using kestravo::testsupport::FakeTarget;

namespace {

// Each pair is an input model name and the path expected from ModelPath. A known prefix is removed
// ("iana-if-type" gives "if-type"). The result is lower case ("OpenConfig-System" gives "system").
// "network-instance" gains an s. A name with any other prefix is kept whole but lowered
// ("Vendor-Model" gives "vendor-model"). The empty name maps to empty.
TEST(ModelPathTest, TakesTheOrganisationPrefixesOff)
{
    const std::pair<const char *, const char *> cases[] = {
        { "openconfig-interfaces", "interfaces" },
        { "openconfig-network-instance", "network-instances" },
        { "openconfig-network-instance-types", "network-instances-types" },
        { "ietf-interfaces", "interfaces" },
        { "iana-if-type", "if-type" },
        { "OpenConfig-System", "system" },
        { "nokia-conf", "nokia-conf" },
        { "Vendor-Model", "vendor-model" },
        { "", "" },
    };
    // The input name is streamed after the check, so a failing case says which model it was.
    for (const auto &[model, path] : cases)
        EXPECT_EQ(CKestravoGet::ModelPath(QString::fromUtf8(model)), QString::fromUtf8(path))
            << model;
}

// Searches depth-first through every level below parent, matching by substring. Callers pass a
// default TreeItem to search the whole tree from the top.
bool AnyItemContains(const CTreeControl &tree, TreeItem parent, const QString &text)
{
    for (TreeItem item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item)) {
        if (tree.GetItemText(item).contains(text) || AnyItemContains(tree, item, text))
            return true;
    }
    return false;
}

// The main window with a session on the fake target, as the Get Request dialog finds them.
class GetRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The target advertises three models in a fixed, unsorted order and only the JSON_IETF
        // encoding. The list order and the encoding in each request can then be checked against
        // these.
        gnmi::CapabilityResponse capabilities;
        capabilities.set_gnmi_version("0.10.0");
        for (const char *model :
            { "openconfig-system", "openconfig-interfaces", "ietf-interfaces" })
            capabilities.add_supported_models()->set_name(model);
        capabilities.add_supported_encodings(gnmi::JSON_IETF);
        target.SetCapabilities(capabilities);

        // SetMainWindow makes this window the one the dialogs and operations find, and TearDown
        // clears it again.
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        CKestravoApp::SetMainWindow(&main);
        auto *site = new SiteRecord;
        site->Name = "router";
        // The site record goes to AddSessionTab. The fixture keeps only raw pointers to its client
        // and to the tab's tree.
        site->Client = new gNMIClient("127.0.0.1", target.Port(), 20, "", "", "", "", "");
        ASSERT_TRUE(site->Client->Connect());
        client = site->Client;
        sessionId = main.Results()->AddSessionTab(site);
        tree = main.Results()->ActiveResultTree;
        // The new tab asks the target for capabilities and shows them. The wait, of up to 10
        // seconds, ensures that call has finished before a test begins.
        ASSERT_TRUE(QTest::qWaitFor([this] { return tree->GetCount() > 0; }, 10000));
        calls = target.Calls().size();
    }
    void TearDown() override
    {
        // Any call the target still holds is released before the sessions end and the main window
        // is unhooked.
        target.Release();
        main.Results()->EndAllSessions();
        CKestravoApp::SetMainWindow(nullptr);
    }

    // The default models match the capabilities the target advertises. Passing an empty vector
    // gives a device without models.
    std::unique_ptr<CKestravoGet> Dialog(std::vector<std::string> models
        = { "openconfig-system", "openconfig-interfaces", "ietf-interfaces" })
    {
        // The dialog is shown non-modally, so tests can reach its widgets directly. SetSessions
        // gives it the results pane, whose tree a successful Get replaces.
        auto dialog = std::make_unique<CKestravoGet>(
            client, QStringLiteral("router"), models, main.Operations());
        dialog->SetSessions(main.Results());
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    static QRadioButton *Radio(CKestravoGet &d, int id) { return d.Item<QRadioButton>(id); }
    static QStringList ListItems(CKestravoGet &d)
    {
        QStringList items;
        for (int i = 0; i < d.ModelList()->count(); ++i)
            items << d.ModelList()->itemText(i);
        return items;
    }

    // The target logs calls in arrival order, so back() of the result is the most recent Get.
    std::vector<gnmi::GetRequest> GetRequests() const
    {
        std::vector<gnmi::GetRequest> requests;
        for (const auto &call : target.Calls("Get"))
            requests.push_back(call.Request<gnmi::GetRequest>());
        return requests;
    }

    // Builds a response with one notification holding one update, whose path has a single element
    // and whose value is a string.
    static gnmi::GetResponse Answer(const char *name, const char *value)
    {
        gnmi::GetResponse answer;
        gnmi::Update *update = answer.add_notification()->add_update();
        update->mutable_path()->add_elem()->set_name(name);
        update->mutable_val()->set_string_val(value);
        return answer;
    }

    // Members are built in declaration order and destroyed in reverse. The temporary folders
    // therefore exist before, and outlive, both the target and the main window.
    TempUserFolders folders;
    FakeTarget target;
    // LoadSettings only sets SitesStartup to 0, and SaveSettings reports success without writing.
    // The fixture's window therefore reads and writes no stored settings.
    class Main : public CKestravoDlg
    {
    protected:
        void LoadSettings() override { SitesStartup = 0; }
        bool SaveSettings() override { return true; }
    } main;
    gNMIClient *client = nullptr;
    quint64 sessionId = 0;
    CTreeControl *tree = nullptr;
    size_t calls = 0;
};

TEST_F(GetRequestTest, OpensWithAllAndPathChosenAndGetDisabledUntilAPathIsTyped)
{
    auto dialog = Dialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Get Request"));
    EXPECT_TRUE(Radio(*dialog, CKestravoGet::AllRadioId)->isChecked());
    EXPECT_TRUE(Radio(*dialog, CKestravoGet::PathRadioId)->isChecked());
    EXPECT_TRUE(dialog->PathEdit()->isEnabled());
    EXPECT_TRUE(dialog->PathEdit()->hasFocus());
    EXPECT_FALSE(dialog->ModelList()->isEnabled());
    EXPECT_EQ(dialog->ModelList()->count(), 0);
    EXPECT_TRUE(dialog->ModelList()->lineEdit()->isReadOnly());
    EXPECT_FALSE(dialog->GetButton()->isEnabled());
    EXPECT_FALSE(dialog->RedirectCheck()->isChecked());
    EXPECT_FALSE(dialog->RequestIcon().isNull());

    // Get follows the path edit: any typed text enables it, and clearing the edit disables it
    // again.
    QTest::keyClicks(dialog->PathEdit(), "interfaces");
    EXPECT_TRUE(dialog->GetButton()->isEnabled());
    dialog->PathEdit()->clear();
    EXPECT_FALSE(dialog->GetButton()->isEnabled());
}

TEST_F(GetRequestTest, ModelRadioListsTheDeviceModelsInItsOrder)
{
    auto dialog = Dialog();
    QTest::keyClicks(dialog->PathEdit(), "typed");
    // Twice in a row: each model is listed once.
    for (int round = 0; round < 2; ++round) {
        Radio(*dialog, CKestravoGet::ModelRadioId)->click();
        // The list keeps the order the device gave, not alphabetical order, and the first model is
        // preselected.
        EXPECT_EQ(ListItems(*dialog),
            QStringList({ "openconfig-system", "openconfig-interfaces", "ietf-interfaces" }))
            << "not sorted";
        EXPECT_EQ(dialog->ModelList()->currentIndex(), 0);
        EXPECT_TRUE(dialog->ModelList()->isEnabled());
        EXPECT_EQ(dialog->PathEdit()->text(), QString()) << "the typed path is gone";
        EXPECT_FALSE(dialog->PathEdit()->isEnabled());
        EXPECT_TRUE(dialog->GetButton()->isEnabled());
        EXPECT_TRUE(dialog->GetButton()->hasFocus());
    }

    // Going back to Path empties and disables the list. Get stays disabled until a new path is
    // typed.
    Radio(*dialog, CKestravoGet::PathRadioId)->click();
    EXPECT_EQ(dialog->ModelList()->count(), 0);
    EXPECT_FALSE(dialog->ModelList()->isEnabled());
    EXPECT_TRUE(dialog->PathEdit()->isEnabled());
    EXPECT_TRUE(dialog->PathEdit()->hasFocus());
    EXPECT_FALSE(dialog->GetButton()->isEnabled());
}

TEST_F(GetRequestTest, DeviceWithoutModelsLeavesGetDisabled)
{
    // With no models, choosing the Model radio leaves the list empty, so Get cannot be pressed.
    auto dialog = Dialog({});
    Radio(*dialog, CKestravoGet::ModelRadioId)->click();
    EXPECT_EQ(dialog->ModelList()->count(), 0);
    EXPECT_FALSE(dialog->GetButton()->isEnabled());
}

TEST_F(GetRequestTest, GetCarriesTheTypePathAndNegotiatedEncoding)
{
    struct Case
    {
        const char *name;
        int typeRadio;
        gnmi::GetRequest::DataType type;
        const char *path; // typed; null: the model at modelIndex
        int modelIndex;
        std::vector<std::string> elements;
    };
    // Only element names are compared. The first case's key [name=eth0] therefore does not show in
    // its expected elements, only the two names "interfaces" and "interface".
    const Case cases[] = {
        { "All, typed path", CKestravoGet::AllRadioId, gnmi::GetRequest::ALL,
            "interfaces/interface[name=eth0]", 0, { "interfaces", "interface" } },
        { "Operational", CKestravoGet::OperationalRadioId, gnmi::GetRequest::OPERATIONAL, "system",
            0, { "system" } },
        { "State", CKestravoGet::StateRadioId, gnmi::GetRequest::STATE, "system", 0, { "system" } },
        { "model", CKestravoGet::AllRadioId, gnmi::GetRequest::ALL, nullptr, 1, { "interfaces" } },
    };
    target.SetGetResponse(gnmi::GetResponse()); // no updates: the dialog stays open
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog per case starts every case from the default radios and an empty path.
        auto dialog = Dialog();
        Radio(*dialog, c.typeRadio)->click();
        if (c.path) {
            QTest::keyClicks(dialog->PathEdit(), c.path);
        } else {
            Radio(*dialog, CKestravoGet::ModelRadioId)->click();
            dialog->ModelList()->setCurrentIndex(c.modelIndex);
        }
        // The checks right after the click read the target's log, so the Get has completed by the
        // time click returns.
        dialog->GetButton()->click();
        const std::vector<gnmi::GetRequest> requests = GetRequests();
        ASSERT_FALSE(requests.empty());
        const gnmi::GetRequest &request = requests.back();
        EXPECT_EQ(request.type(), c.type);
        EXPECT_EQ(request.encoding(), gnmi::JSON_IETF);
        ASSERT_EQ(request.path_size(), 1);
        std::vector<std::string> elements;
        for (const gnmi::PathElem &elem : request.path(0).elem())
            elements.push_back(elem.name());
        EXPECT_EQ(elements, c.elements);
        // An empty response renders nothing, and the dialog stays open for another request.
        EXPECT_TRUE(dialog->isVisible());
    }
}

TEST_F(GetRequestTest, AnswerReplacesTheSessionTreeAndEndsTheDialog)
{
    target.SetGetResponse(Answer("hostname", "edge-1"));
    auto dialog = Dialog();
    QTest::keyClicks(dialog->PathEdit(), "hostname");
    dialog->GetButton()->click();
    EXPECT_FALSE(dialog->isVisible());
    // 0 is the value of QDialog::Rejected.
    EXPECT_EQ(dialog->result(), 0);
    ASSERT_GT(tree->GetCount(), 0);
    EXPECT_NE(tree->GetItemText(tree->GetRootItem()), QStringLiteral("gNMI version"))
        << "the capabilities view is replaced";
    // The answer's value must appear somewhere in the new tree, at any depth.
    EXPECT_TRUE(AnyItemContains(*tree, TreeItem(), QStringLiteral("edge-1")));
}

TEST_F(GetRequestTest, RedirectedGetAppendsTheTextDumpAndLeavesOneStatusNode)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("get.txt"));
    target.SetGetResponse(Answer("hostname", "edge-1"));
    auto dialog = Dialog();
    // The redirect check box opens a file dialog modally inside its click, so the answer is queued
    // first. It types the output path and clicks the button with id 1.
    ModalDriver::OnNextModal([&](QWidget *modal) {
        auto *file = qobject_cast<CKestravoFile *>(modal);
        ASSERT_NE(file, nullptr);
        file->Edit()->setText(output);
        file->Item<QPushButton>(1)->click();
    });
    dialog->RedirectCheck()->click();
    // Choosing the file stores the path in OutputPath before any Get is sent.
    ASSERT_EQ(dialog->OutputPath, output);
    QTest::keyClicks(dialog->PathEdit(), "hostname");
    dialog->GetButton()->click();

    EXPECT_FALSE(dialog->isVisible());
    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    // The file holds the response in text form, so the notification block and its value appear in
    // it. The text is printed when the check fails.
    EXPECT_TRUE(text.contains(QStringLiteral("notification {"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("edge-1")));
    // Instead of the response tree, the session tree is left with one status node saying the file
    // was written.
    ASSERT_EQ(tree->GetCount(), 1);
    EXPECT_TRUE(tree->GetItemText(tree->GetRootItem()).contains(QStringLiteral("File Updated")))
        << tree->GetItemText(tree->GetRootItem()).toStdString();
}

TEST_F(GetRequestTest, FailureStaysInTheErrorBoxAndAnEmptyAnswerKeepsIt)
{
    auto dialog = Dialog();
    QTest::keyClicks(dialog->PathEdit(), "nowhere");
    // The scripted NOT_FOUND status makes the next Get fail, and its message becomes the dialog's
    // error text.
    target.SetScript(
        "Get", CallScript { grpc::Status(grpc::StatusCode::NOT_FOUND, "path not found") });
    dialog->GetButton()->click();
    EXPECT_EQ(dialog->ErrorText(), QStringLiteral("path not found"));
    EXPECT_TRUE(dialog->isVisible());
    const int shown = tree->GetCount();

    // An empty script lets the call succeed again, now with an empty response.
    target.SetScript("Get", CallScript {});
    target.SetGetResponse(gnmi::GetResponse());
    dialog->GetButton()->click();
    // The second Get reached the target, but an empty answer neither clears the previous error nor
    // touches the tree.
    EXPECT_EQ(target.Calls("Get").size(), 2u);
    EXPECT_EQ(dialog->ErrorText(), QStringLiteral("path not found"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(tree->GetCount(), shown) << "nothing rendered";
}

// Acts on the Get Request dialog that the operations pane opens, past any Wait dialog.
void OnGetDialog(std::function<void(CKestravoGet *)> act)
{
    // Other modals shown first, such as the Wait dialog while capabilities load, are left alone;
    // the callback re-registers itself until a CKestravoGet appears.
    ModalDriver::OnNextModal([act](QWidget *modal) {
        if (auto *get = qobject_cast<CKestravoGet *>(modal))
            act(get);
        else
            OnGetDialog(act);
    });
}

TEST_F(GetRequestTest, OperationsPaneOpensTheDialogWithTheModelsJustRead)
{
    QStringList listed;
    QString site;
    // The callback only records into locals and rejects the dialog, so RunOperation can return.
    // The checks run after it returns.
    OnGetDialog([&](CKestravoGet *get) {
        site = get->SiteName;
        Radio(*get, CKestravoGet::ModelRadioId)->click();
        listed = ListItems(*get);
        get->reject();
    });
    CKestravoOperations *operations = main.Operations();
    // RunOperation shows the dialog modally and returns only after the callback has rejected it.
    operations->RunOperation(operations->OperationItem(CKestravoOperations::Operation::GetRequest));
    EXPECT_EQ(site, QStringLiteral("router"));
    EXPECT_EQ(
        listed, QStringList({ "openconfig-system", "openconfig-interfaces", "ietf-interfaces" }));
    EXPECT_EQ(target.Calls("Capabilities").size(), 2u) << "one for the view, one for the list";
}

TEST_F(GetRequestTest, CancelledOrFailedCapabilitiesOpenTheDialogWithAnEmptyList)
{
    struct Case
    {
        const char *name;
        CallScript script;
        bool cancel;
    };
    // The cancelled case's script has its third field set. The test then waits for the target to
    // hold one call, so the Wait dialog is still up when Cancel is pressed. The failed case
    // returns UNAVAILABLE at once.
    const Case cases[] = {
        { "cancelled", CallScript { grpc::Status::OK, std::chrono::milliseconds(0), true }, true },
        { "failed", CallScript { grpc::Status(grpc::StatusCode::UNAVAILABLE, "down") }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        target.SetScript("Capabilities", c.script);
        bool checked = false;
        const auto check = [&checked](CKestravoGet *get) {
            Radio(*get, CKestravoGet::ModelRadioId)->click();
            EXPECT_EQ(get->ModelList()->count(), 0);
            EXPECT_FALSE(get->GetButton()->isEnabled());
            checked = true;
            get->reject();
        };
        if (c.cancel) {
            // The Wait dialog is the first modal in the cancelled case. The Get dialog's handler
            // is queued before Cancel, because the dialog opens right after the Wait dialog
            // closes.
            ModalDriver::OnNextModal([&](QWidget *modal) {
                auto *wait = qobject_cast<CKestravoWait *>(modal);
                ASSERT_NE(wait, nullptr);
                EXPECT_TRUE(target.WaitForHeld(1));
                OnGetDialog(check);
                wait->OnCancelButton();
            });
        } else {
            OnGetDialog(check);
        }
        CKestravoOperations *operations = main.Operations();
        operations->RunOperation(
            operations->OperationItem(CKestravoOperations::Operation::GetRequest));
        // The check callback sets checked only if a Get dialog actually opened.
        EXPECT_TRUE(checked) << "the dialog opened";
        // Releases the held call, so the next case starts with no call pending.
        target.Release();
    }
}

} // namespace
