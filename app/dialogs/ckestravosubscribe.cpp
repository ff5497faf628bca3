/*
 * Runs a subscription request for one session of the results pane through the hooks of
 * CKestravoRequestDialog. The widget handlers keep the enabled states consistent through
 * UpdateWidgets. ReadRequest copies the inputs into members and makes a fresh Attempt.
 * SubscribeThreadProc starts the session's stream thread under streamLock and waits on the Attempt
 * until the stream delivers, ends or is cancelled, and ApplyOutcome turns the resulting flags into
 * success or error text. The stream thread holds its own shared_ptr to the Attempt and copies of
 * the inputs, so it can outlive the dialog, and CancelRequest closes the Attempt's feed and stops
 * that thread.
 */
#include "ckestravosubscribe.h"

#include "resourcepaths.h"
#include "resultsession.h"
#include "sessionlookup.h"
#include "siterecord.h"
#include "subscribehandoff.h"
#include "updowncontrol.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <limits>

using kestravo::gNMIClient;
using kestravo::platform::UpDownControl;

namespace {

// A null lookup yields no session; otherwise the result is whatever SessionById returns for the
// id.
ResultSession *SessionOf(const SessionLookup *results, quint64 id)
{
    return results ? results->SessionById(id) : nullptr;
}

QString SiteNameOf(const SessionLookup *results, quint64 id)
{
    const ResultSession *session = SessionOf(results, id);
    return session ? QString::fromStdString(session->Record()->Name) : QString();
}

// Null when the session cannot be found; the base then holds a null Client, which the worker tests
// before each use.
gNMIClient *ClientOf(const SessionLookup *results, quint64 id)
{
    const ResultSession *session = SessionOf(results, id);
    return session ? session->Client() : nullptr;
}

} // namespace

// The client and site name handed to the base are looked up once, here, while ReadRequest looks
// the session up again for each request. Each signal is connected only when its control is found.
CKestravoSubscribe::CKestravoSubscribe(SessionLookup *pane, quint64 id, QWidget *parent)
    : CKestravoRequestDialog(
        TemplateId, ErrorBoxId, ClientOf(pane, id), SiteNameOf(pane, id), parent)
    , results(pane)
    , sessionId(id)
{
    if (QLineEdit *edit = PathEdit())
        connect(edit, &QLineEdit::textChanged, this, &CKestravoSubscribe::OnSubscribePathChange);
    for (int radio : { OnceRadioId, PollRadioId }) {
        if (QRadioButton *button = Radio(radio))
            connect(button, &QRadioButton::clicked, this, &CKestravoSubscribe::OnOncePollRadio);
    }
    if (QRadioButton *button = Radio(StreamRadioId))
        connect(button, &QRadioButton::clicked, this, &CKestravoSubscribe::OnStreamRadio);
    for (int radio : { OnChangeRadioId, TargetRadioId }) {
        if (QRadioButton *button = Radio(radio))
            connect(button, &QRadioButton::clicked, this, &CKestravoSubscribe::OnChangeTargetRadio);
    }
    if (QRadioButton *button = Radio(SampleRadioId))
        connect(button, &QRadioButton::clicked, this, &CKestravoSubscribe::OnSampleRadio);
    if (QPushButton *button = SubscribeButton())
        connect(button, &QPushButton::clicked, this, &CKestravoSubscribe::OnSubscribeButton);
}

CKestravoSubscribe::~CKestravoSubscribe()
{
    WaitForWorker();
}

QLineEdit *CKestravoSubscribe::PathEdit() const
{
    return Item<QLineEdit>(PathEditId);
}

QLineEdit *CKestravoSubscribe::IntervalEdit() const
{
    return Item<QLineEdit>(IntervalEditId);
}

UpDownControl *CKestravoSubscribe::IntervalSpin() const
{
    return Item<UpDownControl>(IntervalSpinId);
}

QLabel *CKestravoSubscribe::SecondsLabel() const
{
    return Item<QLabel>(SecondsLabelId);
}

QPushButton *CKestravoSubscribe::SubscribeButton() const
{
    return Item<QPushButton>(SubscribeButtonId);
}

QRadioButton *CKestravoSubscribe::Radio(int id) const
{
    return Item<QRadioButton>(id);
}

// Accumulates in 64 bits and tests after each digit, so the sum never wraps, because 4294967295
// times ten plus nine still fits. Examples: "30s" gives 30, "" or " 5" gives 0, and "4294967296"
// passes the limit at its last digit and gives 4294967295.
uint32_t CKestravoSubscribe::IntervalSeconds(const QString &text)
{
    uint64_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = value * 10 + uint64_t(c.unicode() - '0');
        if (value > std::numeric_limits<uint32_t>::max())
            return std::numeric_limits<uint32_t>::max();
    }
    return uint32_t(value);
}

