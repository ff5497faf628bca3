/*
 * Tests the Subscribe Request dialog against a fake gNMI target that plays scripted Subscribe
 * streams. The fixture gives the target its capabilities, shows a main window, opens a session tab
 * for a site whose client is connected to the target, and waits until the capabilities are drawn
 * in that session's result tree. Each test then opens the dialog, picks modes, types a path and
 * clicks Subscribe. It checks the request the target got, whether the dialog closed and its error
 * text, and what the session's tree holds once the response queue has drained. TestSubscribe hooks
 * the stream thread's start so tests can see an earlier thread still running or make the start
 * fail.
 */
#include "ckestravosubscribe.h"

#include "ckestravoapp.h"
#include "ckestravodlg.h"
#include "ckestravofile.h"
#include "ckestravooperations.h"
#include "ckestravoresults.h"
#include "ckestravowait.h"
#include "ctreecontrol.h"
#include "faketarget.h"
#include "gnmiclient.h"
#include "modaldriver.h"
#include "responsequeue.h"
#include "resultsession.h"
#include "siterecord.h"
#include "subscribehandoff.h"
#include "tempuserfolders.h"
#include "treedump.h"
#include "updowncontrol.h"
#include "writeoutputtofile.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using kestravo::gNMIClient;
using kestravo::testsupport::FakeTarget;
using kestravo::testsupport::SubscribeScript;

