#include "ckestravoresults.h"

#include "ckestravooperations.h"
#include "ctreecontrol.h"
#include "faketarget.h"
#include "gnmiclient.h"
#include "modaldriver.h"
#include "responsequeue.h"
#include "resultpathindex.h"
#include "resultsession.h"
#include "siterecord.h"
#include "subscribehandoff.h"
#include "waitwithoutdraining.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using kestravo::gNMIClient;
using kestravo::testsupport::CallScript;
using kestravo::testsupport::FakeTarget;
using kestravo::testsupport::SubscribeScript;

namespace {

// A stream as fast as the target can send: one counter with a new value each time.
SubscribeScript FastStream()
{
    SubscribeScript script;
    gnmi::Notification *first = script.responses.emplace_back().mutable_update();
    first->set_timestamp(1);
    gnmi::Update *update = first->add_update();
    update->mutable_path()->add_elem()->set_name("counter");
    update->mutable_val()->set_uint_val(1);
    script.streamResponse = script.responses.front();
    script.streamResponse.mutable_update()->set_timestamp(2);
    script.interval = std::chrono::microseconds(0);
    return script;
}

// A results pane that records when it would open the Site Manager.
class TestResults : public CKestravoResults
{
public:
    int siteManagerOpenings = 0;
    bool sitesSession = true;

protected:
    void OpenSiteManager() override { ++siteManagerOpenings; }
    bool isSitesSession() const override { return sitesSession; }
};

class ResultsPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gnmi::CapabilityResponse answer;
        answer.set_gnmi_version("0.10.0");
        answer.add_supported_models()->set_name("openconfig-interfaces");
        answer.add_supported_encodings(gnmi::JSON_IETF);
        target.SetCapabilities(answer);
        pane.resize(600, 400);
        pane.show();
    }
    void TearDown() override { pane.EndAllSessions(); }

    // Connected clients, made side by side (each Connect takes a second).
    std::vector<SiteRecord *> ConnectedSites(const std::vector<std::string> &names)
    {
        std::vector<SiteRecord *> sites;
        std::vector<std::future<bool>> connected;
        for (const std::string &name : names) {
            auto *site = new SiteRecord;
            site->Name = name;
            site->Client = new gNMIClient("127.0.0.1", target.Port(), 20, "", "", "", "", "");
            connected.push_back(
                std::async(std::launch::async, [site] { return site->Client->Connect(); }));
            sites.push_back(site);
        }
        for (auto &result : connected)
            EXPECT_TRUE(result.get());
        return sites;
    }

    // Adds a session and waits until its capabilities are shown.
    quint64 Add(SiteRecord *site)
    {
        const quint64 id = pane.AddSessionTab(site);
        CTreeControl *tree = pane.SessionById(id)->ResultTree();
        EXPECT_TRUE(QTest::qWaitFor([tree] { return tree->GetCount() > 0; }, 10000));
        return id;
    }

    QStringList TabTexts() const
    {
        QStringList texts;
        for (int i = 0; i < pane.TabControl()->GetItemCount(); ++i)
            texts << pane.TabControl()->GetItemText(i).trimmed();
        return texts;
    }

    void CloseTab(int index)
    {
        pane.TabControl()->HotCloseBoxIndex = index;
        pane.OnTabCloseClick();
    }

    FakeTarget target;
    TestResults pane;
};

TEST_F(ResultsPaneTest, StartsWithOnlyNewSiteAndNothingSelected)
{
    EXPECT_EQ(TabTexts(), QStringList({ "New Site" }));
    EXPECT_EQ(pane.TabControl()->GetCurSel(), -1);
    EXPECT_EQ(pane.ActiveResultTree, nullptr);
}

