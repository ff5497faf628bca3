/*
 * Site manager and login form. The tree lists "New Site" followed by the owner's saved
 * SiteRecords; each item carries its record pointer as item data, and selecting an item copies
 * that record into the edits. OnEditChange marks edits as changes to save and keeps Login enabled
 * only while host and port are filled. Save either prompts for a name and appends a new record to
 * the owner's list, or overwrites the selected record; either way it then stores the owner's
 * settings. Login builds a separate session record and client from the form, runs CKestravoConnect
 * modally and closes this dialog once the owner accepts the session tab. The tree's context menu
 * logs in to, deletes or renames saved sites.
 */
#include "ckestravologin.h"

#include "ckestravoconnect.h"
#include "ckestravopassword.h"
#include "ckestravosave.h"
#include "connectattempt.h"
#include "ctreecontrol.h"
#include "gnmiclient.h"
#include "menubuilder.h"
#include "menutemplate.h"
#include "resourcepaths.h"
#include "sitemanagerowner.h"
#include "siterecord.h"
#include "taskdialog.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <cctype>
#include <climits>

using kestravo::platform::DialogItem;
using kestravo::platform::MenuBuilder;
using kestravo::platform::MenuTemplate;
using kestravo::platform::TaskDialog;

CKestravoLogin::CKestravoLogin(QWidget *parent, SiteManagerOwner *siteOwner)
    : CKestravoModalDialog(TemplateId, Look::Own, parent,
        [](const DialogItem &item, QWidget *container) -> QWidget * {
            // Only the site tree item is built as a CTreeControl, which the constructor then
            // fetches through Item.
            return item.id == SiteTreeId ? new CTreeControl(container) : nullptr;
        })
    , owner(siteOwner)
{
    host = Item<QLineEdit>(HostId);
    port = Item<QLineEdit>(PortId);
    rootCa = Item<QLineEdit>(RootCaId);
    clientCert = Item<QLineEdit>(ClientCertId);
    clientKey = Item<QLineEdit>(ClientKeyId);
    userName = Item<QLineEdit>(UsernameId);
    password = Item<QLineEdit>(PasswordId);
    tlsBox = Item<QCheckBox>(TlsBoxId);
    saveButton = Item<QPushButton>(SaveId);
    loginButton = Item<QPushButton>(LoginId);
    browseRootCa = Item<QPushButton>(BrowseRootCaId);
    browseClientKey = Item<QPushButton>(BrowseClientKeyId);
    browseClientCert = Item<QPushButton>(BrowseClientCertId);
    passwordPrompt = Item<QCheckBox>(PasswordPromptId);
    tree = Item<CTreeControl>(SiteTreeId);

    // Every edit is capped at MaximumTextLength and reports its changes. Only host and port pass
    // true, so their changes also re-check whether Login can run.
    for (QLineEdit *edit : { host, port, rootCa, clientCert, clientKey, userName, password }) {
        edit->setMaxLength(MaximumTextLength);
        const bool hostOrPort = edit == host || edit == port;
        connect(
            edit, &QLineEdit::textChanged, this, [this, hostOrPort] { OnEditChange(hostOrPort); });
    }
    connect(tree, &CTreeControl::itemSelectionChanged, this, [this] { OnSiteSelChanged(); });
    connect(tree, &CTreeControl::labelEditEnded, this, &CKestravoLogin::OnSiteEndLabelEdit);
    connect(passwordPrompt, &QCheckBox::clicked, this, &CKestravoLogin::OnRequestPasswordCheck);
    connect(tlsBox, &QCheckBox::clicked, this, &CKestravoLogin::OnTlsCredentialsCheck);
    connect(saveButton, &QPushButton::clicked, this, &CKestravoLogin::OnSaveSite);
    connect(loginButton, &QPushButton::clicked, this, &CKestravoLogin::OnLogin);
    connect(browseRootCa, &QPushButton::clicked, this, &CKestravoLogin::OnBrowseRootCA);
    connect(browseClientCert, &QPushButton::clicked, this, &CKestravoLogin::OnBrowseClientCert);
    connect(browseClientKey, &QPushButton::clicked, this, &CKestravoLogin::OnBrowseClientKey);
    // Both the tree and its viewport are filtered, because the context-menu event may reach
    // either.
    tree->installEventFilter(this);
    tree->viewport()->installEventFilter(this);
    focusTimer.setSingleShot(true);
    // Single shot: it is started when "New Site" is selected and moves the focus to the host edit
    // after the selection handling is over.
    connect(&focusTimer, &QTimer::timeout, this, [this] { OnSiteManagerTimer(FocusTimerId); });
}