namespace {

// Builds a response with one notification stamped with timestamp and one update, whose path is a
// single keyless element named leaf and whose value is a string. Tree dumps show it as
// "\"timestamp\": N" and "\"leaf\":\"value\"", and the tests count those.
gnmi::SubscribeResponse Update(int64_t timestamp, const std::string &leaf, const std::string &value)
{
    gnmi::SubscribeResponse response;
    gnmi::Notification *notification = response.mutable_update();
    notification->set_timestamp(timestamp);
    gnmi::Update *update = notification->add_update();
    update->mutable_path()->add_elem()->set_name(leaf);
    update->mutable_val()->set_string_val(value);
    return response;
}

// A stream of one update and a sync response, then count copies of a later update every
// interval (endless with count 0).
SubscribeScript Stream(const std::string &value, size_t count = 0,
    std::chrono::microseconds interval = std::chrono::milliseconds(5))
{
    SubscribeScript script;
    // The first update is stamped 100 and every later one 200, so a dump can count the later
    // updates apart from the first: five later updates give five "\"timestamp\": 200" lines.
    script.responses = { Update(100, "first", value) };
    script.streamResponse = Update(200, "later", value);
    script.streamCount = count;
    script.interval = interval;
    return script;
}

// The roots of a tree that tell of a stream's end.
std::vector<TreeItem> EndLines(const CTreeControl &tree)
{
    // Only top-level siblings are walked, so end text inside a response's children is not counted.
    // Items come back in tree order, which lets a one-item result be compared with
    // GetLastRootItem.
    std::vector<TreeItem> lines;
    for (TreeItem item = tree.GetRootItem(); item; item = tree.GetNextSiblingItem(item)) {
        if (tree.GetItemText(item).contains(QStringLiteral(": Stream Ended - ")))
            lines.push_back(item);
    }
    return lines;
}

// Whether text is a stream's end line with that reason, stamped at a second from from to to.
bool IsEndLine(
    const QString &text, const QString &reason, const QDateTime &from, const QDateTime &to)
{
    // The start is cut back to its whole second, so every second a stamp could show between from
    // and to is tried. For example, from 10:00:00.750 to 10:00:01.200 tries 10:00:00 and 10:00:01.
    // Each try must match the whole text exactly.
    for (QDateTime second = from.addMSecs(-from.time().msec()); second <= to;
         second = second.addSecs(1)) {
        if (text == OutputTimeStamp(second) + QStringLiteral(": Stream Ended - ") + reason)
            return true;
    }
    return false;
}

// A Subscribe dialog that can refuse to start the stream thread and tells whether the
// session's earlier stream thread had returned when a new one was started.
class TestSubscribe : public CKestravoSubscribe
{
public:
    using CKestravoSubscribe::CKestravoSubscribe;
    // When set, StartStreamThread returns false without starting anything, and the dialog has to
    // report that.
    bool refuseThread = false;
    // Gets one entry per start attempt. The entry is recorded before refuseThread is checked, so
    // refused starts are listed too.
    std::vector<bool> earlierThreadRunning;

protected:
    bool StartStreamThread(ResultSession *session, std::function<void()> body) override
    {
        // The session's state is read before the base class starts the new thread, so this records
        // whether the earlier stream thread was still running at that moment.
        earlierThreadRunning.push_back(session->isStreamThreadRunning());
        if (refuseThread)
            return false;
        return CKestravoSubscribe::StartStreamThread(session, std::move(body));
    }
};

// The main window with a session on the fake target, as the dialog finds them.
class SubscribeRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gnmi::CapabilityResponse capabilities;
        // JSON_IETF is the only encoding offered, and every request the tests inspect must carry
        // that encoding.
        capabilities.set_gnmi_version("0.10.0");
        capabilities.add_supported_encodings(gnmi::JSON_IETF);
        // Capabilities are set before the session tab is added, because adding the tab draws them
        // into the tree that SetUp waits on.
        target.SetCapabilities(capabilities);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        // The dialog and the results pane reach the main window through CKestravoApp, so it is
        // registered before any session or dialog exists.
        CKestravoApp::SetMainWindow(&main);
        auto *site = new SiteRecord;
        site->Name = "router";
        site->Client = new gNMIClient("127.0.0.1", target.Port(), 20, "", "", "", "", "");
        // The client must be connected before the tab is added, since the tab draws at once from
        // this client.
        ASSERT_TRUE(site->Client->Connect());
        client = site->Client;
        sessionId = main.Results()->AddSessionTab(site);
        tree = main.Results()->ActiveResultTree;
        // The capabilities are drawn asynchronously, so this waits up to ten seconds.
        // capabilitiesView keeps that first picture, and tests compare against it to prove a
        // failed or cancelled request drew nothing.
        ASSERT_TRUE(QTest::qWaitFor([this] { return tree->GetCount() > 0; }, 10000));
        capabilitiesView = TreeDump(*tree);
    }
    void TearDown() override
    {
        // The target releases whatever a script holds before the sessions end. The main window
        // pointer is cleared last because main is a member that is destroyed after TearDown.
        target.Release();
        main.Results()->EndAllSessions();
        CKestravoApp::SetMainWindow(nullptr);
    }

    std::unique_ptr<TestSubscribe> Dialog()
    {
        // Each call makes a new dialog for the fixture's session. It is shown and exposed so that
        // focus and visibility checks mean something. Because it is a unique_ptr, each loop
        // iteration destroys its own dialog.
        auto dialog = std::make_unique<TestSubscribe>(main.Results(), sessionId, main.Operations());
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    // Ticks "Redirect output to file:" and gives output in the Select File dialog it opens.
    static void RedirectTo(CKestravoSubscribe &dialog, const QString &output)
    {
        // The handler is registered before the click because the Select File dialog opens modally
        // from that click. Only this handler can fill in the path and close it, so the click
        // returns only after that.
        ModalDriver::OnNextModal([&](QWidget *modal) {
            auto *file = qobject_cast<CKestravoFile *>(modal);
            ASSERT_NE(file, nullptr);
            file->Edit()->setText(output);
            file->Item<QPushButton>(1)->click();
        });
        dialog.RedirectCheck()->click();
    }

    // Types the path and clicks Subscribe; returns once the request is over.
    static void Subscribe(CKestravoSubscribe &dialog, const char *path = "interfaces")
    {
        dialog.PathEdit()->setText(QString::fromUtf8(path));
        // The click runs the whole request, including any Wait dialog, before it returns. Callers
        // can check visibility and error text right after.
        dialog.SubscribeButton()->click();
    }

    gnmi::SubscribeRequest LastRequest() const
    {
        // Returns an empty request when there has been no Subscribe call. Callers assert the call
        // count first, so an empty request never passes silently.
        const auto calls = target.Calls("Subscribe");
        return calls.empty() ? gnmi::SubscribeRequest()
                             : calls.back().Request<gnmi::SubscribeRequest>();
    }

    // Waits, without running the event loop, until the session's stream thread has returned.
    bool WaitForStreamThread()
    {
        // The loop polls every 5 ms for up to ten seconds and never runs the event loop. Responses
        // the thread queued therefore stay queued until Drain, which lets one test count them
        // while they are still pending.
        const ResultSession *session = main.Results()->SessionById(sessionId);
        QElapsedTimer clock;
        clock.start();
        while (session->isStreamThreadRunning() && clock.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !session->isStreamThreadRunning();
    }

    // Lets queued responses reach the tree.
    void Drain()
    {
        // Each pass waits for the queue to empty and then lets the event loop run for 50 ms more.
        // The second pass picks up anything queued while the first pass was running the event
        // loop.
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_TRUE(QTest::qWaitFor(
                [this] { return ResponseQueue::Of(main.Results())->Pending() == 0; }, 5000));
            QTest::qWait(50);
        }
    }

    // Members are built in this order and destroyed in reverse. The temporary user folders outlive
    // the target and the main window, and the target outlives main.
    TempUserFolders folders;
    FakeTarget target;
    // Replaces the window's settings handling: no sites are loaded at startup, and saving reports
    // success without storing anything.
    class Main : public CKestravoDlg
    {
    protected:
        void LoadSettings() override { SitesStartup = 0; }
        bool SaveSettings() override { return true; }
    } main;
    // The fixture's site client. Tests use it to send a poll and to watch streamActive from
    // outside the event loop.
    gNMIClient *client = nullptr;
    quint64 sessionId = 0;
    CTreeControl *tree = nullptr;
    QString capabilitiesView;
};

