/*
 * Tests the Site Manager dialog, CKestravoLogin: which buttons it enables, how its fields are
 * labelled, and how it saves, deletes and renames sites in a settings store under temporary user
 * folders. It also logs in against a fake gNMI target. SiteManagerTest builds a fresh main window
 * per test and replaces its site list and selected index. It then builds the dialog, which takes
 * its selection from both when it opens. Name prompts, message boxes, file choosers and the
 * Connect dialog run modally. ModalDriver callbacks registered before the triggering call answer
 * them, and MessageLog keeps each message box's texts for later checks. LoginTest adds the fake
 * target, and before teardown it waits for background connect attempts to be abandoned.
 */
#include "ckestravologin.h"

#include "ckestravoapp.h"
#include "ckestravoconnect.h"
#include "ckestravodlg.h"
#include "ckestravoresults.h"
#include "connectattempt.h"
#include "ctreecontrol.h"
#include "faketarget.h"
#include "kestravosettings.h"
#include "modaldriver.h"
#include "resultsession.h"
#include "settingsstore.h"
#include "siterecord.h"
#include "tempuserfolders.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using kestravo::testsupport::FakeTarget;
using kestravo::testsupport::RecordedCall;

namespace {

// Returns a heap record. Open hands it to main->Sites, which later deletes it on the next Open.
// Password and TLS key default to empty.
SiteRecord *MakeSite(const std::string &name, const std::string &host, const std::string &port,
    const std::string &password = {}, const std::string &key = {})
{
    auto *site = new SiteRecord;
    site->Name = name;
    site->Host = host;
    site->Port = port;
    site->Password = password;
    site->TLS_Key = key;
    return site;
}

// The texts of the message boxes shown while a test runs, each answered with its default.
struct MessageLog
{
    // Each list grows by one entry per message box, in the order the boxes were shown.
    QStringList titles;
    QStringList instructions;
    QStringList contents;
};

// The informative text is converted from HTML to plain text, so tests can compare it with plain
// strings and with lastSaveError.
void Record(MessageLog *log, const QMessageBox *box)
{
    log->titles << box->windowTitle();
    log->instructions << box->text();
    log->contents << QTextDocumentFragment::fromHtml(box->informativeText()).toPlainText();
}

// Logs the next message box and accepts it; dialogs that show before it are left alone.
void LogNextMessage(MessageLog *log)
{
    ModalDriver::OnNextModalOf<QMessageBox>([log](QMessageBox *box) {
        Record(log, box);
        box->accept();
    });
}

// Answers the next message box (a dialog of another kind is rejected), and up to count - 1
// more should they follow it. Unless `expected`, the first may not come either.
void AnswerMessages(MessageLog *log, QMessageBox::StandardButton answer = QMessageBox::Ok,
    int count = 1, bool expected = true)
{
    // Clicks the requested button and falls back to Ok. If the box has neither, it is rejected.
    // Any other dialog is rejected without being logged. The modal still counts toward count.
    auto answerIt = [log, answer, count](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            Record(log, box);
            QAbstractButton *button = box->button(answer);
            if (!button)
                button = box->button(QMessageBox::Ok);
            if (button)
                button->click();
            else
                box->reject();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        }
        // The follow-up handler is registered while the current modal is still open, so it catches
        // the modal shown after this one. Because expected is false there, no follower at all is
        // also fine.
        if (count > 1)
            AnswerMessages(log, answer, count - 1, false);
    };
    // With expected false, IfNextModalShows is used instead, so a message box that never comes
    // does not fail the test.
    if (expected)
        ModalDriver::OnNextModal(answerIt);
    else
        ModalDriver::IfNextModalShows(answerIt);
}

class SiteManagerTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Each test gets its own main window. SitesStartup is set to 0 after the window is
        // registered as the app's main window.
        main = std::make_unique<CKestravoDlg>();
        CKestravoApp::SetMainWindow(main.get());
        main->SitesStartup = 0;
    }
    void TearDown() override
    {
        // The dialog was built with a pointer to main, so it is destroyed first. Sessions end
        // before the main window is unhooked and destroyed.
        login.reset();
        main->Results()->EndAllSessions();
        CKestravoApp::SetMainWindow(nullptr);
        main.reset();
    }

    void Open(std::vector<SiteRecord *> sites, int selected)
    {
        // main->Sites holds raw pointers, so the old records are deleted before being replaced.
        for (SiteRecord *site : main->Sites)
            delete site;
        main->Sites = std::move(sites);
        main->SelectedSite = selected;
        // A new dialog is built on every call after Sites and SelectedSite are set, so it opens on
        // that selection. Assigning it destroys any previous dialog.
        login = std::make_unique<CKestravoLogin>(nullptr, main.get());
        login->show();
    }

    QLineEdit *Edit(int id) const { return login->Item<QLineEdit>(id); }
    QCheckBox *Box(int id) const { return login->Item<QCheckBox>(id); }
    bool isLoginEnabled() const
    {
        return login->Item<QPushButton>(CKestravoLogin::LoginId)->isEnabled();
    }
    bool isSaveEnabled() const
    {
        return login->Item<QPushButton>(CKestravoLogin::SaveId)->isEnabled();
    }
    // The root item is the New Site row at the top, so the loop steps index + 1 times. Entry(0) is
    // the first saved site, and Entry(2) takes three steps to the third. Past the last site the
    // loop stops on a null item.
    TreeItem Entry(int index) const
    {
        TreeItem item = login->SiteTree()->GetRootItem();
        for (int i = 0; i <= index && item; ++i)
            item = login->SiteTree()->GetNextSiblingItem(item);
        return item;
    }
    // Reads the settings back from the store, not from memory. As a side effect it records the
    // stored selected index in storedSelectedSite, which is mutable so that this const helper can
    // set it. The raw records the store returns are wrapped in unique_ptr.
    std::vector<std::unique_ptr<SiteRecord>> StoredSites() const
    {
        KestravoSettings settings;
        std::vector<SiteRecord *> loaded;
        SettingsStore::LoadSettings(settings, loaded);
        storedSelectedSite = settings.SelectedSite;
        std::vector<std::unique_ptr<SiteRecord>> owned;
        for (SiteRecord *site : loaded)
            owned.emplace_back(site);
        return owned;
    }

    TempUserFolders folders;
    std::unique_ptr<CKestravoDlg> main;
    std::unique_ptr<CKestravoLogin> login;
    mutable int storedSelectedSite = 0;
};

TEST_F(SiteManagerTest, EnablingFollowsTheSelectionAndTheEdits)
{
    struct Case
    {
        const char *name;
        int selected;
        std::function<void(SiteManagerTest &)> act;
        bool login;
        bool save;
    };
    // The cases show the rules. Login needs host and port text, and even blanks count. Save needs
    // a change to the form. An index that names no site behaves like New Site. Example: ticking a
    // box on New Site enables Save but not Login, since there is still no host.
    const std::vector<Case> cases = {
        { "opening on New Site", -1, {}, false, false },
        { "opening on a saved site", 1, {}, true, false },
        { "opening on a saved site without port", 2, {}, false, false },
        { "opening on an index that names no site", 7, {}, false, false },
        { "host and port typed on New Site", -1,
            [](SiteManagerTest &t) {
                t.Edit(CKestravoLogin::HostId)->setText("r1");
                t.Edit(CKestravoLogin::PortId)->setText("830");
            },
            true, true },
        { "user name typed on New Site without host", -1,
            [](SiteManagerTest &t) { t.Edit(CKestravoLogin::UsernameId)->setText("admin"); }, false,
            false },
        { "a box ticked on New Site", -1,
            [](SiteManagerTest &t) {
                // A real mouse click, so the box changes through the same signals a user's click
                // sends.
                QTest::mouseClick(
                    t.Box(CKestravoLogin::TlsBoxId), Qt::LeftButton, {}, QPoint(5, 5));
            },
            false, true },
        { "user name typed on a saved site", 1,
            [](SiteManagerTest &t) { t.Edit(CKestravoLogin::UsernameId)->setText("operator"); },
            true, true },
        { "user name typed on a saved site without port", 2,
            [](SiteManagerTest &t) { t.Edit(CKestravoLogin::UsernameId)->setText("operator"); },
            false, true },
        { "port emptied on a saved site", 1,
            [](SiteManagerTest &t) { t.Edit(CKestravoLogin::PortId)->clear(); }, false, false },
        { "a blank host counts as text", -1,
            [](SiteManagerTest &t) {
                t.Edit(CKestravoLogin::HostId)->setText(" ");
                t.Edit(CKestravoLogin::PortId)->setText(" ");
            },
            true, true },
    };
    for (const Case &c : cases) {
        // Every case reopens a fresh dialog on the same three sites. The third site has an empty
        // port, which keeps Login disabled while it is selected.
        Open({ MakeSite("a", "h1", "1"), MakeSite("b", "h2", "2"), MakeSite("c", "h3", "") },
            c.selected);
        if (c.act)
            c.act(*this);
        EXPECT_EQ(isLoginEnabled(), c.login) << c.name;
        EXPECT_EQ(isSaveEnabled(), c.save) << c.name;
    }
}

