#pragma once

#include "ckestravomodaldialog.h"
#include "requestwait.h"

#include <QString>

#include <memory>

class CPictureEx;

namespace kestravo::platform {
class UiChannel;
}

// "Wait Response" (dialog 121), shown while a worker runs a blocking call: a busy animation,
// the site's name and a Cancel button. It ends only by the worker's close (Closed) or by a
// cancel (Cancelled: Cancel, Esc, or a close from the window system); it has no OK action.
class CKestravoWait : public CKestravoModalDialog, public RequestWait
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 121;
    static constexpr int CancelButtonId = 1013;
    static constexpr int PromptId = 1031;
    static constexpr int BusyPictureId = 1033;
    static constexpr int SiteNameId = 1034;
    enum Result { Closed = 0, Cancelled = 2 };

    explicit CKestravoWait(QString siteName, QWidget *parent = nullptr);
    ~CKestravoWait() override;

    // What a worker keeps to end the dialog from its own thread. A close that comes before the
    // dialog shows ends it as soon as it shows; one that comes after it has ended is dropped.
    class Closer
    {
    public:
        void Close() const;

    private:
        friend class CKestravoWait;
        std::shared_ptr<kestravo::platform::UiChannel> channel;
        CKestravoWait *dialog = nullptr;
    };
    Closer closer() const;

    std::function<void()> WorkerCloser() const override;
    // Runs the dialog.
    bool WaitForClose() override { return exec() == Closed; }

    void OnCancelButton();

protected:
    bool OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;

private:
    void OnClose();

    QString SiteName;
    CPictureEx *BusyPicture = nullptr;
    std::shared_ptr<kestravo::platform::UiChannel> channel;
    bool closePending = false;
    bool ended = false;
};