TEST_F(SubscribeRequestTest, ControlsFollowTheChosenModes)
{
    struct State
    {
        int listMode;
        int mode;
        bool modesEnabled;
        bool intervalEnabled;
        QString interval;
    };
    struct Case
    {
        const char *name;
        std::vector<int> clicks;
        State expected;
    };
    using D = CKestravoSubscribe;
    // Sample fills the interval with 5 and enables the interval controls. Once and poll disable
    // the three stream modes and the interval but leave the chosen mode checked. Going back to
    // stream after once resets the mode to on change. Choosing target defined clears the interval
    // and disables it again.
    const Case cases[] = {
        { "a new dialog", {}, { D::StreamRadioId, D::OnChangeRadioId, true, false, "" } },
        { "sample every", { D::SampleRadioId },
            { D::StreamRadioId, D::SampleRadioId, true, true, "5" } },
        { "sample, then once", { D::SampleRadioId, D::OnceRadioId },
            { D::OnceRadioId, D::SampleRadioId, false, false, "" } },
        { "sample, then poll", { D::SampleRadioId, D::PollRadioId },
            { D::PollRadioId, D::SampleRadioId, false, false, "" } },
        { "sample, once, then stream", { D::SampleRadioId, D::OnceRadioId, D::StreamRadioId },
            { D::StreamRadioId, D::OnChangeRadioId, true, false, "" } },
        { "sample, then target", { D::SampleRadioId, D::TargetRadioId },
            { D::StreamRadioId, D::TargetRadioId, true, false, "" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = Dialog();
        // Clicks are replayed in order, because the expected state depends on the order of mode
        // changes, not only on the last click.
        for (int id : c.clicks)
            dialog->Radio(id)->click();
        EXPECT_TRUE(dialog->Radio(c.expected.listMode)->isChecked());
        EXPECT_TRUE(dialog->Radio(c.expected.mode)->isChecked());
        // The three stream modes share one enabled state, and the id is printed so a failure names
        // the radio.
        for (int id : { D::OnChangeRadioId, D::TargetRadioId, D::SampleRadioId })
            EXPECT_EQ(dialog->Radio(id)->isEnabled(), c.expected.modesEnabled) << id;
        EXPECT_EQ(dialog->IntervalEdit()->isEnabled(), c.expected.intervalEnabled);
        EXPECT_EQ(dialog->IntervalSpin()->isEnabled(), c.expected.intervalEnabled);
        EXPECT_EQ(dialog->SecondsLabel()->isEnabled(), c.expected.intervalEnabled);
        EXPECT_EQ(dialog->IntervalEdit()->text(), c.expected.interval);
    }

    // The checks on a fresh dialog: the site name comes from the session, focus starts in the
    // path, the spin allows 1 to 10000, and Subscribe is enabled only while the path is not empty.
    auto dialog = Dialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Subscribe Request"));
    EXPECT_EQ(dialog->SiteName, QStringLiteral("router"));
    EXPECT_TRUE(dialog->PathEdit()->hasFocus());
    EXPECT_EQ(dialog->IntervalSpin()->lower(), 1);
    EXPECT_EQ(dialog->IntervalSpin()->upper(), 10000);
    EXPECT_FALSE(dialog->RequestIcon().isNull());
    EXPECT_FALSE(dialog->RedirectCheck()->isChecked());
    EXPECT_FALSE(dialog->SubscribeButton()->isEnabled());
    QTest::keyClicks(dialog->PathEdit(), "a");
    EXPECT_TRUE(dialog->SubscribeButton()->isEnabled());
    dialog->PathEdit()->clear();
    EXPECT_FALSE(dialog->SubscribeButton()->isEnabled());
}

TEST_F(SubscribeRequestTest, TheRequestCarriesTheChosenModesAndInterval)
{
    using D = CKestravoSubscribe;
    struct Case
    {
        const char *name;
        std::function<void(CKestravoSubscribe &)> choose;
        gnmi::SubscriptionList::Mode listMode;
        gnmi::SubscriptionMode mode;
        uint64_t nanoseconds;
    };
    // The sample interval is sent in nanoseconds, seconds times 1e9. For example, 5 s gives
    // 5000000000, stepping the spin from 999 to 1000 gives 1e12, and a typed 99999 is sent even
    // though the spin only reaches 10000. Sample followed by once keeps the SAMPLE mode but sends
    // 0, because the interval is cleared when it is disabled.
    const Case cases[] = {
        { "once", [](D &d) { d.Radio(D::OnceRadioId)->click(); }, gnmi::SubscriptionList::ONCE,
            gnmi::ON_CHANGE, 0 },
        { "poll", [](D &d) { d.Radio(D::PollRadioId)->click(); }, gnmi::SubscriptionList::POLL,
            gnmi::ON_CHANGE, 0 },
        { "stream on change", [](D &) {}, gnmi::SubscriptionList::STREAM, gnmi::ON_CHANGE, 0 },
        { "stream target defined", [](D &d) { d.Radio(D::TargetRadioId)->click(); },
            gnmi::SubscriptionList::STREAM, gnmi::TARGET_DEFINED, 0 },
        { "sample every 5", [](D &d) { d.Radio(D::SampleRadioId)->click(); },
            gnmi::SubscriptionList::STREAM, gnmi::SAMPLE, 5000000000ull },
        { "the spin steps from 999 to 1000",
            [](D &d) {
                d.Radio(D::SampleRadioId)->click();
                d.IntervalSpin()->SetPos(999);
                d.IntervalSpin()->StepBy(1);
            },
            gnmi::SubscriptionList::STREAM, gnmi::SAMPLE, 1000000000000ull },
        { "typed 0",
            [](D &d) {
                d.Radio(D::SampleRadioId)->click();
                d.IntervalEdit()->setText("0");
            },
            gnmi::SubscriptionList::STREAM, gnmi::SAMPLE, 0 },
        { "typed 99999, past the spin's range",
            [](D &d) {
                d.Radio(D::SampleRadioId)->click();
                d.IntervalEdit()->setText("99999");
            },
            gnmi::SubscriptionList::STREAM, gnmi::SAMPLE, 99999000000000ull },
        { "sample, then once",
            [](D &d) {
                d.Radio(D::SampleRadioId)->click();
                d.Radio(D::OnceRadioId)->click();
            },
            gnmi::SubscriptionList::ONCE, gnmi::SAMPLE, 0 },
    };
    // One later update per stream, so each call ends by itself before the next case runs.
    target.SetSubscribe(Stream("v", 1));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = target.Calls("Subscribe").size();
        auto dialog = Dialog();
        c.choose(*dialog);
        Subscribe(*dialog, "interfaces/interface[name=eth0]/state");
        // A failed request leaves the dialog open, so its error text is printed to explain the
        // failure.
        EXPECT_FALSE(dialog->isVisible()) << dialog->ErrorText().toStdString();
        ASSERT_EQ(target.Calls("Subscribe").size(), before + 1);
        const gnmi::SubscribeRequest request = LastRequest();
        ASSERT_TRUE(request.has_subscribe());
        EXPECT_EQ(request.subscribe().mode(), c.listMode);
        EXPECT_EQ(request.subscribe().encoding(), gnmi::JSON_IETF);
        ASSERT_EQ(request.subscribe().subscription_size(), 1);
        const gnmi::Subscription &subscription = request.subscribe().subscription(0);
        EXPECT_EQ(subscription.mode(), c.mode);
        EXPECT_EQ(subscription.sample_interval(), c.nanoseconds);
        // The path "interfaces/interface[name=eth0]/state" must arrive as three elements, with the
        // key name=eth0 on the middle one.
        ASSERT_EQ(subscription.path().elem_size(), 3);
        EXPECT_EQ(subscription.path().elem(1).key().at("name"), "eth0");
    }
}

TEST(IntervalSecondsTest, ReadsLeadingDigitsUpToTheLargest32BitNumber)
{
    // Only leading digits are read, and the value saturates at 4294967295. That gives "12x3" → 12,
    // "" → 0, and anything at or past 4294967296 → 4294967295.
    const std::pair<const char *, uint32_t> cases[] = {
        { "", 0 },
        { "0", 0 },
        { "5", 5 },
        { "99999", 99999 },
        { "4294967295", 4294967295u },
        { "4294967296", 4294967295u },
        { "123456789012345678901234567890", 4294967295u },
        { "12x3", 12 },
    };
    for (const auto &[text, seconds] : cases)
        EXPECT_EQ(CKestravoSubscribe::IntervalSeconds(QString::fromUtf8(text)), seconds) << text;
}

TEST_F(SubscribeRequestTest, AStreamClosesTheDialogWithItsFirstResponseAndGoesOnDrawing)
{
    // Five later updates, 20 ms apart, so most of them arrive after the dialog has closed.
    target.SetSubscribe(Stream("up", 5, std::chrono::milliseconds(20)));
    auto dialog = Dialog();
    Subscribe(*dialog);
    EXPECT_FALSE(dialog->isVisible());
    // The dialog finished with result 0, as the check requires, and it is destroyed next while the
    // stream goes on.
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_TRUE(dialog->ResponseReceived);
    dialog.reset();

    // Later responses keep arriving with no dialog open.
    ASSERT_TRUE(target.WaitForEnded(target.Calls().size() - 1));
    Drain();
    const QString later = QStringLiteral("\"timestamp\": 200\n");
    EXPECT_TRUE(TreeDump(*tree).startsWith(QStringLiteral("\"timestamp\": 100\n")))
        << "the first response started the tree afresh";
    // All five later updates are drawn into the tree even though no dialog is open any more.
    EXPECT_EQ(TreeDump(*tree).count(later), 5) << TreeDump(*tree).toStdString();
    EXPECT_TRUE(TreeDump(*tree).contains(QStringLiteral("\"later\":\"up\"")));
}

TEST_F(SubscribeRequestTest, RedirectedResponsesGrowTheFileWithOneStatusNodeEach)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("stream.txt"));
    // Two later updates. The expected five roots are status lines for the first update, the sync
    // response and the two later updates, plus one end line.
    target.SetSubscribe(Stream("up", 2));
    auto dialog = Dialog();
    RedirectTo(*dialog, output);
    ASSERT_EQ(dialog->OutputPath, output);
    Subscribe(*dialog);
    EXPECT_FALSE(dialog->isVisible());

    // One update, the sync response and two later updates, then the device's end.
    ASSERT_TRUE(target.WaitForEnded(target.Calls().size() - 1));
    ASSERT_TRUE(QTest::qWaitFor([this] { return tree->GetCount() == 5; }, 5000))
        << TreeDump(*tree).toStdString();
    Drain();
    EXPECT_EQ(tree->GetCount(), 5) << "the first response cleared the tree";
    // The last root is skipped here; it is the end line checked below.
    for (TreeItem item = tree->GetRootItem(); item != tree->GetLastRootItem();
         item = tree->GetNextSiblingItem(item)) {
        EXPECT_TRUE(tree->GetItemText(item).contains(QStringLiteral("File Updated - ") + output));
    }
    EXPECT_EQ(EndLines(*tree), std::vector<TreeItem>({ tree->GetLastRootItem() }));
    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    // The file holds the responses in text form: one first update, one sync response and two later
    // updates.
    EXPECT_EQ(text.count(QStringLiteral("timestamp: 100")), 1);
    EXPECT_EQ(text.count(QStringLiteral("sync_response: true")), 1);
    EXPECT_EQ(text.count(QStringLiteral("timestamp: 200")), 2) << text.toStdString();
}

