/*
 * Runs one ConnectAttempt on its own thread while a modal dialog shows a busy picture. The dialog
 * ends on whichever comes first: the worker's close request, the deadline timer, or Cancel. The
 * worker reaches the dialog only through a closure posted on the UiChannel. done stops the timer,
 * closes that channel and clears the attempt's link to the dialog, and the `ended` flag keeps
 * every exit path from ending the dialog twice. If the attempt is cancelled, its thread is handed
 * to ConnectAttempt::Abandon instead of being joined.
 */
#include "ckestravoconnect.h"

#include "connectattempt.h"
#include "cpictureex.h"
#include "siterecord.h"
#include "uichannel.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

using kestravo::platform::DialogItem;
using kestravo::platform::UiChannel;

CKestravoConnect::CKestravoConnect(QWidget *parent)
    : CKestravoModalDialog(TemplateId, Look::Prompt, parent,
        [](const DialogItem &item, QWidget *host) -> QWidget * {
            // Only the busy picture item is built as a CPictureEx, so that Item<CPictureEx> can
            // find it below.
            return item.id == BusyPictureId ? new CPictureEx(host) : nullptr;
        })
    , channel(UiChannel::Create(this))
{
    BusyPicture = Item<CPictureEx>(BusyPictureId);
    if (auto *cancel = Item<QPushButton>(CancelButtonId))
        connect(cancel, &QPushButton::clicked, this, &CKestravoConnect::OnCancelButton);
}

CKestravoConnect::~CKestravoConnect()
{
    channel->Close();
    if (Worker.joinable()) {
        if (Attempt && !Attempt->isCancelled() && !ended) {
            // Never shown: nothing waits for the attempt.
            Attempt->Cancel();
        }
        // A cancelled attempt's thread is abandoned; in any other case the destructor waits for
        // the worker by joining it.
        if (Attempt && Attempt->isCancelled())
            ConnectAttempt::Abandon(Attempt, std::move(Worker));
        else
            Worker.join();
    }
}

bool CKestravoConnect::OnInitDialog()
{
    CKestravoModalDialog::OnInitDialog();
    ReactivateEnabled = true;
    if (auto *site = Item<QLabel>(SiteTextId))
        site->setText(Attempt ? QString::fromStdString(Attempt->Site()->Name) : QString());
    if (Attempt) {
        // The closure holds the channel by shared pointer, so the worker can still call it after
        // the dialog is gone. The worker never calls OnClose directly; it only posts it through
        // the channel.
        const std::shared_ptr<UiChannel> closeChannel = channel;
        Attempt->SetDialog([closeChannel, this] { closeChannel->Post([this] { OnClose(); }); });
        Worker = std::thread(&ConnectAttempt::ConnectThreadProc, Attempt);
        attemptDeadline.setSingleShot(true);
        connect(&attemptDeadline, &QTimer::timeout, this, &CKestravoConnect::OnAttemptDeadline);
        // The deadline counts from the worker's start. If it fires before the worker's close
        // arrives, OnAttemptDeadline ends the dialog as NotConnected.
        attemptDeadline.start(Attempt->TimeAllowed());
    }
    if (BusyPicture && BusyPicture->LoadFromResource()) {
        BusyPicture->FillBackgroundWhite();
        BusyPicture->StartDisplay();
    }
    if (auto *cancel = Item<QPushButton>(CancelButtonId))
        cancel->setFocus();
    return true;
}

void CKestravoConnect::OnClose()
{
    // The worker's close stands for both success and failure, and isConnected, read at that
    // moment, decides which result the dialog gets.
    if (!ended)
        EndDialog(Attempt && Attempt->isConnected() ? Connected : NotConnected);
}

void CKestravoConnect::OnAttemptDeadline()
{
    if (ended || !Attempt)
        return;
    Attempt->GiveUp();
    EndDialog(NotConnected);
}

void CKestravoConnect::OnCancelButton()
{
    OnCancel();
}

void CKestravoConnect::OnCancel()
{
    if (ended)
        return;
    if (Attempt)
        Attempt->Cancel();
    EndDialog(Cancelled);
}

void CKestravoConnect::closeEvent(QCloseEvent *event)
{
    // A close from the window system is the operator giving up, as with Cancel: the same
    // result and message, and the attempt is left to its worker.
    event->ignore();
    OnCancel();
}

void CKestravoConnect::done(int result)
{
    // Set first, so a posted close or a deadline that arrives during or after teardown returns
    // without ending the dialog again.
    ended = true;
    attemptDeadline.stop();
    channel->Close();
    if (Attempt)
        Attempt->ClearDialog();
    if (BusyPicture)
        BusyPicture->StopAnimation();
    if (Worker.joinable() && Attempt && Attempt->isCancelled())
        ConnectAttempt::Abandon(Attempt, std::move(Worker));
    CKestravoModalDialog::done(result);
}