// A screen reader names each field of the form by the label before it, as it says it to the
// eye, and finds that label through the field's labelled-by relation.
TEST_F(SiteManagerTest, EachFieldIsNamedByItsLabel)
{
    Open({}, -1);
    const std::pair<int, const char *> fields[] = {
        { CKestravoLogin::HostId, "Host name or address:" },
        { CKestravoLogin::PortId, "Port number:" },
        { CKestravoLogin::UsernameId, "Username:" },
        { CKestravoLogin::PasswordId, "Password:" },
        { CKestravoLogin::RootCaId, "Root CA path:" },
        { CKestravoLogin::ClientCertId, "Client certificate path:" },
        { CKestravoLogin::ClientKeyId, "Client key path:" },
    };
    for (const auto &[id, name] : fields) {
        SCOPED_TRACE(name);
        QAccessibleInterface *field = QAccessible::queryAccessibleInterface(Edit(id));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->role(), QAccessible::EditableText);
        EXPECT_EQ(field->text(QAccessible::Name), QString::fromUtf8(name));
        const auto labels = field->relations(QAccessible::Label);
        // There must be exactly one labelled-by relation, and its object must be the visible
        // QLabel whose buddy is this field.
        ASSERT_EQ(labels.size(), 1);
        auto *label = qobject_cast<QLabel *>(labels.front().first->object());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(name));
        EXPECT_EQ(label->buddy(), Edit(id));
    }
}

TEST_F(SiteManagerTest, OpeningShowsTheRememberedSite)
{
    // Index 2 opens on the third site and fills the form from it.
    Open({ MakeSite("a", "h1", "1"), MakeSite("b", "h2", "2"), MakeSite("c", "h3", "3") }, 2);
    EXPECT_EQ(login->SiteTree()->GetSelectedItem(), Entry(2));
    EXPECT_EQ(Edit(CKestravoLogin::HostId)->text(), QStringLiteral("h3"));

    // An index that names no site opens on "New Site", which it then remembers.
    Open({ MakeSite("a", "h1", "1") }, 3);
    EXPECT_EQ(login->SiteTree()->GetSelectedItem(), login->NewSiteItem());
    EXPECT_TRUE(Edit(CKestravoLogin::HostId)->text().isEmpty());
    EXPECT_EQ(main->SelectedSite, -1);
}

TEST_F(SiteManagerTest, OnTheFirstStartTheFormBelongsToNewSiteAndSaveStoresIt)
{
    // No settings yet: SelectedSite has its default 0, which names no site.
    Open({}, 0);
    EXPECT_EQ(login->SiteTree()->GetSelectedItem(), login->NewSiteItem());
    EXPECT_EQ(main->SelectedSite, -1);
    Edit(CKestravoLogin::HostId)->setText("router1");
    Edit(CKestravoLogin::PortId)->setText("830");
    EXPECT_TRUE(isLoginEnabled());
    ASSERT_TRUE(isSaveEnabled());
    // The name prompt is answered with Return, so it keeps the name it proposes, built from host
    // and port.
    ModalDriver::OnNextModal(
        [](QWidget *modal) { QTest::keyClick(modal->findChild<QLineEdit *>(), Qt::Key_Return); });
    login->Item<QPushButton>(CKestravoLogin::SaveId)->click();
    ASSERT_EQ(main->Sites.size(), 1u);
    EXPECT_EQ(main->Sites[0]->Name, "router1:830");
    const auto stored = StoredSites();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->Host, "router1");
    // The new site is stored and remembered as the selected one at index 0.
    EXPECT_EQ(storedSelectedSite, 0);
}

TEST_F(SiteManagerTest, ASiteThatAsksForItsPasswordShowsTheBoxTicked)
{
    // A stored password of "*" means the password is asked for at login. The box is ticked and the
    // password edit is empty and disabled. With nothing changed, Save stays disabled.
    Open({ MakeSite("a", "h1", "1", "*") }, 0);
    EXPECT_TRUE(Box(CKestravoLogin::PasswordPromptId)->isChecked());
    EXPECT_TRUE(Edit(CKestravoLogin::PasswordId)->text().isEmpty());
    EXPECT_FALSE(Edit(CKestravoLogin::PasswordId)->isEnabled());
    EXPECT_FALSE(isSaveEnabled());
}

TEST_F(SiteManagerTest, OneTlsPathTicksTheBoxAndEnablesAllThree)
{
    // Setting only the client key is enough to tick the TLS box. All three path edits and their
    // Browse buttons are then enabled.
    Open({ MakeSite("a", "h1", "1", "", "/keys/client.key") }, 0);
    EXPECT_TRUE(Box(CKestravoLogin::TlsBoxId)->isChecked());
    EXPECT_EQ(Edit(CKestravoLogin::ClientKeyId)->text(), QStringLiteral("/keys/client.key"));
    for (int id : { CKestravoLogin::RootCaId, CKestravoLogin::ClientCertId,
             CKestravoLogin::ClientKeyId, CKestravoLogin::BrowseRootCaId,
             CKestravoLogin::BrowseClientCertId, CKestravoLogin::BrowseClientKeyId })
        EXPECT_TRUE(login->GetDlgItem(id)->isEnabled()) << id;
}

