#pragma once

#include "ckestravorequestdialog.h"
#include "gnmiclient.h"
#include "responsequeue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class SessionLookup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class ResultSession;

namespace kestravo::platform {
class UpDownControl;
}

// "Subscribe Request" (dialog 111): starts a subscription on one session. The operator picks
// once, poll or stream, for a stream on change, target defined or a sample interval in
// seconds, and types a path; the responses go into the session's tree or, redirected, to an
// output file. Subscribe runs the request pattern: the worker starts the session's stream
// thread and waits, behind the Wait dialog, until the stream has delivered its first response
// (the dialog then closes and the subscription goes on) or has ended (the failure text stays
// in the error box). A stream that ends on its own after the dialog has closed adds one status
// line to its session's tree; one that the operator stops adds nothing. Cancel stops the
// subscription being started; nothing it delivers afterwards is drawn or written.
class CKestravoSubscribe : public CKestravoRequestDialog
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 111;
    static constexpr int PathEditId = 1014;
    static constexpr int OnceRadioId = 1009;
    static constexpr int PollRadioId = 1010;
    static constexpr int StreamRadioId = 1011;
    static constexpr int OnChangeRadioId = 1035;
    static constexpr int TargetRadioId = 1036;
    static constexpr int SampleRadioId = 1037;
    static constexpr int IntervalEditId = 1012;
    static constexpr int IntervalSpinId = 1039;
    static constexpr int SecondsLabelId = 1038;
    static constexpr int SubscribeButtonId = 1013;
    static constexpr int ErrorBoxId = 1015;
    static constexpr int Picture = 177;
    static constexpr int SpinLower = 1;
    static constexpr int SpinUpper = 10000;
    static constexpr int SampleStart = 5;
    // How often the worker looks at the stream while it waits.
    static constexpr int CheckIntervalMs = 100;

    // For the session with that id in the results pane (its site name and client).
    CKestravoSubscribe(SessionLookup *results, quint64 sessionId, QWidget *parent = nullptr);
    // Waits for a worker still running (it writes the dialog's members).
    ~CKestravoSubscribe() override;

    static QString EndedWithoutResponseText()
    {
        return QStringLiteral("The subscription ended without a response.");
    }
    static QString ThreadFailedText()
    {
        return QStringLiteral("Failed to start the subscription thread.");
    }

    // The interval box's number as the request takes it: its leading digits in decimal, 0
    // when there are none, at most the largest 32-bit number.
    static uint32_t IntervalSeconds(const QString &text);

    // The stream thread's work: one Subscribe call with whichever callable is given; returns
    // when the stream has ended.
    static void SubscribeStreamProc(kestravo::gNMIClient *client, const std::string &listMode,
        const std::string &path, const std::string &subscriptionMode, uint32_t interval,
        kestravo::SubscribeResponseCallback responseCallable,
        kestravo::SubscribeTextCallback textCallable, const std::string &outputPath);

    // Set by the worker when it saw the stream deliver.
    std::atomic<bool> ResponseReceived = false;

    // The inputs of the request in progress, as the client takes them.
    std::string listMode;
    std::string subscriptionMode;
    std::string path;
    uint32_t interval = 0;
    std::string outputPath;

    QLineEdit *PathEdit() const;
    QLineEdit *IntervalEdit() const;
    kestravo::platform::UpDownControl *IntervalSpin() const;
    QLabel *SecondsLabel() const;
    QPushButton *SubscribeButton() const;
    QRadioButton *Radio(int id) const;

    void OnSubscribePathChange();
    void OnOncePollRadio();
    void OnStreamRadio();
    void OnChangeTargetRadio();
    void OnSampleRadio();
    void OnSubscribeButton();

protected:
    bool OnInitDialog() override;

    void ReadRequest() override;
    void RequestThreadProc() override;
    bool ApplyOutcome() override;
    void CancelRequest() override;

    void SubscribeThreadProc();

    // Runs body on the session's stream thread; false when no thread could be started.
    virtual bool StartStreamThread(ResultSession *session, std::function<void()> body);

private:
    // One subscription as its worker and its stream thread share it; the stream thread keeps
    // it past the dialog.
    struct Attempt
    {
        std::shared_ptr<ResponseQueue::Feed> feed;
        std::mutex lock;
        std::condition_variable changed;
        bool streamEnded = false;
        bool threadFailed = false;
        // The stream has delivered, and the dialog closes or has closed.
        std::atomic<bool> delivered = false;
    };

    // Enabled states from the current inputs.
    void UpdateWidgets();
    void ClearInterval();

    SessionLookup *results = nullptr;
    quint64 sessionId = 0;
    ResultSession *requestSession = nullptr;
    std::shared_ptr<Attempt> attempt;
    // Starting and stopping the session's stream thread, by the worker and by a cancel on the
    // UI thread, one at a time: a cancel either comes before the start (which then does not
    // happen) or stops the thread that was started.
    std::mutex streamLock;
};