bool CKestravoLogin::OnInitDialog()
{
    CKestravoModalDialog::OnInitDialog();
    ReactivateEnabled = true;
    treeFont = QFont(QStringLiteral("Segoe UI"));
    treeFont.setPointSize(9);
    const QIcon loginImage(PngResourcePath(148));
    if (!loginImage.isNull())
        loginButton->setIcon(loginImage);

    QList<QIcon> images;
    for (const QPixmap &image : BitmapImages(188))
        images << QIcon(image);
    tree->SetImageList(images);
    tree->setFont(treeFont);

    // New Site is inserted first so it heads the list. It carries no item data, and RecordOf maps
    // it to null.
    newSiteItem = tree->InsertItem(u"New Site", NewSiteImage, NewSiteImage);
    // Without an owner there are no sites and -1 selects nothing, so the fallback below selects
    // New Site.
    const int selected = owner ? owner->SelectedSiteIndex() : -1;
    const std::vector<SiteRecord *> noSites;
    const std::vector<SiteRecord *> &sites = owner ? owner->SavedSites() : noSites;
    for (size_t i = 0; i < sites.size(); ++i) {
        const TreeItem item
            = tree->InsertItem(QString::fromStdString(sites[i]->Name), SiteImage, SiteImage);
        // The item stores only the record's pointer, so RecordOf can get from a tree item back to
        // its record.
        tree->SetItemData(item, reinterpret_cast<quintptr>(sites[i]));
        if (int(i) == selected)
            tree->SelectItem(item);
    }
    // A remembered index that names no site (the first start stores 0 with no sites) would
    // leave the form without an entry, so that Save and Login silently did nothing.
    if (!tree->GetSelectedItem())
        tree->SelectItem(newSiteItem);

    // Save starts disabled because nothing has been changed yet.
    saveButton->setEnabled(false);
    tree->setFocus();
    return true;
}

void CKestravoLogin::OnOK()
{
    // Enter presses the default button, Login; the dialog has no OK of its own.
    if (loginButton->isEnabled())
        OnLogin();
}

SiteRecord *CKestravoLogin::RecordOf(TreeItem item) const
{
    // Null for no item and for New Site, so callers treat both as having no saved record.
    if (!item || item == newSiteItem)
        return nullptr;
    return reinterpret_cast<SiteRecord *>(tree->GetItemData(item));
}

int CKestravoLogin::IndexOf(const SiteRecord *record) const
{
    // The record's position in the owner's list, or -1 when it is not there; this is the index
    // stored as the selected site.
    if (!owner || !record)
        return -1;
    const std::vector<SiteRecord *> &sites = owner->SavedSites();
    const auto found = std::find(sites.begin(), sites.end(), record);
    return found == sites.end() ? -1 : int(found - sites.begin());
}

void CKestravoLogin::OnSiteSelChanged()
{
    const TreeItem selected = tree->GetSelectedItem();
    if (selected == newSiteItem) {
        // -1 records that no saved site is selected.
        if (owner)
            owner->SelectedSiteIndex() = -1;
        host->clear();
        port->clear();
        userName->clear();
        password->clear();
        loginButton->setEnabled(false);
        passwordPrompt->setChecked(false);
        // setChecked does not emit clicked, so the handlers are called directly to clear and
        // disable the dependent edits.
        OnRequestPasswordCheck();
        tlsBox->setChecked(false);
        OnTlsCredentialsCheck();
        // After 100 ms the host edit gets the focus, ready for a new entry.
        focusTimer.start(100);
    } else if (SiteRecord *record = RecordOf(selected)) {
        host->setText(QString::fromStdString(record->Host));
        port->setText(QString::fromStdString(record->Port));
        userName->setText(QString::fromStdString(record->Username));
        password->setText(QString::fromStdString(record->Password));
        // A stored password equal to PasswordPromptMarker means "ask at login".
        // OnRequestPasswordCheck below then clears the edit, so the marker itself is never shown.
        passwordPrompt->setChecked(record->Password == PasswordPromptMarker);
        // TLS shows as on when any one of the three paths is set. When none is set, the edits are
        // cleared by OnTlsCredentialsCheck below.
        if (!record->TLS_CA.empty() || !record->TLS_Cert.empty() || !record->TLS_Key.empty()) {
            rootCa->setText(QString::fromStdString(record->TLS_CA));
            clientCert->setText(QString::fromStdString(record->TLS_Cert));
            clientKey->setText(QString::fromStdString(record->TLS_Key));
            tlsBox->setChecked(true);
        } else {
            tlsBox->setChecked(false);
        }
        const int index = IndexOf(record);
        if (index >= 0)
            owner->SelectedSiteIndex() = index;
        OnRequestPasswordCheck();
        OnTlsCredentialsCheck();
        OnHostPortChange();
        OnHostPortChange();
    }
    // Disabled last, after the handlers above have enabled it, so selecting a site by itself never
    // counts as a change.
    saveButton->setEnabled(false);
}