// setChecked does not emit clicked, so no radio handler runs for these defaults; UpdateWidgets is
// called last to derive the enabled states from them.
bool CKestravoSubscribe::OnInitDialog()
{
    CKestravoRequestDialog::OnInitDialog();
    if (QRadioButton *stream = Radio(StreamRadioId))
        stream->setChecked(true);
    if (QRadioButton *onChange = Radio(OnChangeRadioId))
        onChange->setChecked(true);
    if (UpDownControl *spin = IntervalSpin())
        spin->SetRange(SpinLower, SpinUpper);
    ClearInterval();
    SetRequestIcon(PngResourcePath(Picture));
    UpdateWidgets();
    return true;
}

// Example: with Poll checked while Sample is still checked, stream is false, so all three
// subscription-mode radios and the interval controls are disabled. Subscribe depends only on a
// non-empty path.
void CKestravoSubscribe::UpdateWidgets()
{
    const auto checked = [this](int id) {
        const QRadioButton *radio = Radio(id);
        return radio && radio->isChecked();
    };
    const bool stream = checked(StreamRadioId);
    for (int id : { OnChangeRadioId, TargetRadioId, SampleRadioId }) {
        if (QRadioButton *radio = Radio(id))
            radio->setEnabled(stream);
    }
    const bool sample = stream && checked(SampleRadioId);
    if (UpDownControl *spin = IntervalSpin())
        spin->setEnabled(sample);
    if (QLineEdit *edit = IntervalEdit())
        edit->setEnabled(sample);
    if (QLabel *label = SecondsLabel())
        label->setEnabled(sample);
    if (QPushButton *button = SubscribeButton())
        button->setEnabled(PathEdit() && !PathEdit()->text().isEmpty());
}

void CKestravoSubscribe::ClearInterval()
{
    if (QLineEdit *edit = IntervalEdit())
        edit->clear();
}

void CKestravoSubscribe::OnSubscribePathChange()
{
    UpdateWidgets();
}

void CKestravoSubscribe::OnOncePollRadio()
{
    ClearInterval();
    UpdateWidgets();
}

// Each click on Stream resets the subscription mode to On change and empties the interval, so a
// Sample choice made before switching to Once or Poll is not restored.
void CKestravoSubscribe::OnStreamRadio()
{
    if (QRadioButton *onChange = Radio(OnChangeRadioId))
        onChange->setChecked(true);
    ClearInterval();
    UpdateWidgets();
}

void CKestravoSubscribe::OnChangeTargetRadio()
{
    ClearInterval();
    UpdateWidgets();
}

void CKestravoSubscribe::OnSampleRadio()
{
    UpdateWidgets();
    if (UpDownControl *spin = IntervalSpin())
        spin->SetPos(SampleStart);
}

void CKestravoSubscribe::OnSubscribeButton()
{
    RunRequest();
}

// The worker and the stream thread use these member copies, not the widgets.
void CKestravoSubscribe::ReadRequest()
{
    const auto checked = [this](int id) {
        const QRadioButton *radio = Radio(id);
        return radio && radio->isChecked();
    };
    listMode = checked(OnceRadioId) ? "ONCE" : checked(PollRadioId) ? "POLL" : "STREAM";
    // The subscription mode is read also while its buttons are disabled.
    subscriptionMode = checked(SampleRadioId) ? "SAMPLE"
        : checked(TargetRadioId)              ? "TARGET"
                                              : "ON_CHANGE";
    interval = IntervalSeconds(IntervalEdit() ? IntervalEdit()->text() : QString());
    path = PathEdit() ? PathEdit()->text().toStdString() : std::string();
    outputPath = OutputPath.toStdString();
    ResponseReceived = false;

    requestSession = SessionOf(results, sessionId);
    // A new Attempt for each request: a stream thread of an earlier request keeps its own Attempt,
    // so its late deliveries or end cannot set this request's flags.
    attempt = std::make_shared<Attempt>();
    // Without a lookup the feed stays null, and the worker then treats the start as failed.
    if (results)
        attempt->feed = results->Responses()->OpenFeed();
}

void CKestravoSubscribe::RequestThreadProc()
{
    SubscribeThreadProc();
}