// A session tab shows its whole name beside its close box, measured in the font the pane
// draws the caption with: the spaces after the name are narrower than the box in many fonts.
TEST_F(ResultsPaneTest, ATabShowsItsWholeNameBesideItsCloseBox)
{
    CTabControl *tabs = pane.TabControl();
    const QStringList names = { "127.0.0.1", "a", "[::1]:57400", "core-router-07.example.net",
        "WWWWWWWWWWWW", QStringLiteral("m\u00fcnchen-\u00e9t\u00e9") };
    for (const QString &name : names)
        tabs->InsertItem(0, name + QStringLiteral("      "), 1);
    const QFontMetrics drawing(tabs->font());
    struct Layout
    {
        int selection; // the tab control's selection while checking tab i; -1 for the tab itself
        int captionLeft;
    };
    for (const Layout layout : { Layout { -1, 27 }, Layout { tabs->GetItemCount() - 1, 25 } }) {
        for (int i = 0; i + 1 < tabs->GetItemCount(); ++i) {
            tabs->SetCurSel(layout.selection == -1 ? i : layout.selection);
            const QString name = tabs->GetItemText(i).trimmed();
            const QRect tab = tabs->GetItemRect(i);
            const QRect caption(tab.left() + layout.captionLeft, tab.top(),
                drawing.horizontalAdvance(name), tab.height());
            const QRect box = tabs->CloseBoxRect(i);
            SCOPED_TRACE(name.toStdString() + (layout.selection == -1 ? " selected" : " other"));
            EXPECT_GE(tab.width(), 75);
            EXPECT_TRUE(tab.contains(caption)) << caption.right() << " " << tab.right();
            EXPECT_TRUE(tab.contains(box));
            EXPECT_FALSE(caption.intersects(box)) << caption.right() << " " << box.left();
        }
    }
}

TEST_F(ResultsPaneTest, NewSessionsComeFirstWithTheirOwnTrees)
{
    const std::vector<SiteRecord *> sites = ConnectedSites({ "first", "second" });
    const quint64 first = Add(sites[0]);
    CTreeControl *firstTree = pane.ActiveResultTree;
    EXPECT_EQ(pane.TabControl()->GetItemText(0), QStringLiteral("first      "));
    EXPECT_EQ(firstTree->GetItemText(firstTree->GetRootItem()), QStringLiteral("gNMI version"));
    firstTree->InsertItem(u"marker");

    const quint64 second = Add(sites[1]);
    EXPECT_NE(first, second);
    EXPECT_EQ(TabTexts(), QStringList({ "second", "first", "New Site" }));
    EXPECT_EQ(pane.TabControl()->GetCurSel(), 0);
    EXPECT_EQ(pane.ActiveResultTree, pane.SessionById(second)->ResultTree());
    EXPECT_TRUE(pane.ActiveResultTree->isVisible());
    EXPECT_FALSE(firstTree->isVisible());
    EXPECT_EQ(firstTree->GetCount(), 7); // capabilities view and the marker, kept while hidden
    EXPECT_EQ(ResultPathIndex::Of(firstTree) != nullptr, true);
}

TEST_F(ResultsPaneTest, ClosingATabSelectsItsLeftNeighbour)
{
    const std::vector<SiteRecord *> sites = ConnectedSites({ "a", "b", "c" });
    for (SiteRecord *site : sites)
        Add(site);
    // Tabs: c, b, a, New Site. "c" is selected; close "a", which is not.
    CloseTab(2);
    EXPECT_EQ(TabTexts(), QStringList({ "c", "b", "New Site" }));
    EXPECT_EQ(pane.TabControl()->GetCurSel(), 1);
    EXPECT_EQ(pane.ActiveResultTree, pane.SessionOfTab(1)->ResultTree());
    EXPECT_EQ(pane.SessionCount(), 2);
    // Closing the first tab selects the new first tab.
    QTest::qWait(150);
    CloseTab(0);
    EXPECT_EQ(TabTexts(), QStringList({ "b", "New Site" }));
    EXPECT_EQ(pane.TabControl()->GetCurSel(), 0);
    EXPECT_EQ(pane.siteManagerOpenings, 0);
}

TEST_F(ResultsPaneTest, ClosingTheLastSessionOpensTheSiteManagerOnlyWithSitesSession)
{
    for (bool sitesSession : { true, false }) {
        pane.sitesSession = sitesSession;
        pane.siteManagerOpenings = 0;
        Add(ConnectedSites({ "only" }).front());
        QTest::qWait(150);
        CloseTab(0);
        // The tab control's own handling of the same press selects "New Site" once more.
        pane.TabControl()->SetCurSel(0);
        pane.OnTabSelChange();
        EXPECT_EQ(TabTexts(), QStringList({ "New Site" }));
        EXPECT_EQ(pane.TabControl()->GetCurSel(), -1);
        EXPECT_EQ(pane.ActiveResultTree, nullptr);
        EXPECT_EQ(pane.siteManagerOpenings, sitesSession ? 1 : 0) << sitesSession;
        QTest::qWait(150);
    }
}