TEST_F(SiteManagerTest, EachBrowseButtonPutsTheChosenFileIntoItsOwnEdit)
{
    const int pairs[][2] = { { CKestravoLogin::BrowseRootCaId, CKestravoLogin::RootCaId },
        { CKestravoLogin::BrowseClientCertId, CKestravoLogin::ClientCertId },
        { CKestravoLogin::BrowseClientKeyId, CKestravoLogin::ClientKeyId } };
    Open({ MakeSite("a", "h1", "1") }, 0);
    for (const auto &[button, edit] : pairs)
        EXPECT_FALSE(login->GetDlgItem(button)->isEnabled()) << button; // TLS not ticked
    QTest::mouseClick(Box(CKestravoLogin::TlsBoxId), Qt::LeftButton, {}, QPoint(5, 5));

    for (const auto &[button, edit] : pairs) {
        SCOPED_TRACE(button);
        // Each button's file name includes its own id, so text landing in the wrong edit would
        // differ from chosen. The file is created on disk before it is chosen.
        const QString chosen
            = QString::fromStdString(folders.root) + QStringLiteral("/chosen%1.pem").arg(button);
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // The texts of all three edits before browsing, so the unpaired ones can be checked as
        // unchanged.
        QStringList before;
        for (const auto &[otherButton, otherEdit] : pairs)
            before << Edit(otherEdit)->text();

        QString title;
        ModalDriver::OnNextModalOf<QFileDialog>([&](QFileDialog *chooser) {
            title = chooser->windowTitle();
            // Typed as a user would: the chooser's own selection follows its folder model,
            // which fills in the background.
            if (auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(chosen);
            static_cast<QDialog *>(chooser)->accept(); // as its Open button does
            if (chooser->isVisible())
                chooser->reject(); // the check below fails instead of the test hanging
        });
        auto *browse = login->Item<QPushButton>(button);
        ASSERT_TRUE(browse->isEnabled());
        browse->click();
        EXPECT_EQ(title, QStringLiteral("Select file:"));
        // Only the edit paired with the pressed button takes the chosen path, and the other two
        // keep their earlier text.
        for (size_t i = 0; i < 3; ++i) {
            const int otherEdit = pairs[i][1];
            EXPECT_EQ(Edit(otherEdit)->text(), otherEdit == edit ? chosen : before[int(i)])
                << otherEdit;
        }
        EXPECT_TRUE(isSaveEnabled());

        // A chooser closed without a choice leaves the edit as it is.
        ModalDriver::OnNextModalOf<QFileDialog>([](QFileDialog *chooser) { chooser->reject(); });
        browse->click();
        EXPECT_EQ(Edit(edit)->text(), chosen);
    }
}

TEST_F(SiteManagerTest, EditsTakeAtMostWhatTheStoreReadsBack)
{
    Open({}, -1);
    // A 600-character host is cut down to MaximumTextLength by the edit itself.
    Edit(CKestravoLogin::HostId)->setText(QString(600, QLatin1Char('h')));
    EXPECT_EQ(Edit(CKestravoLogin::HostId)->text().size(), CKestravoLogin::MaximumTextLength);
}

TEST_F(SiteManagerTest, SavingANewSiteAddsItAfterAskingItsName)
{
    Open({ MakeSite("a", "h1", "1") }, -1);
    Edit(CKestravoLogin::HostId)->setText("router1");
    Edit(CKestravoLogin::PortId)->setText("830");
    QCheckBox *prompt = Box(CKestravoLogin::PasswordPromptId);
    Edit(CKestravoLogin::PasswordId)->setText("secret");
    // The password is typed first and the prompt box ticked afterwards. The saved record then
    // stores "*" instead of the typed password.
    QTest::mouseClick(prompt, Qt::LeftButton, {}, QPoint(5, 5));
    QString shownName;
    MessageLog messages;
    // Inside the name prompt, a tolerant message answer is queued before Return. Any box shown
    // after the prompt is then answered and logged instead of blocking.
    ModalDriver::OnNextModal([&](QWidget *modal) {
        auto *edit = modal->findChild<QLineEdit *>();
        shownName = edit->text();
        edit->setText("core");
        AnswerMessages(&messages, QMessageBox::Ok, 1, false);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    login->OnSaveSite();

    EXPECT_EQ(shownName, QStringLiteral("router1:830"));
    ASSERT_EQ(main->Sites.size(), 2u);
    EXPECT_EQ(main->Sites[1]->Name, "core");
    EXPECT_EQ(main->Sites[1]->Password, "*");
    // The new site is appended after the existing one, so it is Entry(1), and both the selection
    // and SelectedSite move to it.
    EXPECT_EQ(login->SiteTree()->GetSelectedItem(), Entry(1));
    EXPECT_EQ(main->SelectedSite, 1);
    EXPECT_FALSE(isSaveEnabled());
    EXPECT_TRUE(messages.titles.isEmpty()); // no "Site Saved" for a new site
    const auto stored = StoredSites();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1]->Host, "router1");
    EXPECT_EQ(stored[1]->Password, "*");
    EXPECT_EQ(storedSelectedSite, 1);
}

TEST_F(SiteManagerTest, CancellingTheNamePromptResetsTheForm)
{
    Open({}, -1);
    Edit(CKestravoLogin::HostId)->setText("router1");
    Edit(CKestravoLogin::PortId)->setText("830");
    // Rejecting the name prompt adds nothing, clears the form and returns the selection to New
    // Site.
    ModalDriver::OnNextModal([](QWidget *modal) { static_cast<QDialog *>(modal)->reject(); });
    login->OnSaveSite();
    EXPECT_TRUE(main->Sites.empty());
    EXPECT_TRUE(Edit(CKestravoLogin::HostId)->text().isEmpty());
    EXPECT_EQ(login->SiteTree()->GetSelectedItem(), login->NewSiteItem());
}

TEST_F(SiteManagerTest, SavingASavedSiteTellsItOnlyWhenTheSaveSucceeded)
{
    Open({ MakeSite("a", "h1", "1") }, 0);
    Edit(CKestravoLogin::HostId)->setText("h9");
    MessageLog messages;
    AnswerMessages(&messages);
    login->OnSaveSite();
    EXPECT_EQ(messages.titles, QStringList({ "Site Saved" }));
    EXPECT_EQ(main->Sites[0]->Name, "a");
    // Saving a saved site keeps its name and writes the changed host to the store.
    EXPECT_EQ(StoredSites().at(0)->Host, "h9");

    // The settings folder cannot be made: the save fails, no "Site Saved".
    const QString folder = QString::fromStdString(folders.config) + QStringLiteral("/Kestravo");
    // Replacing the settings folder with a plain file makes the folder impossible to create, so
    // the next save fails.
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const SiteRecord *saved = main->Sites[0];
    Edit(CKestravoLogin::HostId)->setText("h10");
    MessageLog failure;
    // Up to two boxes are answered, so an unexpected second message cannot hang the test. Only the
    // failure message is expected.
    AnswerMessages(&failure, QMessageBox::Ok, 2);
    login->OnSaveSite();
    EXPECT_EQ(failure.titles, QStringList({ "Site Manager" }));
    EXPECT_EQ(failure.instructions, QStringList({ "The settings could not be saved." }));
    ASSERT_EQ(failure.contents.size(), 1);
    EXPECT_FALSE(failure.contents[0].isEmpty());
    // The informative text is the same text the main window reports as its last save error.
    EXPECT_EQ(failure.contents[0], main->lastSaveError());
    // Nothing in memory is lost: the same record, with the change.
    ASSERT_EQ(main->Sites.size(), 1u);
    EXPECT_EQ(main->Sites[0], saved);
    EXPECT_EQ(main->Sites[0]->Name, "a");
    EXPECT_EQ(main->Sites[0]->Host, "h10");
    EXPECT_FALSE(isSaveEnabled());
}

// Stands in for the context menu. TrackSiteMenu shows nothing and returns the preset command, and
// menus counts how often a menu would have opened.
class ScriptedMenuLogin : public CKestravoLogin
{
public:
    using CKestravoLogin::CKestravoLogin;
    int command = 0;
    int menus = 0;

protected:
    int TrackSiteMenu(QPoint) override
    {
        ++menus;
        return command;
    }
};

TEST_F(SiteManagerTest, DeleteRemovesTheSiteAndSelectsANeighbour)
{
    for (SiteRecord *site : main->Sites)
        delete site;
    main->Sites = { MakeSite("a", "h1", "1"), MakeSite("b", "h2", "2"), MakeSite("c", "h3", "3") };
    main->SelectedSite = 1;
    // ScriptedMenuLogin is built directly, so the site list and selection are set here instead of
    // through Open.
    auto menuLogin = std::make_unique<ScriptedMenuLogin>(nullptr, main.get());
    menuLogin->show();
    menuLogin->command = CKestravoLogin::CommandDelete;
    CTreeControl *tree = menuLogin->SiteTree();
    // Root, then two siblings: past New Site and "a", this is the middle site "b".
    const TreeItem middle = tree->GetNextSiblingItem(tree->GetNextSiblingItem(tree->GetRootItem()));
    MessageLog messages;
    AnswerMessages(&messages, QMessageBox::Yes);
    // The right-click lands at the centre of the item. The Yes answer confirms the delete.
    menuLogin->OnSiteContextMenu(tree->GetItemRect(middle, false).center(), false);

    EXPECT_EQ(messages.titles, QStringList({ "Confirm Delete" }));
    ASSERT_EQ(main->Sites.size(), 2u);
    EXPECT_EQ(main->Sites[0]->Name, "a");
    EXPECT_EQ(main->Sites[1]->Name, "c");
    const auto stored = StoredSites();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1]->Name, "c");
    // The selection after the delete is both kept in memory and stored.
    EXPECT_EQ(storedSelectedSite, main->SelectedSite);

    // No menu for "New Site" or for empty space.
    menuLogin->OnSiteContextMenu(tree->GetItemRect(tree->GetRootItem(), false).center(), false);
    // A point near the bottom of the viewport, below the remaining rows, hits no item.
    menuLogin->OnSiteContextMenu(QPoint(5, tree->viewport()->height() - 2), false);
    // Only the first right-click, on a site, asked for a menu.
    EXPECT_EQ(menuLogin->menus, 1);
}