void CKestravoLogin::OnRequestPasswordCheck()
{
    if (passwordPrompt->isChecked()) {
        password->clear();
        password->setEnabled(false);
    } else {
        password->setEnabled(true);
    }
    // Any toggle counts as a change to save, including one made while loading a site;
    // OnSiteSelChanged undoes that at its end.
    saveButton->setEnabled(true);
}

void CKestravoLogin::OnTlsCredentialsCheck()
{
    const bool on = tlsBox->isChecked();
    if (!on) {
        // Turning TLS off drops the paths, so a later save stores none.
        rootCa->clear();
        clientCert->clear();
        clientKey->clear();
    }
    for (QWidget *control : std::initializer_list<QWidget *> {
             rootCa, clientCert, clientKey, browseRootCa, browseClientCert, browseClientKey })
        control->setEnabled(on);
    saveButton->setEnabled(true);
}

void CKestravoLogin::OnHostPortChange()
{
    // Login and Save share this one rule, so an incomplete address disables Save even after other
    // changes.
    const bool complete = !host->text().isEmpty() && !port->text().isEmpty();
    loginButton->setEnabled(complete);
    saveButton->setEnabled(complete);
}

void CKestravoLogin::OnEditChange(bool hostOrPort)
{
    // Every change of an edit, also one the dialog makes itself: with "New Site" selected it
    // needs host and port, otherwise it is a change to save.
    if (tree->GetSelectedItem() == newSiteItem)
        OnHostPortChange();
    else
        saveButton->setEnabled(true);
    if (hostOrPort)
        OnHostPortChange();
}

void CKestravoLogin::SetRecordFields(SiteRecord *record) const
{
    record->Host = host->text().toStdString();
    record->Port = port->text().toStdString();
    record->Username = userName->text().toStdString();
    // The marker is stored instead of a password when the prompt box is checked; this is how
    // OnSiteSelChanged later ticks the box again.
    record->Password = passwordPrompt->isChecked() ? std::string(PasswordPromptMarker)
                                                   : password->text().toStdString();
    record->TLS_CA = rootCa->text().toStdString();
    record->TLS_Cert = clientCert->text().toStdString();
    record->TLS_Key = clientKey->text().toStdString();
}

bool CKestravoLogin::SaveSites()
{
    if (!owner)
        return false;
    if (owner->SaveSettings())
        return true;
    // The records keep the change; only the stored settings are behind.
    const NestedWindow nested(this);
    TaskDialog::Error(this, windowTitle(), QStringLiteral("The settings could not be saved."),
        owner->lastSaveError());
    return false;
}