TEST_F(ResultsPaneTest, NewSiteOpensTheSiteManagerAndKeepsTheSelection)
{
    Add(ConnectedSites({ "a" }).front());
    // Hovering "New Site" has no close box: a click there closes nothing.
    CloseTab(1);
    EXPECT_EQ(pane.SessionCount(), 1);
    QTest::qWait(150);
    pane.TabControl()->SetCurSel(1);
    pane.OnTabSelChange();
    EXPECT_EQ(pane.siteManagerOpenings, 1);
    EXPECT_EQ(pane.TabControl()->GetCurSel(), 0);
}

TEST_F(ResultsPaneTest, ClosingASessionEndsItsStreamThread)
{
    const quint64 id = Add(ConnectedSites({ "a" }).front());
    ResultSession *session = pane.SessionById(id);
    std::atomic<bool> stopped = false;
    gNMIClient *client = session->Client();
    target.SetScript(
        "Capabilities", CallScript { grpc::Status::OK, std::chrono::milliseconds(0), true });
    // A thread that blocks in a call until it is cancelled, as a subscription does.
    session->StartStreamThread([client, &stopped] {
        client->Capabilities();
        stopped = true;
    });
    ASSERT_TRUE(target.WaitForHeld(1));
    CloseTab(0);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(pane.SessionById(id), nullptr);
    target.Release();
}

TEST_F(ResultsPaneTest, CapabilitiesFailureKeepsTheTreeAndTellsIt)
{
    const quint64 id = Add(ConnectedSites({ "a" }).front());
    CTreeControl *tree = pane.ActiveResultTree;
    ResultPathIndex::DeleteAllItems(tree);
    tree->InsertItem(u"get result");
    // Slow enough that the Wait dialog shows before the failure is told.
    target.SetScript("Capabilities",
        CallScript { grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "denied"),
            std::chrono::milliseconds(300) });
    QString instruction, content;
    ModalDriver::OnNextModalOf<QMessageBox>([&](QMessageBox *box) {
        instruction = box->text();
        content = box->informativeText();
        box->accept();
    });
    CKestravoOperations::RenderCapabilities(&pane, id);
    EXPECT_EQ(instruction, QStringLiteral("Capabilities request to server failed"));
    EXPECT_TRUE(content.contains(QStringLiteral("denied"))) << content.toStdString();
    EXPECT_EQ(tree->GetCount(), 1);
    EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), QStringLiteral("get result"));
}

TEST_F(ResultsPaneTest, CancelInTheWaitDialogLeavesTheView)
{
    const quint64 id = Add(ConnectedSites({ "a" }).front());
    CTreeControl *tree = pane.ActiveResultTree;
    const int shown = tree->GetCount();
    target.SetScript(
        "Capabilities", CallScript { grpc::Status::OK, std::chrono::milliseconds(0), true });
    ModalDriver::OnNextModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    CKestravoOperations::RenderCapabilities(&pane, id);
    EXPECT_EQ(tree->GetCount(), shown);
    target.Release();
}

// The operations pane acting on the test's results pane; request dialogs are only counted.
class TestOperations : public CKestravoOperations
{
public:
    explicit TestOperations(CKestravoResults *pane)
        : results(pane)
    {
    }
    std::vector<Operation> opened;

protected:
    CKestravoResults *Results() const override { return results; }
    void OpenRequestDialog(Operation operation, ResultSession *) override
    {
        opened.push_back(operation);
    }

private:
    CKestravoResults *results;
};

// The main instructions of the message boxes that act shows, each accepted.
QStringList MessagesDuring(const std::function<void()> &act)
{
    QStringList shown;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&shown] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            shown << box->text();
            box->accept();
        }
    });
    watcher.start(10);
    act();
    return shown;
}

// Starts a STREAM subscription on the session whose responses go through the pane's queue
// into the session's tree, as the Subscribe dialog starts it.
void StartTreeStream(CKestravoResults &pane, ResultSession *session)
{
    auto feed = ResponseQueue::Of(&pane)->OpenFeed();
    session->StartStreamThread(
        [client = session->Client(), handOff = ResponseHandOff(feed, &pane, session->id())] {
            client->Subscribe("STREAM", "interfaces", "SAMPLE", 1, handOff, nullptr, "");
        },
        feed);
}

