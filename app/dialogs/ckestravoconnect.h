#pragma once

#include "ckestravomodaldialog.h"

#include <QTimer>

#include <memory>
#include <thread>

class ConnectAttempt;
class CPictureEx;
class QLabel;

namespace kestravo::platform {
class UiChannel;
}

// "Connect Site": shown while the worker connects a new session's client. Ends with
// Connected (the worker's close after a successful Connect), NotConnected (the worker's close
// after a failure) or Cancelled (Cancel, Esc or a close from the window system). Whatever
// ends it first decides; a cancelled attempt is left to its worker, which touches no window
// afterwards. The attempt has one deadline, its pause and the client's timeout from the
// worker's start: should the worker not have answered by then (a step in front of Connect's
// own wait that hangs, such as a certificate file that never comes), the dialog ends as not
// connected all the same and leaves the attempt to its worker, cut short.
class CKestravoConnect : public CKestravoModalDialog
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 110;
    static constexpr int CancelButtonId = 1013;
    static constexpr int PromptId = 1031;
    static constexpr int BusyPictureId = 1033;
    static constexpr int SiteTextId = 1034;
    enum Result { NotConnected = 0, Connected = 1, Cancelled = 2 };

    explicit CKestravoConnect(QWidget *parent = nullptr);
    ~CKestravoConnect() override;

    std::shared_ptr<ConnectAttempt> Attempt;

    void OnCancelButton();

protected:
    bool OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;

private:
    void OnClose();
    void OnAttemptDeadline();

    CPictureEx *BusyPicture = nullptr;
    std::thread Worker;
    std::shared_ptr<kestravo::platform::UiChannel> channel;
    QTimer attemptDeadline;
    bool ended = false;
};