TEST_F(SubscribeRequestTest, ARedirectedStreamWritesItsStatusLinesIntoItsOwnUnselectedTree)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("stream.txt"));
    target.SetSubscribe(Stream("up", 2));
    auto dialog = Dialog();
    RedirectTo(*dialog, output);
    ASSERT_EQ(dialog->OutputPath, output);

    // A second session opens and is selected before the stream starts.
    auto *other = new SiteRecord;
    other->Name = "switch";
    other->Client = new gNMIClient("127.0.0.1", target.Port(), 20, "", "", "", "", "");
    ASSERT_TRUE(other->Client->Connect());
    main.Results()->AddSessionTab(other);
    CTreeControl *shown = main.Results()->ActiveResultTree;
    ASSERT_NE(shown, tree);
    ASSERT_TRUE(QTest::qWaitFor([shown] { return shown->GetCount() > 0; }, 10000));
    const QString shownBefore = TreeDump(*shown);

    Subscribe(*dialog);
    // Four responses, then the device's end.
    ASSERT_TRUE(target.WaitForEnded(target.Calls().size() - 1));
    ASSERT_TRUE(QTest::qWaitFor([this] { return tree->GetCount() == 5; }, 5000))
        << TreeDump(*tree).toStdString();
    Drain();
    EXPECT_EQ(main.Results()->ActiveResultTree, shown);
    // The snapshot from before the stream must not change, so no status line went to the selected
    // tab.
    EXPECT_EQ(TreeDump(*shown), shownBefore) << "the selected session's tree is untouched";
    EXPECT_EQ(tree->GetCount(), 5) << "the first response cleared the stream's own tree";
    for (TreeItem item = tree->GetRootItem(); item != tree->GetLastRootItem();
         item = tree->GetNextSiblingItem(item)) {
        EXPECT_TRUE(tree->GetItemText(item).contains(QStringLiteral("File Updated - ") + output));
    }
    EXPECT_EQ(EndLines(*tree), std::vector<TreeItem>({ tree->GetLastRootItem() }));
}

