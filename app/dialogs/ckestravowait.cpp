/*
 * Implements a modal wait dialog that a worker ends from its own thread. The worker gets a Closer,
 * through closer or WorkerCloser, that shares the dialog's UiChannel and posts OnClose through it.
 * OnClose ends the dialog with Closed only once it is visible: an earlier close sets closePending,
 * and showEvent replays it. done sets ended and closes the channel, so later closes and cancels do
 * nothing.
 */
#include "ckestravowait.h"

#include "cpictureex.h"
#include "uichannel.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using kestravo::platform::DialogItem;
using kestravo::platform::UiChannel;

// Only the busy picture item gets a CPictureEx; null is returned for every other item.
CKestravoWait::CKestravoWait(QString siteName, QWidget *parent)
    : CKestravoModalDialog(TemplateId, Look::Prompt, parent,
        [](const DialogItem &item, QWidget *host) -> QWidget * {
            return item.id == BusyPictureId ? new CPictureEx(host) : nullptr;
        })
    , SiteName(std::move(siteName))
    , channel(UiChannel::Create(this))
{
    BusyPicture = Item<CPictureEx>(BusyPictureId);
    if (auto *cancel = Item<QPushButton>(CancelButtonId))
        connect(cancel, &QPushButton::clicked, this, &CKestravoWait::OnCancelButton);
}

CKestravoWait::~CKestravoWait()
{
    channel->Close();
}

void CKestravoWait::Closer::Close() const
{
    if (!channel)
        return;
    CKestravoWait *target = dialog;
    channel->Post([target] { target->OnClose(); });
}

CKestravoWait::Closer CKestravoWait::closer() const
{
    Closer result;
    result.channel = channel;
    // const_cast because closer is const while the posted OnClose changes the dialog.
    result.dialog = const_cast<CKestravoWait *>(this);
    return result;
}

std::function<void()> CKestravoWait::WorkerCloser() const
{
    return [handle = closer()] { handle.Close(); };
}

bool CKestravoWait::OnInitDialog()
{
    CKestravoModalDialog::OnInitDialog();
    ReactivateEnabled = true;
    if (auto *site = Item<QLabel>(SiteNameId))
        site->setText(SiteName);
    if (BusyPicture && BusyPicture->LoadFromResource()) {
        BusyPicture->FillBackgroundWhite();
        BusyPicture->StartDisplay();
    }
    return true;
}

void CKestravoWait::showEvent(QShowEvent *event)
{
    CKestravoModalDialog::showEvent(event);
    // Deferred by a zero timer so EndDialog runs after showEvent has returned, not while the
    // dialog is still being shown.
    if (closePending)
        QTimer::singleShot(0, this, [this] { OnClose(); });
}

void CKestravoWait::OnClose()
{
    if (ended)
        return;
    if (!isVisible()) {
        // The worker was faster than the dialog: it ends as soon as it shows.
        closePending = true;
        return;
    }
    closePending = false;
    EndDialog(Closed);
}

void CKestravoWait::OnCancelButton()
{
    OnCancel();
}

void CKestravoWait::OnCancel()
{
    if (!ended)
        EndDialog(Cancelled);
}

void CKestravoWait::closeEvent(QCloseEvent *event)
{
    // A close from the window system must not read as the worker's close: the caller would
    // then take an outcome that the worker may still be writing.
    event->ignore();
    OnCancel();
}

// ended is set first, so any OnClose or OnCancel arriving afterwards, including a posted one, does
// not end the dialog twice.
void CKestravoWait::done(int result)
{
    ended = true;
    channel->Close();
    if (BusyPicture)
        BusyPicture->StopAnimation();
    CKestravoModalDialog::done(result);
}