TEST_F(SiteManagerTest, DeletingTheOnlySiteLeavesNewSiteSelected)
{
    for (SiteRecord *site : main->Sites)
        delete site;
    main->Sites = { MakeSite("a", "h1", "1") };
    main->SelectedSite = 0;
    auto menuLogin = std::make_unique<ScriptedMenuLogin>(nullptr, main.get());
    menuLogin->show();
    menuLogin->command = CKestravoLogin::CommandDelete;
    CTreeControl *tree = menuLogin->SiteTree();
    MessageLog messages;
    AnswerMessages(&messages, QMessageBox::Yes);
    menuLogin->OnSiteContextMenu(
        tree->GetItemRect(tree->GetNextSiblingItem(tree->GetRootItem()), false).center(), false);
    EXPECT_TRUE(main->Sites.empty());
    EXPECT_EQ(tree->GetSelectedItem(), menuLogin->NewSiteItem());
    // With no site left, New Site is selected and both memory and store hold -1.
    EXPECT_EQ(main->SelectedSite, -1);
    StoredSites();
    EXPECT_EQ(storedSelectedSite, -1);
}

TEST_F(SiteManagerTest, RenameTakesTheTextAsItIsAndEscapeChangesNothing)
{
    Open({ MakeSite("a", "h1", "1"), MakeSite("b", "h2", "2") }, 0);
    const TreeItem first = Entry(0);
    // With the last argument true, the edit is treated as cancelled. The name stays, and nothing
    // is written, so the store is still empty.
    login->OnSiteEndLabelEdit(first, QString(), true);
    EXPECT_EQ(main->Sites[0]->Name, "a");
    EXPECT_TRUE(StoredSites().empty()); // nothing saved yet

    // A name equal to another site's is accepted as typed, shown in the tree and saved.
    login->OnSiteEndLabelEdit(first, QStringLiteral("b"), false);
    EXPECT_EQ(login->SiteTree()->GetItemText(first), QStringLiteral("b"));
    EXPECT_EQ(main->Sites[0]->Name, "b");
    EXPECT_EQ(StoredSites().at(0)->Name, "b");

    // An empty name is taken as it is, and label editing is switched off afterwards.
    login->OnSiteEndLabelEdit(first, QString(), false);
    EXPECT_EQ(main->Sites[0]->Name, "");
    EXPECT_FALSE(login->SiteTree()->isEditLabels());
}