TEST_F(SubscribeRequestTest, AStreamThatEndsOnItsOwnSaysSoInOneLineOfItsOwnTree)
{
    // Invalid UTF-8 in a string field: the client cannot read the answer and cuts the call.
    gnmi::SubscribeResponse unreadable = Update(300, "hostname", "dev\xff\xfe");
    SubscribeScript cut = Stream("up");
    cut.responses.push_back(unreadable);
    SubscribeScript lost = Stream("up", 3);
    lost.endStatus = grpc::Status(grpc::StatusCode::UNAVAILABLE, "connection lost");
    SubscribeScript restarting = Stream("up", 2);
    restarting.endStatus = grpc::Status(grpc::StatusCode::UNAVAILABLE, "device restarting");
    struct Case
    {
        const char *name;
        int listMode;
        SubscribeScript script;
        bool redirect;
        bool otherTabSelected;
        QString reason; // empty: no line
        int responses; // roots drawn from the stream's responses, before the line
    };
    // Roots drawn from a stream of n later updates: the first update's timestamp root and its
    // leaf, the sync root and its separator, and one timestamp root for each later update
    // (the later leaf is drawn once); redirected, one status line per response.
    const auto drawn = [](int later) { return 4 + later + (later > 0 ? 1 : 0); };
    // For the unreadable answer only the first update's two roots are expected. For the redirected
    // case, four status lines are expected: first update, sync and two later updates. The poll
    // case adds three roots for the answer to its one poll. A once stream that ends normally gets
    // no end line and draws only what the drawn(0) formula counts.
    const Case cases[] = {
        { "the device closes a stream", CKestravoSubscribe::StreamRadioId, Stream("up", 3), false,
            false, DeviceEndedStreamText(), drawn(3) },
        { "the device fails a stream, its tab not selected", CKestravoSubscribe::StreamRadioId,
            lost, false, true, QStringLiteral("connection lost"), drawn(3) },
        { "an answer that cannot be read, after a good one", CKestravoSubscribe::StreamRadioId, cut,
            false, false, QString::fromUtf8(kestravo::UnreadableStreamAnswerText), 2 },
        { "a redirected stream that the device fails", CKestravoSubscribe::StreamRadioId,
            restarting, true, true, QStringLiteral("device restarting"), 4 },
        { "the device closes a poll stream", CKestravoSubscribe::PollRadioId, Stream("up", 0),
            false, false, DeviceEndedStreamText(), drawn(0) + 3 },
        { "a once subscription that the device fails", CKestravoSubscribe::OnceRadioId, lost, false,
            false, QStringLiteral("connection lost"), drawn(0) },
        { "a once subscription ends as it should", CKestravoSubscribe::OnceRadioId, Stream("up", 3),
            false, false, QString(), drawn(0) },
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("stream.txt"));
    CTreeControl *shown = tree;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case table is const, so the script is copied before pollLimit is set.
        SubscribeScript script = c.script;
        // A poll stream ends only when the device ends it: here after the set of one poll.
        if (c.listMode == CKestravoSubscribe::PollRadioId) {
            script.pollLimit = 1;
        }
        target.SetSubscribe(script);
        // The other tab is opened only once. Every later case, selected or not, then runs with
        // that tab shown and checks that it stays untouched.
        if (c.otherTabSelected && shown == tree) {
            auto *other = new SiteRecord;
            other->Name = "switch";
            other->Client = new gNMIClient("127.0.0.1", target.Port(), 20, "", "", "", "", "");
            ASSERT_TRUE(other->Client->Connect());
            main.Results()->AddSessionTab(other);
            shown = main.Results()->ActiveResultTree;
            ASSERT_TRUE(QTest::qWaitFor([shown] { return shown->GetCount() > 0; }, 10000));
        }
        const QString shownBefore = TreeDump(*shown);
        // from and to bracket the whole stream, so the end line's stamp must fall in a second
        // between them.
        const QDateTime from = QDateTime::currentDateTime();
        auto dialog = Dialog();
        dialog->Radio(c.listMode)->click();
        if (c.redirect)
            RedirectTo(*dialog, output);
        Subscribe(*dialog);
        ASSERT_FALSE(dialog->isVisible()) << dialog->ErrorText().toStdString();
        if (c.listMode == CKestravoSubscribe::PollRadioId) {
            // The poll is sent from the test; the device answers it and then ends the stream
            // because of pollLimit.
            ASSERT_TRUE(client->WritePoll());
        }
        ASSERT_TRUE(target.WaitForEnded(target.Calls().size() - 1));
        // The thread must have returned before draining, so that its end line is already queued
        // behind the responses.
        ASSERT_TRUE(WaitForStreamThread());
        Drain();
        const QDateTime to = QDateTime::currentDateTime();

        const std::vector<TreeItem> lines = EndLines(*tree);
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(lines.empty()) << TreeDump(*tree).toStdString();
            EXPECT_EQ(tree->GetCount(), c.responses) << TreeDump(*tree).toStdString();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << TreeDump(*tree).toStdString();
        // The end line comes after every drawn response, even when it was queued after them.
        EXPECT_EQ(lines.front(), tree->GetLastRootItem()) << "after every response";
        EXPECT_EQ(tree->GetCount(), c.responses + 1) << TreeDump(*tree).toStdString();
        EXPECT_TRUE(IsEndLine(tree->GetItemText(lines.front()), c.reason, from, to))
            << tree->GetItemText(lines.front()).toStdString();
        // The end line is marked with the tree's error data.
        EXPECT_EQ(tree->GetItemData(lines.front()), CTreeControl::ErrorItemData);
        // When redirected, every root before the end line must be a file status line.
        for (TreeItem item = tree->GetRootItem(); c.redirect && item != lines.front();
             item = tree->GetNextSiblingItem(item)) {
            EXPECT_TRUE(tree->GetItemText(item).contains(QStringLiteral("File Updated - ")));
        }
        if (shown != tree) {
            EXPECT_EQ(TreeDump(*shown), shownBefore) << "the selected tree is untouched";
        }
    }
}