// The UI thread closes a tab while its stream thread waits for room in a full queue: the
// close wakes the stream thread instead of waiting for a drain that cannot come.
TEST_F(ResultsPaneTest, ClosingATabWhileItsStreamWaitsForRoomEndsPromptly)
{
    const quint64 id = Add(ConnectedSites({ "a" }).front());
    ResultSession *session = pane.SessionById(id);
    ResponseQueue *queue = ResponseQueue::Of(&pane);
    queue->SetCapacity(4, 1 << 20);
    target.SetSubscribe(FastStream());
    StartTreeStream(pane, session);
    ASSERT_TRUE(WaitWithoutDraining([&] { return queue->WaitingProducers() == 1; }));

    // Should the close wait for the stream thread, this lets it go after a while, so that a
    // fault shows as a slow close rather than a hung test.
    std::atomic<bool> closed = false;
    std::thread watchdog([&] {
        WaitWithoutDraining([&] { return closed.load(); }, 5000);
        if (!closed)
            queue->SetCapacity(1 << 20, 1 << 30);
    });
    QElapsedTimer clock;
    clock.start();
    CloseTab(0);
    closed = true;
    const qint64 elapsed = clock.elapsed();
    watchdog.join();
    EXPECT_LT(elapsed, 2000);
    EXPECT_EQ(pane.SessionById(id), nullptr);
    // What the stream had queued is freed with its session.
    EXPECT_EQ(queue->Pending(), 0u);
    EXPECT_EQ(queue->PendingBytes(), 0u);
}

// The dispatch of a Get stops the session's stream, also one that has not answered yet, and
// drops what the stream queued: nothing of it reaches the tree the Get draws.
TEST_F(ResultsPaneTest, TheDispatchOfAGetStopsTheStreamAndDropsWhatItQueued)
{
    struct Case
    {
        const char *name;
        bool answers;
    };
    for (const Case &c : { Case { "stream not answered yet", false },
             Case { "stream with queued responses", true } }) {
        const quint64 id = Add(ConnectedSites({ c.name }).front());
        ResultSession *session = pane.SessionById(id);
        ResponseQueue *queue = ResponseQueue::Of(&pane);
        SubscribeScript script = FastStream();
        script.neverAnswer = !c.answers;
        target.SetSubscribe(script);
        const size_t subscribes = target.Calls("Subscribe").size();
        StartTreeStream(pane, session);
        if (c.answers) {
            ASSERT_TRUE(WaitWithoutDraining([&] { return queue->Pending() >= 3; })) << c.name;
        } else {
            ASSERT_TRUE(WaitWithoutDraining([&] {
                const auto calls = target.Calls("Subscribe");
                return calls.size() > subscribes && !calls.back().requests.empty();
            })) << c.name;
        }

        TestOperations operations(&pane);
        operations.RunOperation(
            operations.OperationItem(CKestravoOperations::Operation::GetRequest));
        EXPECT_EQ(operations.opened.size(), 1u) << c.name;
        EXPECT_FALSE(session->isStreamThreadRunning()) << c.name;
        EXPECT_EQ(queue->Pending(), 0u) << c.name;

        // The Get's answer drawn into the tree stays as drawn.
        CTreeControl *tree = session->ResultTree();
        ResultPathIndex::DeleteAllItems(tree);
        tree->InsertItem(u"get result");
        QTest::qWait(100);
        EXPECT_EQ(tree->GetCount(), 1) << c.name;
        EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), QStringLiteral("get result")) << c.name;
        pane.EndAllSessions();
    }
}

TEST_F(ResultsPaneTest, OperationsWithoutASelectedSessionTellOnlyForAnOperation)
{
    TestOperations operations(&pane);
    CTreeControl *tree = operations.OperationTree();
    const TreeItem getRequest
        = operations.OperationItem(CKestravoOperations::Operation::GetRequest);
    EXPECT_EQ(MessagesDuring([&] { operations.RunOperation(getRequest); }),
        QStringList({ "No active connection exist" }));
    EXPECT_TRUE(MessagesDuring([&] {
        operations.RunOperation(tree->GetParentItem(getRequest));
    }).isEmpty());
    EXPECT_TRUE(operations.opened.empty());
}

