#pragma once

#include "ckestravomodaldialog.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class CKestravoWait;
class CTreeControl;
class QCheckBox;
class QPlainTextEdit;
class SessionLookup;

namespace kestravo {
class gNMIClient;
}

// What the request dialogs (Get Request, Set Request, Set Value, Subscribe Request) share:
// one request at a time runs its blocking client calls on a worker thread while the modal
// Wait dialog shows; Cancel there abandons it; the dialog then shows the outcome, or
// "Canceled by user." in its error box, and stays open for another try.
//
// A dialog derives from this class and supplies three hooks; its action button calls
// RunRequest():
//
//     class CKestravoGet : public CKestravoRequestDialog
//     {
//         // UI thread, before the worker starts: copy the inputs from the controls into
//         // plain members and clear the outcome.
//         void ReadRequest() override { type = ...; path = ...; Results.clear(); }
//         // Worker thread: the calls, on the copied inputs only (no window is touched).
//         // Check RequestCancelled before each call and store nothing once it is set.
//         void RequestThreadProc() override
//         {
//             if (RequestCancelled) return;
//             std::vector<std::string> answer = Client->Get(type, path, raw);
//             if (!RequestCancelled) Results = std::move(answer);
//         }
//         // UI thread, after the worker has stored its outcome and closed the Wait dialog:
//         // show it. True ends the dialog (EndDialog(0)); false keeps it open.
//         bool ApplyOutcome() override
//         {
//             if (Results.empty()) { ShowLastError(); return false; }
//             ...render...; return true;
//         }
//         void OnGetButton() { RunRequest(); }
//     };
//
// CancelRequest() is what Cancel in the Wait dialog does to the request's call: by default
// gNMIClient::CancelActiveCall, which reaches the client's Capabilities, Get or Set call and
// never a subscription stream. A Subscribe dialog overrides it to stop the stream it is
// starting, and its RequestThreadProc waits (checking RequestCancelled) for the stream's
// first response or failure instead of making the call itself. CancelRequest may be called
// again while a cancelled worker is still finishing, so that a cancel that came before the
// call was registered is not lost.
//
// The pattern guarantees: a request starts only after the worker of an earlier, cancelled
// one has returned; the worker's close reaches the Wait dialog even when the call returns
// before that dialog shows; the outcome is read only after the Wait dialog has ended by that
// close; ReactivateEnabled is false while the Wait dialog shows; and the dialog never ends
// (close box, Esc, EndDialog) while its worker still runs, so the worker can write the
// dialog's members. An end asked for while the Wait dialog shows cancels the request first.
//
// The redirect check box (control 1017, where the template has it) runs OnRedirectCheck:
// checking it asks for a file with the Select File dialog and keeps the path in OutputPath;
// the box is checked exactly when OutputPath is not empty.
class CKestravoRequestDialog : public CKestravoModalDialog
{
    Q_OBJECT
public:
    static constexpr int RedirectCheckId = 1017;

    CKestravoRequestDialog(int templateId, int errorBoxId, kestravo::gNMIClient *client,
        QString siteName, QWidget *parent = nullptr);
    CKestravoRequestDialog(const kestravo::platform::DialogTemplate &dialogTemplate, int errorBoxId,
        kestravo::gNMIClient *client, QString siteName, QWidget *parent = nullptr);
    // Waits for a worker that is still running (it may write the dialog's members).
    ~CKestravoRequestDialog() override;

    static QString CanceledText() { return QStringLiteral("Canceled by user."); }

    QString SiteName;
    kestravo::gNMIClient *Client = nullptr;
    // Where a redirected request writes its answer; empty: into the session's tree.
    QString OutputPath;
    // The Wait dialog of the request in progress; null when none waits. UI thread only: the
    // worker ends it through its Closer.
    CKestravoWait *WaitDialog = nullptr;
    std::atomic<bool> RequestCancelled = false;

    QPlainTextEdit *ErrorBox() const;
    QCheckBox *RedirectCheck() const;
    QString ErrorText() const;
    // Replaces the whole text of the error box.
    void SetErrorText(const QString &text);

    bool isWorkerRunning() const;

    // The sessions whose selected tree shows the answer, or the status of a redirected one.
    // Without them the answer is drawn nowhere; a redirected one still reaches its file.
    void SetSessions(SessionLookup *lookup) { sessions = lookup; }

    void OnRedirectCheck();

protected:
    bool OnInitDialog() override;
    void done(int result) override;

    // The button handler's steps: wait for an earlier worker, read the inputs, show the Wait
    // dialog while the worker runs, then the outcome or the cancel.
    void RunRequest();

    virtual void ReadRequest() = 0;
    virtual void RequestThreadProc() = 0;
    virtual bool ApplyOutcome() = 0;
    virtual void CancelRequest();

    // The client's last failure text in the error box; an empty one only when asked to.
    void ShowLastError(bool evenWhenEmpty = false);

    // Returns once the worker of an earlier request has returned, cancelling its call
    // again meanwhile when it was cancelled.
    void WaitForWorker();

    // Looked up when the answer arrives: null without a selected session tree.
    CTreeControl *SelectedResultTree() const;

private:
    void Setup();

    SessionLookup *sessions = nullptr;

    int errorBoxId;
    std::thread Worker;
    mutable std::mutex workerLock;
    std::condition_variable workerEnded;
    bool workerReturned = true;
    // An end asked for while the Wait dialog showed; applied once the request is over.
    std::optional<int> pendingEnd;
};