void CKestravoLogin::OnSaveSite()
{
    const NestedWindow nested(this);
    const TreeItem selected = tree->GetSelectedItem();
    if (selected == newSiteItem) {
        CKestravoSave prompt(this);
        // The proposed name is host:port. The prompt hands back the name the operator keeps in the
        // same field.
        prompt.PromptText = host->text() + QLatin1Char(':') + port->text();
        if (prompt.DoModal() != IdOk) {
            // New Site is deselected and selected again so that the selection handler can reset
            // the form to a blank new site.
            tree->SelectItem(TreeItem());
            tree->SelectItem(newSiteItem);
            saveButton->setEnabled(false);
            return;
        }
        auto record = std::make_unique<SiteRecord>();
        record->Name = prompt.PromptText.toStdString();
        SetRecordFields(record.get());
        // Without an owner, the new record is freed with the unique_ptr. With one, ownership
        // passes to the owner's list and the tree stores its pointer.
        if (owner) {
            SiteRecord *added = record.release();
            owner->SavedSites().push_back(added);
            const TreeItem item
                = tree->InsertItem(QString::fromStdString(added->Name), SiteImage, SiteImage);
            tree->SetItemData(item, reinterpret_cast<quintptr>(added));
            tree->SelectItem(item);
            SaveSites();
        }
    } else if (SiteRecord *record = RecordOf(selected)) {
        SetRecordFields(record);
        if (SaveSites()) {
            TaskDialog::Show(this, QStringLiteral("Site Saved"),
                QStringLiteral("The selected site settings has been saved."), QString(),
                TaskDialog::Icon::Information);
        }
    }
    saveButton->setEnabled(false);
}

// Reads a port the way atoi does, but with clamping. Leading blanks and one sign are skipped,
// digits are read up to the first non-digit, and a value beyond the int range is clamped. For
// example, " 830x" gives 830, "-99999999999" gives INT_MIN, and "" or "abc" gives 0.
int CKestravoLogin::PortNumber(const std::string &text)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Checking after each digit keeps value far inside long long, since it never exceeds ten
        // times INT_MAX plus nine before the loop stops.
        if (value > INT_MAX) {
            value = negative ? -(long long)INT_MIN : INT_MAX;
            break;
        }
    }
    return int(negative ? -value : value);
}

void CKestravoLogin::OnLogin()
{
    const NestedWindow nested(this);
    const TreeItem selected = tree->GetSelectedItem();
    if (!selected)
        return;
    // A fresh record rather than the saved one, so the session's password and client never touch
    // the stored site.
    auto session = std::make_unique<SiteRecord>();
    SetRecordFields(session.get());
    // The edit's own text replaces any marker SetRecordFields put in. With the prompt box checked
    // the edit is empty, and the prompt below supplies the password.
    session->Password = password->text().toStdString();
    // A saved site gives the session its name; New Site is named host:port.
    if (const SiteRecord *saved = RecordOf(selected))
        session->Name = saved->Name;
    else
        session->Name = session->Host + ":" + session->Port;
    if (passwordPrompt->isChecked()) {
        CKestravoPassword prompt(this);
        if (prompt.DoModal() != IdOk)
            return;
        session->Password = prompt.PromptText.toStdString();
    }
    // The port goes through PortNumber, so a malformed port becomes 0 or a clamped value rather
    // than failing here. The timeout comes from the owner, or is 20 without one.
    session->Client = new kestravo::gNMIClient(session->Host, PortNumber(session->Port),
        owner ? owner->ConnectTimeoutSeconds() : 20, session->Username, session->Password,
        session->TLS_CA, session->TLS_Cert, session->TLS_Key);

    // The attempt takes over the session and is shared with the connect dialog and its worker.
    auto attempt = std::make_shared<ConnectAttempt>(std::move(session));
    int result = CKestravoConnect::NotConnected;
    {
        // Scoped so that the connect dialog is destroyed, and its worker joined or abandoned,
        // before the outcome is read.
        CKestravoConnect connectDialog(this);
        connectDialog.Attempt = attempt;
        result = connectDialog.DoModal();
    }
    // Only a connection the owner accepts as a tab closes the login. A refused tab falls through
    // to the failure message, which gives the attempt's reason.
    if (result == CKestravoConnect::Connected && owner && owner->AddSessionTab(*attempt)) {
        EndDialog(0);
        return;
    }
    if (result == CKestravoConnect::Cancelled) {
        TaskDialog::Error(this, QStringLiteral("Connect Site"),
            QStringLiteral("Connection canceled by user"),
            QStringLiteral("User canceled connection to selected site."));
    } else {
        // A TLS file that cannot be used is named, so the operator knows what to mend.
        const std::string reason = attempt->FailureText();
        TaskDialog::Error(this, QStringLiteral("Connect Site"),
            QStringLiteral("Connection to server failed"),
            reason.empty() ? QStringLiteral("Something went wrong while trying to connect.")
                           : QString::fromStdString(reason));
    }
}