// Login against the fake target. Each attempt takes two seconds at least: the worker waits
// a second before Connect, which waits another before it looks at the channel.
class LoginTest : public SiteManagerTest
{
public:
    void SetUp() override
    {
        SiteManagerTest::SetUp();
        // The target answers Capabilities with a version, so each new session's capabilities view
        // gets a reply.
        gnmi::CapabilityResponse answer;
        answer.set_gnmi_version("0.10.0");
        target.SetCapabilities(answer);
    }
    void TearDown() override
    {
        // Up to 30 seconds for background connect workers to finish, so none outlives the window
        // and dialog torn down below.
        EXPECT_TRUE(ConnectAttempt::WaitForAbandoned(std::chrono::seconds(30)));
        SiteManagerTest::TearDown();
    }

    std::string Port() const { return std::to_string(target.Port()); }
    void Type(int id, const std::string &text) { Edit(id)->setText(QString::fromStdString(text)); }
    CKestravoResults *Results() const { return main->Results(); }
    ResultSession *OnlySession() const
    {
        // Null unless exactly one session is open, so a test that opened none or several fails its
        // null check.
        return Results()->SessionCount() == 1 ? Results()->SessionOfTab(0) : nullptr;
    }
    // Waits until the new session's capabilities view has asked the target.
    bool WaitForCapabilities() const
    {
        return QTest::qWaitFor([this] { return !target.Calls("Capabilities").empty(); }, 10000);
    }