TEST_F(SubscribeRequestTest, TheEndLineFollowsEveryResponseTheStreamQueued)
{
    // Many responses, each a leaf of its own, are still queued when the stream ends: they take
    // several of the queue's batches to draw.
    // The later ones go out only once the dialog has closed, while the test holds the UI
    // thread.
    constexpr int Later = 600;
    // An interval of zero sends the later updates back to back. Each has its own timestamp 1000+n
    // and its own leaf, so each draws its own root.
    SubscribeScript script = Stream("up", Later, std::chrono::microseconds(0));
    auto go = std::make_shared<std::atomic<bool>>(false);
    auto sent = std::make_shared<std::atomic<int>>(0);
    script.makeStreamResponse = [go, sent] {
        // Each response waits for go for up to ten seconds, so nothing after the first responses
        // is sent until the dialog has closed.
        for (int wait = 0; !*go && wait < 1000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int n = ++*sent;
        return std::optional(Update(1000 + n, "leaf" + std::to_string(n), "v"));
    };
    script.endStatus = grpc::Status(grpc::StatusCode::UNAVAILABLE, "connection lost");
    target.SetSubscribe(script);
    auto dialog = Dialog();
    Subscribe(*dialog);
    ASSERT_FALSE(dialog->isVisible());
    *go = true;
    ASSERT_TRUE(WaitForStreamThread());
    // WaitForStreamThread did not run the event loop, so all 600 later updates and the earlier
    // responses are still queued when the stream ends.
    EXPECT_GT(ResponseQueue::Of(main.Results())->Pending(), size_t(Later));
    Drain();

    const std::vector<TreeItem> lines = EndLines(*tree);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front(), tree->GetLastRootItem());
    // The first update's leaf is "first", so only the later leaves match "\"leaf".
    EXPECT_EQ(TreeDump(*tree).count(QStringLiteral("\"leaf")), Later);
}