bool CKestravoLogin::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == tree || watched == tree->viewport()) && event->type() == QEvent::ContextMenu) {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        // Both mouse and keyboard requests are mapped from the event's global position; a keyboard
        // request then skips the hit test.
        const QPoint point = tree->viewport()->mapFromGlobal(menuEvent->globalPos());
        OnSiteContextMenu(point, menuEvent->reason() == QContextMenuEvent::Keyboard);
        return true;
    }
    return CKestravoModalDialog::eventFilter(watched, event);
}

int CKestravoLogin::TrackSiteMenu(QPoint screenPoint)
{
    const std::optional<MenuTemplate> menuTemplate = MenuTemplate::Load(ContextMenuId);
    // Returns 0 when the menu resource is missing or empty, just as when the menu is dismissed
    // without a choice.
    if (!menuTemplate || menuTemplate->items.empty())
        return 0;
    QMenu menu(this);
    // Only the sub-items of the first top-level entry are shown, as the popup.
    MenuBuilder::Build(menuTemplate->items.front().items, &menu);
    const QAction *chosen = menu.exec(screenPoint);
    return chosen ? chosen->data().toInt() : 0;
}

void CKestravoLogin::OnSiteContextMenu(QPoint viewportPoint, bool fromKeyboard)
{
    const NestedWindow nested(this);
    // A keyboard request has no point to hit, so it opens no menu at all.
    const TreeItem hit = fromKeyboard ? TreeItem() : tree->HitTest(viewportPoint);
    if (!hit || hit == newSiteItem)
        return;
    tree->SelectItem(hit);
    switch (TrackSiteMenu(tree->viewport()->mapToGlobal(viewportPoint))) {
    case CommandLogin:
        OnLogin();
        break;
    case CommandDelete: {
        const QMessageBox::StandardButton answer = TaskDialog::Show(this,
            QStringLiteral("Confirm Delete"), QStringLiteral("Delete the selected site?"),
            QStringLiteral("This action will permanently delete selected site."),
            TaskDialog::Icon::Question, QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes || !owner)
            break;
        // The record is looked up before its item is deleted, and it is freed only after it has
        // left both the owner's list and the tree.
        SiteRecord *record = RecordOf(hit);
        const int index = IndexOf(record);
        if (index >= 0)
            owner->SavedSites().erase(owner->SavedSites().begin() + index);
        tree->DeleteItem(hit);
        delete record;
        SaveSites();
        break;
    }
    case CommandRename:
        // Label editing is on only for this rename; OnSiteEndLabelEdit switches it off again.
        tree->SetEditLabels(true);
        tree->EditLabel(hit);
        break;
    default:
        break;
    }
}

void CKestravoLogin::OnSiteEndLabelEdit(TreeItem item, const QString &text, bool cancelled)
{
    tree->SetEditLabels(false);
    if (cancelled)
        return;
    tree->SetItemText(item, text);
    SiteRecord *record = RecordOf(item);
    // Only a record still in the owner's list is renamed and saved. New Site gives a null record
    // and index -1, so its label changes only in the tree.
    if (IndexOf(record) < 0)
        return;
    record->Name = text.toStdString();
    SaveSites();
}

void CKestravoLogin::BrowseForFile(QLineEdit *target)
{
    const NestedWindow nested(this);
    const QString path = BrowseForPath();
    if (!path.isEmpty())
        target->setText(path);
}

QString CKestravoLogin::BrowseForPath()
{
    // A cancelled file dialog gives an empty string, which BrowseForFile ignores, leaving the
    // target edit unchanged.
    return QFileDialog::getOpenFileName(this, QStringLiteral("Select file:"));
}

void CKestravoLogin::OnBrowseRootCA()
{
    BrowseForFile(rootCa);
}

void CKestravoLogin::OnBrowseClientCert()
{
    BrowseForFile(clientCert);
}

void CKestravoLogin::OnBrowseClientKey()
{
    BrowseForFile(clientKey);
}

void CKestravoLogin::OnSiteManagerTimer(int timerId)
{
    // Only the focus timer's id is handled; any other id is ignored.
    if (timerId == FocusTimerId) {
        focusTimer.stop();
        host->setFocus();
    }
}