// Subscribe Poll writes a poll request on the session's open POLL stream; without one it
// tells that there is none.
TEST_F(ResultsPaneTest, SubscribePollNeedsAnOpenPollStream)
{
    struct Case
    {
        const char *name;
        const char *listMode; // null: no subscription
        bool polled;
    };
    const std::vector<Case> cases = {
        { "POLL stream", "POLL", true },
        { "no subscription", nullptr, false },
        { "STREAM subscription", "STREAM", false },
    };
    kestravo::testsupport::SubscribeScript script;
    script.interval = std::chrono::milliseconds(50);
    target.SetSubscribe(script);
    for (const Case &c : cases) {
        const quint64 id = Add(ConnectedSites({ c.name }).front());
        ResultSession *session = pane.SessionById(id);
        gNMIClient *client = session->Client();
        auto responses = std::make_shared<std::atomic<int>>(0);
        size_t subscribeCall = 0;
        if (c.listMode) {
            const std::string mode = c.listMode;
            session->StartStreamThread([client, mode, responses] {
                client->Subscribe(
                    mode, "interfaces", "SAMPLE", 1,
                    [responses](gNMIClient *, gnmi::SubscribeResponse, bool) { ++*responses; },
                    nullptr, "");
            });
            ASSERT_TRUE(QTest::qWaitFor([&] { return *responses > 0; }, 10000)) << c.name;
            subscribeCall = target.Calls().size() - 1;
            ASSERT_EQ(target.Calls()[subscribeCall].method, "Subscribe");
        }
        TestOperations operations(&pane);
        const QStringList messages = MessagesDuring([&] {
            operations.RunOperation(
                operations.OperationItem(CKestravoOperations::Operation::SubscribePoll));
        });
        if (c.polled) {
            EXPECT_TRUE(messages.isEmpty()) << c.name;
            ASSERT_TRUE(target.WaitForRequests(subscribeCall, 2)) << c.name;
            const auto poll = target.Calls()[subscribeCall].Request<gnmi::SubscribeRequest>(1);
            EXPECT_TRUE(poll.has_poll()) << c.name;
            // The answer to the poll arrives on the stream like the first set.
            EXPECT_TRUE(QTest::qWaitFor([&] { return *responses >= 2; }, 10000)) << c.name;
        } else {
            EXPECT_EQ(messages, QStringList({ "No poll subscription for selected site" }))
                << c.name;
            if (c.listMode) {
                EXPECT_EQ(target.Calls()[subscribeCall].requests.size(), 1u) << c.name;
            }
        }
        EXPECT_TRUE(operations.opened.empty()) << c.name;
        pane.EndAllSessions();
    }
}

// A POLL stream whose call has ended while its thread is still busy with a response: the
// flag still says poll, the write fails, and the operator is told so.
TEST_F(ResultsPaneTest, SubscribePollTellsWhenThePollCannotBeWritten)
{
    kestravo::testsupport::SubscribeScript script;
    target.SetSubscribe(script);
    const quint64 id = Add(ConnectedSites({ "core" }).front());
    ResultSession *session = pane.SessionById(id);
    gNMIClient *client = session->Client();
    auto responses = std::make_shared<std::atomic<int>>(0);
    auto busy = std::make_shared<std::atomic<bool>>(true);
    // The stream thread is let go on every way out, so that the session can end.
    const std::shared_ptr<void> letGo(nullptr, [busy](void *) { *busy = false; });
    session->StartStreamThread([client, responses, busy] {
        client->Subscribe(
            "POLL", "interfaces", "SAMPLE", 1,
            [responses, busy](gNMIClient *, gnmi::SubscribeResponse, bool) {
                ++*responses;
                while (*busy)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            },
            nullptr, "");
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return *responses > 0; }, 10000));
    const size_t subscribeCall = target.Calls().size() - 1;
    ASSERT_EQ(target.Calls()[subscribeCall].method, "Subscribe");
    client->CancelStream();
    ASSERT_TRUE(client->pollActive);

    TestOperations operations(&pane);
    const QStringList messages = MessagesDuring([&] {
        operations.RunOperation(
            operations.OperationItem(CKestravoOperations::Operation::SubscribePoll));
    });
    *busy = false;
    EXPECT_EQ(messages, QStringList({ "Poll request to server failed" }));
    EXPECT_EQ(target.Calls()[subscribeCall].requests.size(), 1u) << "no poll went out";
    pane.EndAllSessions();
}

} // namespace
