#pragma once

#include "ctabcontrol.h"
#include "memoryreclaimer.h"
#include "sessionlookup.h"

#include <QFont>
#include <QList>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>

class CTreeControl;
class QMenu;
class ResultSession;
struct SiteRecord;

namespace kestravo {
class gNMIClient;
}

// The results pane on the right of the main window (child dialog 103): one tab per open
// session, newest first, and always last the tab "New Site", which opens the Site Manager.
// Each session tab owns its session (record, client, result tree and stream thread); only the
// tree of the selected tab is shown.
class CKestravoResults : public QWidget, public SessionLookup
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 103;
    static constexpr int TabControlId = 1001;
    static constexpr int SessionImage = 1;
    static constexpr int NewSiteImage = 0;
    static constexpr int CloseBoxImage = 2;
    static constexpr int HotCloseBoxImage = 3;
    static constexpr int StartTimerId = 0;
    static constexpr int PendingTimerId = 100;
    static constexpr int PendingGuardMs = 100;
    static constexpr int ResultMenuId = 139;
    static constexpr int CommandSetValue = 32775;
    static constexpr int CommandCopyPath = 32776;
    static constexpr int CommandCopyValue = 32777;

    explicit CKestravoResults(QWidget *parent = nullptr);
    // Ends every session still open, so that no stream thread outlives its client.
    ~CKestravoResults() override;

    // Adds a tab for a session that has just connected and takes ownership of the record
    // and its client. Returns the new session's id.
    quint64 AddSessionTab(SiteRecord *record);

    // The tree of the selected session tab; null when no session tab is shown.
    CTreeControl *ActiveResultTree = nullptr;
    int PendingTabIndex = -1;
    int PreviousTabIndex = -1;

    // The selected tab's session: false when no tab is selected; true with null for the
    // "New Site" tab.
    bool SelectedSession(ResultSession **session) const;
    ResultSession *SessionById(quint64 id) const override;
    CTreeControl *SelectedResultTree() const override { return ActiveResultTree; }
    ResponseQueue *Responses() override;
    ResultSession *SessionOfTab(int index) const;
    int SessionCount() const { return int(sessions.size()); }
    CTabControl *TabControl() const { return tabs; }

    // Ends every session (as closing each tab would, without opening anything).
    void EndAllSessions();
    // Waits until what the ended sessions held has been freed and handed back to the system
    // (that happens on a thread of its own, after the session's end).
    void WaitForFreedMemory() { reclaimer.WaitUntilIdle(); }

    // Handlers.
    void OnTabSelChange();
    void OnTabCloseClick();
    void OnResultsTimer(int timerId);
    void OnDrawItem(const CTabControl::DrawItem &item);
    // The context menu of a result tree: Set Value for a leaf under "config", copy the
    // item's path or value. Acts only on the selected session's tree and never on a
    // capabilities view.
    void OnResultContextMenu(QWidget *window, QPoint screenPoint);

protected:
    // Opens the Site Manager (without a parent window, as a modal dialog).
    virtual void OpenSiteManager();
    // The main window's SitesSession setting.
    virtual bool isSitesSession() const;
    // Shows the result menu at a screen point; returns the chosen command, 0 for none.
    virtual int TrackResultMenu(QMenu *menu, QPoint screenPoint);
    // Runs the Set Value dialog (dialog 107) for the path, modally and without a parent.
    virtual void RunSetValueDialog(
        const QString &siteName, const QString &path, kestravo::gNMIClient *client);

    bool eventFilter(QObject *watched, QEvent *event) override;

    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool OnInitDialog();
    void OnSize(int cx, int cy);
    QRect TreeArea() const;
    void EndSession(int tabIndex);
    // Ends a session taken out of sessions: its stream is stopped, then its tree's items and
    // index go to the reclaimer to be freed, so that only the emptied widgets are destroyed
    // here (a tree of millions of items takes most of a second to free).
    void EndSession(std::unique_ptr<ResultSession> session);
    void RedrawNow();

    QFont font;
    QList<QPixmap> images;
    CTabControl *tabs = nullptr;
    QTimer startTimer;
    QTimer pendingTimer;
    // Before the sessions, so that it outlives them: its destructor frees what it still holds.
    MemoryReclaimer reclaimer;
    std::map<quint64, std::unique_ptr<ResultSession>> sessions;
    quint64 lastSessionId = 0;
    bool siteManagerOpen = false;
    bool siteManagerOpenedByClose = false;
};
