#pragma once

#include "ckestravomodaldialog.h"
#include "treeitem.h"

#include <QFont>
#include <QTimer>

#include <string>

class CTreeControl;
class QCheckBox;
class QLineEdit;
class QPushButton;
class SiteManagerOwner;
struct SiteRecord;

// The Site Manager (dialog 108): the saved sites on the left, the selected entry's form on
// the right; Save stores the form into the selected saved site (or, for "New Site", as a new
// site after asking its name), Login connects a new session from the form. The saved sites
// are the owner's saved sites, written with its SaveSettings after every change.
class CKestravoLogin : public CKestravoModalDialog
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 108;
    static constexpr int ContextMenuId = 154;
    static constexpr int HostId = 1012;
    static constexpr int SaveId = 1013;
    static constexpr int PortId = 1014;
    static constexpr int UsernameId = 1015;
    static constexpr int PasswordId = 1016;
    static constexpr int TlsBoxId = 1017;
    static constexpr int RootCaId = 1018;
    static constexpr int BrowseRootCaId = 1019;
    static constexpr int ClientCertId = 1020;
    static constexpr int BrowseClientCertId = 1021;
    static constexpr int ClientKeyId = 1022;
    static constexpr int BrowseClientKeyId = 1023;
    static constexpr int LoginId = 1027;
    static constexpr int SiteTreeId = 1003;
    static constexpr int PasswordPromptId = 1043;
    static constexpr int CommandLogin = 32782;
    static constexpr int CommandDelete = 32783;
    static constexpr int CommandRename = 32784;
    static constexpr int FocusTimerId = 100;
    static constexpr int NewSiteImage = 0;
    static constexpr int SiteImage = 1;
    // The settings store reads longer texts as empty, so no edit takes more.
    static constexpr int MaximumTextLength = 519;

    // The saved sites and settings are those of owner (the main window in the program).
    CKestravoLogin(QWidget *parent, SiteManagerOwner *owner);

    // Handlers.
    void OnSiteSelChanged();
    void OnSiteEndLabelEdit(TreeItem item, const QString &text, bool cancelled);
    void OnHostPortChange();
    void OnRequestPasswordCheck();
    void OnTlsCredentialsCheck();
    void OnSaveSite();
    void OnLogin();
    void OnBrowseRootCA();
    void OnBrowseClientCert();
    void OnBrowseClientKey();
    // A context menu asked for at a point of the tree's viewport; keyboard: no usable point.
    void OnSiteContextMenu(QPoint viewportPoint, bool fromKeyboard);
    void OnSiteManagerTimer(int timerId);

    // The port number as the C function atoi reads the text (blanks, sign, digits up to the
    // first other character), saturating instead of overflowing.
    static int PortNumber(const std::string &text);

    CTreeControl *SiteTree() const { return tree; }
    TreeItem NewSiteItem() const { return newSiteItem; }
    // The record of a tree entry (null for "New Site" or no entry).
    SiteRecord *RecordOf(TreeItem item) const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Runs the context menu at a screen point; returns the command chosen (0 for none).
    virtual int TrackSiteMenu(QPoint screenPoint);
    // The file chooser titled "Select file:"; empty when nothing was chosen.
    virtual QString BrowseForPath();

private:
    void OnEditChange(bool hostOrPort);
    void BrowseForFile(QLineEdit *target);
    bool SaveSites();
    int IndexOf(const SiteRecord *record) const;
    void SetRecordFields(SiteRecord *record) const;

    QFont treeFont;
    SiteManagerOwner *owner = nullptr;
    QLineEdit *host = nullptr;
    QLineEdit *port = nullptr;
    QLineEdit *rootCa = nullptr;
    QLineEdit *clientCert = nullptr;
    QLineEdit *clientKey = nullptr;
    QLineEdit *userName = nullptr;
    QLineEdit *password = nullptr;
    QCheckBox *tlsBox = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *loginButton = nullptr;
    QPushButton *browseRootCa = nullptr;
    QPushButton *browseClientKey = nullptr;
    QPushButton *browseClientCert = nullptr;
    QCheckBox *passwordPrompt = nullptr;
    CTreeControl *tree = nullptr;
    TreeItem newSiteItem;
    QTimer focusTimer;
};