TEST_F(SubscribeRequestTest, AStreamTheOperatorStopsAddsNoLine)
{
    struct Case
    {
        const char *name;
        std::function<void()> stop;
    };
    // A refused subscription in a second dialog also stops the first stream, and no end line is
    // added for it.
    const Case cases[] = {
        { "another request's dialog opens",
            [this] {
                // As the operations pane does before it opens the dialog.
                main.Results()->SessionById(sessionId)->StopStreamThread();
            } },
        { "a new subscription that the device refuses",
            [this] {
                SubscribeScript refused;
                refused.failBeforeFirst = true;
                refused.endStatus = grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no path");
                target.SetSubscribe(refused);
                auto second = Dialog();
                Subscribe(*second, "nowhere");
                EXPECT_TRUE(second->isVisible());
                EXPECT_EQ(second->ErrorText(), QStringLiteral("no path"));
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An endless stream, 20 ms apart. Its call index is noted before Subscribe so the wait
        // below follows this stream.
        target.SetSubscribe(Stream("up", 0, std::chrono::milliseconds(20)));
        const size_t call = target.Calls().size();
        auto dialog = Dialog();
        Subscribe(*dialog);
        ASSERT_FALSE(dialog->isVisible());
        // Stopping drops what is still queued: the later responses are drawn first.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return TreeDump(*tree).contains(QStringLiteral("\"later\":\"up\"")); },
            10000));
        // The later updates were already drawn before stopping, so an empty EndLines result shows
        // that the stop added no line, not that the queue was dropped.
        c.stop();
        EXPECT_TRUE(target.WaitForEnded(call));
        EXPECT_TRUE(target.Calls()[call].cancelled);
        Drain();
        EXPECT_TRUE(EndLines(*tree).empty()) << TreeDump(*tree).toStdString();
    }
}

TEST_F(SubscribeRequestTest, AStreamThatEndsBeforeAnyResponseLeavesItsTextInTheErrorBox)
{
    struct Case
    {
        const char *name;
        grpc::Status status;
        QString expected;
    };
    const Case cases[] = {
        { "rejected path", grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "path rejected"),
            QStringLiteral("path rejected") },
        { "closed without a response", grpc::Status::OK,
            CKestravoSubscribe::EndedWithoutResponseText() },
    };
    // One dialog serves both cases, because a failed request leaves it open and ready to submit
    // again.
    auto dialog = Dialog();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SubscribeScript script;
        script.failBeforeFirst = true;
        // An OK status with no response still counts as a failure, and it shows
        // EndedWithoutResponseText.
        script.endStatus = c.status;
        target.SetSubscribe(script);
        Subscribe(*dialog, "nowhere");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->ErrorText(), c.expected);
        EXPECT_FALSE(dialog->ResponseReceived);
    }
    // Neither failure drew anything; the tree still holds only the capabilities.
    EXPECT_EQ(TreeDump(*tree), capabilitiesView);
}

TEST_F(SubscribeRequestTest, AStreamThreadThatCannotStartIsReported)
{
    auto dialog = Dialog();
    dialog->refuseThread = true;
    Subscribe(*dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->ErrorText(), CKestravoSubscribe::ThreadFailedText());
    // The thread start is refused before any Subscribe call reaches the target.
    EXPECT_TRUE(target.Calls("Subscribe").empty());
}