void CKestravoSubscribe::SubscribeThreadProc()
{
    const std::shared_ptr<Attempt> current = attempt;
    {
        std::lock_guard guard(streamLock);
        // The stream of an earlier subscription has returned before this one starts.
        if (requestSession)
            requestSession->StopStreamThread();
        // Cleared before the start so that StreamErrorText in ApplyOutcome reports only this
        // subscription's failure.
        if (Client)
            Client->ClearStreamError();
        if (RequestCancelled)
            return;
        bool started = false;
        if (requestSession && current->feed) {
            // Only one of these is set: responses go to the tree when there is no output path,
            // otherwise text goes to the file. SubscribeStreamProc picks its call by which one is
            // non-null.
            kestravo::SubscribeResponseCallback responseCallable;
            kestravo::SubscribeTextCallback textCallable;
            // Every response also tells the worker that the stream delivers, so that a stream
            // that ends between two looks at streamActive still counts as answered.
            if (outputPath.empty()) {
                responseCallable
                    = [current, handOff = ResponseHandOff(current->feed, results, sessionId)](
                          gNMIClient *client, gnmi::SubscribeResponse response, bool first) {
                          current->delivered = true;
                          current->changed.notify_all();
                          handOff(client, std::move(response), first);
                      };
            } else {
                textCallable = [current, handOff = TextHandOff(current->feed, results, sessionId)](
                                   const std::string &file, const std::string &text, bool first) {
                    current->delivered = true;
                    current->changed.notify_all();
                    handOff(file, text, first);
                };
            }
            // The closure copies the inputs, Client, the lookup and the Attempt and captures no
            // this, so it can keep running after the dialog is destroyed.
            started = StartStreamThread(requestSession,
                [current, client = Client, list = listMode, subscribePath = path,
                    mode = subscriptionMode, seconds = interval, file = outputPath,
                    responseCallable, textCallable, lookup = results, id = sessionId] {
                    SubscribeStreamProc(client, list, subscribePath, mode, seconds,
                        responseCallable, textCallable, file);
                    // Once it has delivered, the dialog is gone and the tree alone can tell
                    // that the stream is over; before that the error box tells it.
                    if (client && current->delivered) {
                        const QString reason = StreamEndReason(*client, list);
                        if (!reason.isEmpty())
                            StreamEndHandOff(current->feed, lookup, id, reason);
                    }
                    {
                        // Set under the lock the worker waits with, then notified, so the worker
                        // cannot test, miss the flag and sleep through the wakeup.
                        std::lock_guard ended(current->lock);
                        current->streamEnded = true;
                    }
                    current->changed.notify_all();
                });
        }
        // Both flags end the worker's loop at its first pass, and ApplyOutcome then shows
        // ThreadFailedText; this also covers a missing session or feed.
        if (!started) {
            std::lock_guard ended(current->lock);
            current->threadFailed = true;
            current->streamEnded = true;
        }
    }

    // Never waits for ever: the stream either delivers, or ends, or is cancelled.
    std::unique_lock guard(current->lock);
    // A cancel wins over everything, and delivery is tested before the end, so a stream that
    // delivered and then ended still counts as answered. The timed wait is needed because
    // streamActive changes without a notify.
    for (;;) {
        if (RequestCancelled)
            return;
        if ((Client && Client->streamActive) || current->delivered) {
            // The dialog closes: from now on the stream's end is told in its tree.
            current->delivered = true;
            ResponseReceived = true;
            return;
        }
        if (current->streamEnded) {
            // A stream that ended between two looks may still have delivered.
            ResponseReceived = current->delivered.load();
            return;
        }
        current->changed.wait_for(guard, std::chrono::milliseconds(CheckIntervalMs));
    }
}

// A null client, or two null callables, return at once without subscribing.
void CKestravoSubscribe::SubscribeStreamProc(gNMIClient *client, const std::string &listMode,
    const std::string &path, const std::string &subscriptionMode, uint32_t interval,
    kestravo::SubscribeResponseCallback responseCallable,
    kestravo::SubscribeTextCallback textCallable, const std::string &outputPath)
{
    if (!client)
        return;
    if (responseCallable) {
        client->Subscribe(listMode, path, subscriptionMode, interval, std::move(responseCallable),
            nullptr, std::string());
    } else if (textCallable) {
        client->Subscribe(listMode, path, subscriptionMode, interval, nullptr,
            std::move(textCallable), outputPath);
    }
}

bool CKestravoSubscribe::StartStreamThread(ResultSession *session, std::function<void()> body)
{
    // The session keeps the feed, so that whoever stops its stream drops what it queued.
    return session->StartStreamThread(std::move(body), attempt ? attempt->feed : nullptr);
}

// Tested in order: a seen delivery is success; a failed start shows ThreadFailedText; otherwise
// the client's stream error text is shown, or EndedWithoutResponseText when it is empty or there
// is no client.
bool CKestravoSubscribe::ApplyOutcome()
{
    if (ResponseReceived)
        return true;
    if (attempt && attempt->threadFailed) {
        SetErrorText(ThreadFailedText());
        return false;
    }
    const std::string failure = Client ? Client->StreamErrorText() : std::string();
    SetErrorText(failure.empty() ? EndedWithoutResponseText() : QString::fromStdString(failure));
    return false;
}

// The feed is closed and the worker woken before streamLock is taken, since the worker may hold
// that lock while starting the stream; the notify spares the worker waiting out CheckIntervalMs.
void CKestravoSubscribe::CancelRequest()
{
    // Whatever the cancelled subscription has queued or still delivers is dropped.
    if (attempt) {
        if (attempt->feed)
            attempt->feed->Close();
        attempt->changed.notify_all();
    }
    std::lock_guard guard(streamLock);
    if (requestSession)
        requestSession->StopStreamThread();
}
