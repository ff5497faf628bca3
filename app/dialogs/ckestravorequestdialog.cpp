/*
 * Runs one request at a time on a worker thread while the Wait dialog runs modally. RunRequest
 * waits out any earlier worker, lets the subclass copy its inputs, marks workerReturned false
 * under workerLock and starts the worker. The worker sets workerReturned true under the same lock,
 * notifies workerEnded and closes the Wait dialog unless it was cancelled. WaitForWorker, used
 * before each request, in done and in the destructor, loops on that flag and repeats the cancel
 * while waiting. An end asked for during the wait is parked in pendingEnd and applied when
 * RunRequest finishes.
 */
#include "ckestravorequestdialog.h"

#include "ckestravofile.h"
#include "ckestravowait.h"
#include "gnmiclient.h"
#include "sessionlookup.h"

#include <QCheckBox>
#include <QPlainTextEdit>

#include <chrono>

CKestravoRequestDialog::CKestravoRequestDialog(
    int templateId, int errorBox, kestravo::gNMIClient *client, QString siteName, QWidget *parent)
    : CKestravoModalDialog(templateId, Look::Request, parent)
    , SiteName(std::move(siteName))
    , Client(client)
    , errorBoxId(errorBox)
{
    Setup();
}

CKestravoRequestDialog::CKestravoRequestDialog(const kestravo::platform::DialogTemplate &t,
    int errorBox, kestravo::gNMIClient *client, QString siteName, QWidget *parent)
    : CKestravoModalDialog(t, Look::Request, parent)
    , SiteName(std::move(siteName))
    , Client(client)
    , errorBoxId(errorBox)
{
    Setup();
}

void CKestravoRequestDialog::Setup()
{
    // The handler is wired only when this template has the redirect box.
    if (QCheckBox *redirect = RedirectCheck())
        connect(redirect, &QCheckBox::clicked, this, &CKestravoRequestDialog::OnRedirectCheck);
}

CKestravoRequestDialog::~CKestravoRequestDialog()
{
    WaitForWorker();
}

QPlainTextEdit *CKestravoRequestDialog::ErrorBox() const
{
    return Item<QPlainTextEdit>(errorBoxId);
}

QCheckBox *CKestravoRequestDialog::RedirectCheck() const
{
    return Item<QCheckBox>(RedirectCheckId);
}

QString CKestravoRequestDialog::ErrorText() const
{
    const QPlainTextEdit *box = ErrorBox();
    return box ? box->toPlainText() : QString();
}

void CKestravoRequestDialog::SetErrorText(const QString &text)
{
    if (QPlainTextEdit *box = ErrorBox())
        box->setPlainText(text);
}

bool CKestravoRequestDialog::isWorkerRunning() const
{
    // Read under workerLock because the worker thread writes workerReturned.
    std::lock_guard guard(workerLock);
    return !workerReturned;
}

bool CKestravoRequestDialog::OnInitDialog()
{
    CKestravoModalDialog::OnInitDialog();
    SetErrorBox(ErrorBox());
    return true;
}

void CKestravoRequestDialog::OnRedirectCheck()
{
    QCheckBox *box = RedirectCheck();
    if (!box)
        return;
    NestedWindow nested(this);
    if (box->isChecked()) {
        CKestravoFile file(this);
        if (file.DoModal() == IdOk)
            OutputPath = file.FilePath;
        // A cancelled Select File dialog leaves OutputPath empty, so the box reverts to unchecked.
        if (OutputPath.isEmpty())
            box->setChecked(false);
    } else {
        OutputPath.clear();
    }
}

void CKestravoRequestDialog::CancelRequest()
{
    if (Client)
        Client->CancelActiveCall();
}

void CKestravoRequestDialog::ShowLastError(bool evenWhenEmpty)
{
    // Without a client the text is empty, so the box is then only cleared when evenWhenEmpty asks
    // for it.
    const std::string failure = Client ? Client->LastErrorText() : std::string();
    if (evenWhenEmpty || !failure.empty())
        SetErrorText(QString::fromStdString(failure));
}

void CKestravoRequestDialog::WaitForWorker()
{
    // No thread was started, or it has already been joined: nothing to wait for.
    if (!Worker.joinable())
        return;
    std::unique_lock guard(workerLock);
    while (!workerReturned) {
        // Only a cancelled worker can still be running here; its call may have been
        // registered after the first cancel, which then found nothing to cancel.
        if (RequestCancelled) {
            // The lock is dropped around CancelRequest so the worker can set workerReturned
            // meanwhile.
            guard.unlock();
            CancelRequest();
            guard.lock();
        }
        // Wakes on the worker's notify or every 20 ms, so a still-running cancelled call is
        // cancelled again on each pass.
        workerEnded.wait_for(
            guard, std::chrono::milliseconds(20), [this] { return workerReturned; });
    }
    guard.unlock();
    Worker.join();
}

void CKestravoRequestDialog::RunRequest()
{
    // A request is already waiting; a further click during the Wait dialog is ignored.
    if (WaitDialog)
        return;
    // An earlier worker must return before ReadRequest overwrites the members it may still write.
    WaitForWorker();
    ReadRequest();
    // Reset before the new worker starts so it does not see the previous request's cancel.
    RequestCancelled = false;

    CKestravoWait wait(SiteName, this);
    WaitDialog = &wait;
    NestedWindow nested(this);
    const CKestravoWait::Closer closer = wait.closer();
    {
        std::lock_guard guard(workerLock);
        // Set before the thread exists, so isWorkerRunning and WaitForWorker see the worker as
        // running from its start.
        workerReturned = false;
    }
    Worker = std::thread([this, closer] {
        RequestThreadProc();
        const bool cancelled = RequestCancelled;
        {
            std::lock_guard guard(workerLock);
            workerReturned = true;
        }
        workerEnded.notify_all();
        // A close that comes after the Wait dialog has ended (a cancel) is dropped.
        if (!cancelled)
            closer.Close();
    });

    // Closed means the worker's close ended the Wait dialog; any other result is treated as a
    // cancel.
    const int result = wait.DoModal();
    WaitDialog = nullptr;
    if (result != CKestravoWait::Closed) {
        RequestCancelled = true;
        CancelRequest();
        SetErrorText(CanceledText());
    } else {
        // The worker closed the Wait dialog after storing its outcome; it has returned or
        // is about to.
        WaitForWorker();
        // True from ApplyOutcome ends the dialog with 0, unless a parked end from done is applied
        // below instead.
        if (ApplyOutcome() && !pendingEnd)
            EndDialog(0);
    }
    // Reset before EndDialog so the parked end is applied once.
    if (pendingEnd) {
        const int end = *pendingEnd;
        pendingEnd.reset();
        EndDialog(end);
    }
}

void CKestravoRequestDialog::done(int result)
{
    // Ending now would leave the worker writing members, so the end is parked and the Wait dialog
    // cancelled; RunRequest then applies it.
    if (WaitDialog) {
        // The request is abandoned first; the dialog ends when it is over.
        pendingEnd = result;
        WaitDialog->OnCancelButton();
        return;
    }
    WaitForWorker();
    CKestravoModalDialog::done(result);
}

CTreeControl *CKestravoRequestDialog::SelectedResultTree() const
{
    return sessions ? sessions->SelectedResultTree() : nullptr;
}