TEST_F(SubscribeRequestTest, CancelStopsTheSubscriptionAndNothingItSendsIsDrawn)
{
    struct Case
    {
        const char *name;
        SubscribeScript script;
        size_t responsesBeforeCancel;
    };
    SubscribeScript silent;
    silent.neverAnswer = true;
    // Responses that reach the client while the UI thread is busy with the cancel.
    SubscribeScript fast = Stream("late", 0, std::chrono::microseconds(0));
    const Case cases[] = {
        { "a silent device", silent, 0 },
        { "responses arriving during the cancel", fast, 50 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        target.SetSubscribe(c.script);
        const size_t index = target.Calls().size();
        auto dialog = Dialog();
        // The call is held until the Wait dialog shows; meanwhile the UI thread is busy here,
        // so whatever arrives before the cancel is still queued.
        kestravo::testsupport::CallScript held;
        // Only the fast case holds the call. The target then releases it from inside the Wait
        // dialog, once that dialog is showing.
        held.hold = c.responsesBeforeCancel > 0;
        target.SetScript("Subscribe", held);
        ModalDriver::OnNextModal([&](QWidget *modal) {
            auto *wait = qobject_cast<CKestravoWait *>(modal);
            ASSERT_NE(wait, nullptr);
            EXPECT_TRUE(target.WaitForCalls(index + 1));
            if (c.responsesBeforeCancel > 0) {
                EXPECT_TRUE(target.WaitForHeld(1));
                target.Release();
                EXPECT_TRUE(target.WaitForResponses(index, c.responsesBeforeCancel));
                // Waited for without running the event loop, which would take the worker's
                // close and the queued responses before the cancel.
                QElapsedTimer clock;
                clock.start();
                // streamActive is polled without the event loop, so the worker's close and the
                // queued responses are not processed before the cancel.
                while (!client->streamActive && clock.elapsed() < 10000)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                EXPECT_TRUE(client->streamActive);
            } else {
                // The silent device never answers, so the cancel comes once the target has seen
                // the request.
                EXPECT_TRUE(target.WaitForRequests(index, 1));
            }
            wait->OnCancelButton();
        });
        Subscribe(*dialog);
        // The hold is reset so that later cases and TearDown see no held Subscribe calls.
        target.SetScript("Subscribe", kestravo::testsupport::CallScript());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->ErrorText(), QStringLiteral("Canceled by user."));
        EXPECT_TRUE(target.WaitForEnded(index));
        EXPECT_TRUE(target.Calls()[index].cancelled);
        Drain();
        // Nothing the cancelled call sent was drawn, and its stream thread has returned.
        EXPECT_EQ(TreeDump(*tree), capabilitiesView);
        EXPECT_FALSE(main.Results()->SessionById(sessionId)->isStreamThreadRunning());
    }
}

TEST_F(SubscribeRequestTest, ASecondSubscriptionStartsOnlyAfterTheFirstHasReturned)
{
    target.SetSubscribe(Stream("one"));
    auto first = Dialog();
    Subscribe(*first);
    ASSERT_FALSE(first->isVisible());
    const size_t firstCall = target.Calls().size() - 1;
    // Ten responses show that the first stream is running before the second dialog starts.
    ASSERT_TRUE(target.WaitForResponses(firstCall, 10));

    target.SetSubscribe(Stream("two", 3));
    auto second = Dialog();
    Subscribe(*second);
    EXPECT_FALSE(second->isVisible());
    // One start attempt was made, and by then the first stream's thread had already returned.
    ASSERT_EQ(second->earlierThreadRunning, std::vector<bool>({ false }));
    EXPECT_TRUE(target.WaitForEnded(firstCall));
    EXPECT_TRUE(target.Calls()[firstCall].cancelled);

    ASSERT_TRUE(target.WaitForEnded(target.Calls().size() - 1));
    Drain();
    const QString dump = TreeDump(*tree);
    EXPECT_TRUE(dump.contains(QStringLiteral("\"later\":\"two\""))) << dump.toStdString();
    // Nothing from the first stream reaches the tree after the second one starts.
    EXPECT_FALSE(dump.contains(QStringLiteral("one"))) << dump.toStdString();
}

TEST_F(SubscribeRequestTest, TheOperationsPaneOpensTheDialogForTheSelectedSession)
{
    QString site;
    gNMIClient *dialogClient = nullptr;
    // Any modal other than the Subscribe dialog leaves site and client empty, so the checks fail.
    // Closing the modal lets RunOperation return.
    ModalDriver::OnNextModal([&](QWidget *modal) {
        if (auto *subscribe = qobject_cast<CKestravoSubscribe *>(modal)) {
            site = subscribe->SiteName;
            dialogClient = subscribe->Client;
        }
        modal->close();
    });
    CKestravoOperations *operations = main.Operations();
    operations->RunOperation(
        operations->OperationItem(CKestravoOperations::Operation::SubscribeRequest));
    EXPECT_EQ(site, QStringLiteral("router"));
    EXPECT_EQ(dialogClient, client);
}

} // namespace