    FakeTarget target;
};

TEST_F(LoginTest, NewSiteOpensASessionNamedAfterHostAndPort)
{
    Open({}, -1);
    Type(CKestravoLogin::HostId, "127.0.0.1");
    // The port is read like atoi, so the trailing x is ignored when connecting. The session name
    // keeps the text as typed, as the expected name below shows.
    Type(CKestravoLogin::PortId, Port() + "x"); // read as atoi would
    QString shownName;
    ModalDriver::OnNextModalOf<CKestravoConnect>([&](CKestravoConnect *connect) {
        shownName = connect->Item<QLabel>(CKestravoConnect::SiteTextId)->text();
    });
    // OnLogin runs the Connect dialog modally and returns once the attempt has ended.
    login->OnLogin();

    const QString name = QStringLiteral("127.0.0.1:%1x").arg(target.Port());
    EXPECT_EQ(shownName, name);
    ResultSession *session = OnlySession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(Results()->TabControl()->GetItemText(0).trimmed(), name);
    // Logging in from New Site names the session after host and port, without adding a saved site.
    EXPECT_EQ(session->Record()->Name, name.toStdString());
    EXPECT_FALSE(login->isVisible()); // success ends the Site Manager
    EXPECT_TRUE(main->Sites.empty()); // a login saves nothing
    EXPECT_TRUE(WaitForCapabilities());
}

TEST_F(LoginTest, ASavedSiteConnectsWithTheFormAsItIsUnderTheSavedName)
{
    Open({ MakeSite("core", "192.0.2.1", "1") }, 0);
    Type(CKestravoLogin::HostId, "127.0.0.1");
    Type(CKestravoLogin::PortId, Port());
    Type(CKestravoLogin::UsernameId, "admin");
    // The connection uses the edited form but the saved site's name.
    login->OnLogin();

    ResultSession *session = OnlySession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->Record()->Name, "core");
    EXPECT_EQ(session->Record()->Host, "127.0.0.1");
    EXPECT_EQ(Results()->TabControl()->GetItemText(0).trimmed(), QStringLiteral("core"));
    // The saved site is not touched, in memory or in the store.
    EXPECT_EQ(main->Sites[0]->Host, "192.0.2.1");
    EXPECT_EQ(main->Sites[0]->Port, "1");
    EXPECT_TRUE(StoredSites().empty());
    ASSERT_TRUE(WaitForCapabilities());
    // The typed user name travels to the target as call metadata.
    EXPECT_EQ(target.Calls("Capabilities")[0].Metadata("username"), "admin");
}

TEST_F(LoginTest, APromptedPasswordIsTheSessionsOwnAlsoWhenEmpty)
{
    // The empty password is a case of its own. It must still be used, and must not fall back to
    // the stored "*".
    for (const std::string entered : { "s3cret", "" }) {
        Open({ MakeSite("core", "127.0.0.1", Port(), "*") }, 0);
        const size_t before = target.Calls("Capabilities").size();
        bool prompted = false;
        ModalDriver::OnNextModal([&](QWidget *modal) {
            auto *edit = modal->findChild<QLineEdit *>();
            prompted = edit != nullptr;
            if (edit) {
                edit->setText(QString::fromStdString(entered));
                QTest::keyClick(edit, Qt::Key_Return);
            }
        });
        login->OnLogin();
        EXPECT_TRUE(prompted) << entered;
        ResultSession *session = OnlySession();
        ASSERT_NE(session, nullptr) << entered;
        EXPECT_EQ(session->Record()->Password, entered);
        EXPECT_EQ(main->Sites[0]->Password, "*");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return target.Calls("Capabilities").size() > before; }, 10000));
        const RecordedCall call = target.Calls("Capabilities").back();
        // With an empty password no password metadata is sent at all, and Metadata then gives an
        // empty string.
        EXPECT_EQ(call.HasMetadata("password"), !entered.empty()) << entered;
        EXPECT_EQ(call.Metadata("password"), entered);
        // Sessions are ended after each round, so OnlySession sees only the next round's session.
        Results()->EndAllSessions();
    }
}

TEST_F(LoginTest, CancellingThePasswordPromptMakesNoAttempt)
{
    Open({ MakeSite("core", "127.0.0.1", Port(), "*") }, 0);
    bool connectShown = false;
    ModalDriver::OnNextModal([&](QWidget *modal) {
        connectShown = qobject_cast<CKestravoConnect *>(modal) != nullptr;
        // Only the password prompt should appear. Rejecting it must stop before any Connect
        // dialog.
        static_cast<QDialog *>(modal)->reject();
    });
    login->OnLogin();
    EXPECT_FALSE(connectShown);
    EXPECT_EQ(Results()->SessionCount(), 0);
    EXPECT_TRUE(login->isVisible());
}

