#pragma once

#include "sitemanagerowner.h"

#include <QColor>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <cstdint>
#include <memory>
#include <vector>

class CKestravoOperations;
class CKestravoResults;
class CSplitterControl;
class QAction;
class QLabel;
struct SiteRecord;

namespace kestravo::platform {
class WindowBeacon;
}

// The program's main window, built from template 102 and menu 130: the operations
// pane, the splitter bar and the results pane side by side above the status bar. It
// owns the settings and the saved sites, opens the Site Manager at start-up, can hide
// itself in the notification area instead of minimising, and saves everything when it
// closes.
class CKestravoDlg : public QMainWindow, public SiteManagerOwner
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 102;
    static constexpr int MenuId = 130;
    static constexpr int SplitterId = 1000;
    static constexpr int StatusIndicatorId = 1026;
    static constexpr int IdExit = 32771;
    static constexpr int IdSiteManager = 32785;
    static constexpr int IdPreferences = 32786;
    static constexpr int IdAbout = 32790;
    static constexpr int IdHelp = 32792;
    static constexpr int MinimumWidth = 975;
    static constexpr int MinimumHeight = 625;
    // The operations pane may be narrowed by this much less one pixel.
    static constexpr int SplitterLeftMargin = 5;
    static constexpr int TrayTipLength = 127;
    static const QColor SplitterColor;
    static constexpr const char *HelpTopic = "Welcome.htm";

    explicit CKestravoDlg(QWidget *parent = nullptr);
    ~CKestravoDlg() override;

    // Shows the window and runs until it closes (after its settings are saved).
    int DoModal();

    // The settings, in their stored order, with their defaults.
    std::int32_t SelectedSite = 0;
    std::int32_t ConnectTimeout = 20;
    std::int32_t StartReboot = 0;
    std::int32_t MinimizeTray = 0;
    std::int32_t SitesSession = 1;
    std::int32_t SitesStartup = 1;
    // The saved sites; the window owns the records.
    std::vector<SiteRecord *> Sites;

    virtual void LoadSettings();
    // False when nothing could be written (`lastSaveError` says why); the stored
    // settings then stay as they were.
    bool SaveSettings() override;
    QString lastSaveError() const override { return saveError; }

    // What the Site Manager edits.
    std::vector<SiteRecord *> &SavedSites() override { return Sites; }
    std::int32_t &SelectedSiteIndex() override { return SelectedSite; }
    std::int32_t ConnectTimeoutSeconds() const override { return ConnectTimeout; }
    bool AddSessionTab(ConnectAttempt &attempt) override;

    CKestravoOperations *Operations() const { return operationsPane; }
    CKestravoResults *Results() const { return resultsPane; }
    CSplitterControl *Splitter() const { return splitter; }
    QWidget *Client() const { return client; }
    QAction *CommandAction(int id) const { return commands.value(id); }
    QSystemTrayIcon *TrayIcon() const { return trayIcon.get(); }
    bool isInNotificationArea() const { return trayIcon != nullptr; }

    // Icon group 128.
    static QIcon ProgramIcon();

    // Menu commands.
    void OnExit();
    void OnSiteManager();
    void OnPreferences();
    void OnAbout();
    void OnHelp();
    // Timer 0: opens the Site Manager once.
    void OnStartupTimer();
    void OnTrayNotify(QSystemTrayIcon::ActivationReason reason);
    // Lays out the client area of the new size.
    void OnSize(int cx, int cy);

signals:
    // The window has closed (its settings saved); DoModal returns.
    void closed();

protected:
    virtual bool OnInitDialog();
    // Whether the desktop has a notification area to hide the window in.
    virtual bool HasNotificationArea() const;
    // Opens the modal dialogs of the menu commands.
    virtual void RunSiteManager();
    virtual void RunPreferences();
    virtual void RunAbout();

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildWindow();
    void MinimizeToNotificationArea();

    QWidget *client = nullptr;
    CSplitterControl *splitter = nullptr;
    QLabel *statusPane = nullptr;
    CKestravoOperations *operationsPane = nullptr;
    CKestravoResults *resultsPane = nullptr;
    QHash<int, QAction *> commands;
    std::unique_ptr<QSystemTrayIcon> trayIcon;
    kestravo::platform::WindowBeacon *beacon = nullptr;
    QString saveError;
    bool initialised = false;
    bool trayPending = false;
    // The window's place (client area, on the screen) when it went to the notification area:
    // a window manager places a window that is shown again as a new one.
    QRect trayPlace;
};