TEST_F(LoginTest, CancelWhileConnectingOpensNoSessionEvenWhenTheDeviceAnswersLater)
{
    enum class Way { CancelButton, Escape, WindowClose };
    struct Case
    {
        const char *name;
        int afterMs; // 1300: inside Connect, which then succeeds
        Way way;
    };
    for (const Case &c : { Case { "Cancel inside Connect", 1300, Way::CancelButton },
             Case { "Esc before Connect", 0, Way::Escape },
             Case { "closed from the window system inside Connect", 1300, Way::WindowClose } }) {
        Open({ MakeSite("core", "127.0.0.1", Port()) }, 0);
        ModalDriver::OnNextModalOf<CKestravoConnect>([&c](CKestravoConnect *connect) {
            QPointer<CKestravoConnect> dialog(connect);
            // The QPointer becomes null if the dialog has already closed when the timer fires, and
            // the action is then skipped.
            QTimer::singleShot(c.afterMs, [dialog, &c] {
                if (!dialog)
                    return;
                if (c.way == Way::Escape)
                    QTest::keyClick(dialog, Qt::Key_Escape);
                else if (c.way == Way::WindowClose)
                    dialog->close();
                else
                    dialog->Item<QPushButton>(CKestravoConnect::CancelButtonId)->click();
            });
        });
        MessageLog messages;
        // LogNextMessage passes over the Connect dialog and logs the cancellation box that
        // follows.
        LogNextMessage(&messages);
        login->OnLogin();
        EXPECT_EQ(messages.titles, QStringList({ "Connect Site" })) << c.name;
        EXPECT_EQ(messages.instructions, QStringList({ "Connection canceled by user" })) << c.name;
        EXPECT_EQ(messages.contents, QStringList({ "User canceled connection to selected site." }))
            << c.name;
        // The worker finishes by itself; whatever Connect said, no session opens.
        EXPECT_TRUE(ConnectAttempt::WaitForAbandoned(std::chrono::seconds(30))) << c.name;
        // Lets any queued result from the finished worker be delivered before sessions are
        // counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(Results()->SessionCount(), 0) << c.name;
        EXPECT_TRUE(login->isVisible()) << c.name;
        EXPECT_EQ(Edit(CKestravoLogin::HostId)->text(), QStringLiteral("127.0.0.1")) << c.name;
    }
}

TEST_F(LoginTest, AFailedConnectIsToldAndLeavesTheFormForAnotherTry)
{
    Open({}, -1);
    Type(CKestravoLogin::HostId, "127.0.0.1");
    Type(CKestravoLogin::PortId, Port());
    QTest::mouseClick(Box(CKestravoLogin::TlsBoxId), Qt::LeftButton, {}, QPoint(5, 5));
    // A path under the temporary root that is never created, so TLS setup fails on the CA file.
    const std::string missingCa = folders.root + "/missing-ca.pem";
    Type(CKestravoLogin::RootCaId, missingCa);
    MessageLog messages;
    LogNextMessage(&messages);
    login->OnLogin();
    EXPECT_EQ(messages.titles, QStringList({ "Connect Site" }));
    EXPECT_EQ(messages.instructions, QStringList({ "Connection to server failed" }));
    // The file that cannot be used is named, with the reason.
    EXPECT_EQ(messages.contents,
        QStringList({ QString::fromStdString(
            "The CA file " + missingCa + " cannot be used: No such file or directory.") }));
    EXPECT_EQ(Results()->SessionCount(), 0);
    EXPECT_TRUE(login->isVisible());
    // The failed attempt leaves the form unchanged, including the unusable path.
    EXPECT_EQ(Edit(CKestravoLogin::RootCaId)->text(), QString::fromStdString(missingCa));

    // The same form without the missing file starts from scratch and connects.
    QTest::mouseClick(Box(CKestravoLogin::TlsBoxId), Qt::LeftButton, {}, QPoint(5, 5));
    login->OnLogin();
    EXPECT_EQ(Results()->SessionCount(), 1);
}

TEST(PortNumberTest, ReadsLikeAtoiAndSaturates)
{
    // Leading spaces and a sign are read, and reading stops at the first non-digit. Text without
    // leading digits gives 0. A value out of range saturates to the int limits: 99999999999999
    // gives 2147483647.
    const std::vector<std::pair<std::string, int>> cases = {
        { "830", 830 },
        { "830x", 830 },
        { "x830", 0 },
        { "", 0 },
        { "  57400", 57400 },
        { "+12", 12 },
        { "-5", -5 },
        { "99999999999999", 2147483647 },
        { "-99999999999999", -2147483648 },
    };
    for (const auto &[text, port] : cases)
        EXPECT_EQ(CKestravoLogin::PortNumber(text), port) << text;
}

} // namespace
