#include "ckestravorequestdialog.h"

#include "ckestravowait.h"
#include "faketarget.h"
#include "gnmiclient.h"
#include "modaldriver.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using kestravo::gNMIClient;
using kestravo::platform::DialogTemplate;
using kestravo::testsupport::CallScript;
using kestravo::testsupport::FakeTarget;

namespace {

DialogTemplate TestTemplate()
{
    return *DialogTemplate::FromJson(R"({
      "id": 9113, "caption": "Request", "size": [325, 202], "styles": ["popup", "caption", "sysmenu"],
      "controls": [
        {"id": 1013, "kind": "button", "text": "Go", "rect": [268, 99, 50, 14]},
        {"id": 1014, "kind": "edit", "rect": [7, 145, 311, 50], "styles": ["multiline", "readonly"]},
        {"id": 1017, "kind": "checkbox", "text": "Redirect output to file:", "rect": [7, 115, 89, 10]}
      ]})");
}

// A request dialog whose worker runs one Get of a fixed path, or nothing at all (an answer
// that is there before the Wait dialog could show), and holds after its call until the test
// lets it finish.
class TestRequest : public CKestravoRequestDialog
{
public:
    TestRequest(gNMIClient *client)
        : CKestravoRequestDialog(TestTemplate(), 1014, client, QStringLiteral("site"))
    {
    }
    // Whatever a test left closed, the worker must reach its end, or the wait for it would
    // never end; it ends here, while the members it reads still exist.
    ~TestRequest() override
    {
        OpenGates();
        WaitForWorker();
    }

    void OpenGates()
    {
        callGate = true;
        finishWorker = true;
    }

    void Request() { RunRequest(); }

    bool makeCall = true;
    std::vector<std::string> instantAnswer;
    std::atomic<bool> finishWorker = true;
    std::atomic<bool> workerDone = false;
    // Held closed, the worker waits between its look at RequestCancelled and its call.
    std::atomic<bool> callGate = true;
    std::atomic<bool> pastCheck = false;
    std::vector<std::string> Results;
    std::vector<std::vector<std::string>> shown;
    int reads = 0;

protected:
    void ReadRequest() override
    {
        ++reads;
        Results.clear();
        workerDone = false;
    }
    void RequestThreadProc() override
    {
        std::vector<std::string> answer = instantAnswer;
        if (makeCall && !RequestCancelled) {
            pastCheck = true;
            while (!callGate)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            answer = Client->Get("ALL", "interfaces", false);
        }
        while (!finishWorker)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!RequestCancelled)
            Results = std::move(answer);
        workerDone = true;
    }
    bool ApplyOutcome() override
    {
        if (Results.empty()) {
            ShowLastError();
            return false;
        }
        shown.push_back(Results);
        return true;
    }
};

gnmi::GetResponse AnswerWith(const std::string &name)
{
    gnmi::GetResponse answer;
    gnmi::Update *update = answer.add_notification()->add_update();
    update->mutable_path()->add_elem()->set_name(name);
    update->mutable_val()->set_string_val("up");
    return answer;
}

class RequestPatternTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gnmi::CapabilityResponse capabilities;
        capabilities.add_supported_encodings(gnmi::JSON_IETF);
        target.SetCapabilities(capabilities);
        ASSERT_TRUE(client.Connect());
        // Negotiated now, so that no Capabilities call runs in front of the requests.
        client.Capabilities();
        ASSERT_NE(client.encoding, -1);
        dialog = std::make_unique<TestRequest>(&client);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    void TearDown() override
    {
        target.Release();
        dialog.reset();
    }

    // Lets a worker that a test holds run to its end: for a test that stops early, so that
    // the Wait dialog ends and no wait is left without a bound.
    void OpenGates()
    {
        dialog->OpenGates();
        target.Release();
    }

    // Cancels the next Wait dialog once the target holds the request's call.
    void CancelOnceHeld(size_t held)
    {
        ModalDriver::OnNextModal([this, held](QWidget *modal) {
            auto *wait = qobject_cast<CKestravoWait *>(modal);
            ASSERT_NE(wait, nullptr);
            EXPECT_EQ(dialog->WaitDialog, wait);
            EXPECT_FALSE(dialog->ReactivateEnabled) << "disarmed while the Wait dialog shows";
            EXPECT_TRUE(target.WaitForHeld(held));
            wait->Item<QPushButton>(CKestravoWait::CancelButtonId)->click();
        });
    }

    void HoldGets()
    {
        target.SetScript(
            "Get", CallScript { grpc::Status::OK, std::chrono::milliseconds(0), true });
    }

    FakeTarget target;
    gNMIClient client { "127.0.0.1", target.Port(), 20, "", "", "", "", "" };
    std::unique_ptr<TestRequest> dialog;
};

TEST_F(RequestPatternTest, FastAnswerClosesTheWaitDialogAndShowsTheOutcome)
{
    struct Case
    {
        const char *name;
        bool makeCall;
    };
    // Without a call the worker is done before the Wait window exists; its close must
    // still end the Wait dialog once it shows.
    for (const Case &c : { Case { "device answers at once", true }, Case { "no call", false } }) {
        SCOPED_TRACE(c.name);
        dialog = std::make_unique<TestRequest>(&client);
        dialog->show();
        dialog->makeCall = c.makeCall;
        dialog->instantAnswer = { "instant" };
        target.SetGetResponse(AnswerWith("fast"));
        // A Wait dialog that the worker fails to close would be cancelled here, and the
        // cancel shows in the error box.
        ModalDriver::IfNextModalShows(
            [](QWidget *modal) {
                QTimer::singleShot(5000, modal, [modal] {
                    if (auto *wait = qobject_cast<CKestravoWait *>(modal))
                        wait->OnCancelButton();
                });
            },
            5000);
        dialog->Request();
        EXPECT_EQ(dialog->ErrorText(), QString());
        ASSERT_EQ(dialog->shown.size(), 1u);
        if (c.makeCall)
            EXPECT_NE(dialog->shown.front().front().find("fast"), std::string::npos);
        else
            EXPECT_EQ(dialog->shown.front(), std::vector<std::string> { "instant" });
        EXPECT_FALSE(dialog->isVisible()) << "an outcome ends the dialog";
        EXPECT_EQ(dialog->result(), 0);
        EXPECT_EQ(dialog->WaitDialog, nullptr);
        EXPECT_TRUE(dialog->ReactivateEnabled);
        EXPECT_FALSE(dialog->isWorkerRunning());
    }
}

TEST_F(RequestPatternTest, FailureTextGoesToTheErrorBoxAndTheDialogStaysOpen)
{
    target.SetScript(
        "Get", CallScript { grpc::Status(grpc::StatusCode::NOT_FOUND, "no such path") });
    dialog->Request();
    EXPECT_EQ(dialog->ErrorText(), QStringLiteral("no such path"));
    EXPECT_TRUE(dialog->shown.empty());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->ReactivateEnabled);
}

TEST_F(RequestPatternTest, CancelWhileTheDeviceHoldsTheCallKeepsTheDialogForANewRequest)
{
    dialog->SetErrorText(QStringLiteral("earlier failure"));
    target.SetGetResponse(AnswerWith("first"));
    HoldGets();
    CancelOnceHeld(1);
    dialog->Request();
    EXPECT_EQ(dialog->ErrorText(), QStringLiteral("Canceled by user."));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->RequestCancelled);
    EXPECT_TRUE(dialog->ReactivateEnabled);
    EXPECT_TRUE(dialog->shown.empty());
    ASSERT_TRUE(target.WaitForEnded(target.Calls().size() - 1));
    EXPECT_TRUE(target.Calls("Get").back().cancelled) << "the cancel reached the call";

    // The next request waits for the cancelled worker and shows only its own answer.
    target.SetScript("Get", CallScript {});
    target.SetGetResponse(AnswerWith("second"));
    dialog->Request();
    ASSERT_EQ(dialog->shown.size(), 1u);
    ASSERT_EQ(dialog->shown.front().size(), 1u);
    EXPECT_NE(dialog->shown.front().front().find("second"), std::string::npos);
    EXPECT_EQ(dialog->shown.front().front().find("first"), std::string::npos);
    EXPECT_EQ(target.Calls("Get").size(), 2u);
}

TEST_F(RequestPatternTest, CancelLeavesAStreamOfTheSameClientRunning)
{
    kestravo::testsupport::SubscribeScript stream;
    stream.neverAnswer = true;
    target.SetSubscribe(stream);
    std::thread streamThread([this] {
        client.Subscribe(
            "STREAM", "interfaces", "ON_CHANGE", 0, nullptr,
            [](const std::string &, const std::string &, bool) {}, "out");
    });
    ASSERT_TRUE(target.WaitForCalls(2));
    const size_t streamCall = 1; // after the negotiating Capabilities
    ASSERT_EQ(target.Calls()[streamCall].method, "Subscribe");
    ASSERT_TRUE(target.WaitForRequests(streamCall, 1));
    HoldGets();
    // The silent stream is held too: the cancel must wait for the Get as the second.
    CancelOnceHeld(2);
    dialog->Request();
    EXPECT_EQ(dialog->ErrorText(), QStringLiteral("Canceled by user."));
    ASSERT_EQ(target.Calls().back().method, "Get");
    ASSERT_TRUE(target.WaitForEnded(target.Calls().size() - 1));
    EXPECT_FALSE(target.WaitForEnded(streamCall, std::chrono::milliseconds(200)))
        << "the stream is not the request's call";
    client.CancelStream();
    streamThread.join();
}

TEST_F(RequestPatternTest, ClosingRightAfterACancelEndsOnceTheWorkerHasReturned)
{
    HoldGets();
    dialog->finishWorker = false;
    CancelOnceHeld(1);
    dialog->Request();
    ASSERT_EQ(dialog->ErrorText(), QStringLiteral("Canceled by user."));
    EXPECT_TRUE(dialog->isWorkerRunning()) << "the worker is held after its call";
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dialog->finishWorker = true;
    });
    dialog->reject(); // the close box
    release.join();
    EXPECT_TRUE(dialog->workerDone);
    EXPECT_FALSE(dialog->isWorkerRunning());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), CKestravoRequestDialog::IdCancel);
}

TEST_F(RequestPatternTest, AnEndAskedForWhileWaitingCancelsTheRequestFirst)
{
    HoldGets();
    ModalDriver::OnNextModal([this](QWidget *) {
        EXPECT_TRUE(target.WaitForHeld(1));
        dialog->EndDialog(0);
        EXPECT_TRUE(dialog->isVisible()) << "not while the worker runs";
    });
    dialog->Request();
    EXPECT_EQ(dialog->ErrorText(), QStringLiteral("Canceled by user."));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->isWorkerRunning());
    EXPECT_TRUE(dialog->shown.empty());
    ASSERT_TRUE(target.WaitForEnded(target.Calls().size() - 1));
    EXPECT_TRUE(target.Calls("Get").back().cancelled);
}

// A cancel that comes after the worker's last look at RequestCancelled and before the client
// has registered the call finds nothing to cancel. The dialog cancels again while it waits for
// the worker, so the call that starts late is cancelled too and nothing waits on the device.
TEST_F(RequestPatternTest, ACancelBeforeTheCallIsRegisteredStillReachesIt)
{
    HoldGets();
    dialog->callGate = false;
    ModalDriver::OnNextModal([this](QWidget *modal) {
        // Should an assertion end this early, the Wait dialog ends once the worker does.
        auto openGates = qScopeGuard([this] { OpenGates(); });
        auto *wait = qobject_cast<CKestravoWait *>(modal);
        ASSERT_NE(wait, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([this] { return dialog->pastCheck.load(); }, 5000));
        openGates.dismiss();
        wait->Item<QPushButton>(CKestravoWait::CancelButtonId)->click();
    });
    dialog->Request();
    ASSERT_EQ(dialog->ErrorText(), QStringLiteral("Canceled by user."));
    const size_t callsBefore = target.Calls().size();
    // Only now does the worker make its call, which the device holds.
    dialog->callGate = true;
    ASSERT_TRUE(target.WaitForHeld(1));
    ASSERT_EQ(target.Calls().size(), callsBefore + 1);

    // Should the call never be cancelled, the device lets it go after a while.
    std::atomic<bool> ended = false;
    std::thread fallback([this, &ended] {
        for (int i = 0; i < 1000 && !ended; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!ended)
            target.Release();
    });
    dialog->reject(); // the close box: the dialog waits for its worker
    ended = true;
    fallback.join();
    EXPECT_FALSE(dialog->isWorkerRunning());
    EXPECT_TRUE(dialog->shown.empty());
    ASSERT_TRUE(target.WaitForEnded(callsBefore));
    EXPECT_TRUE(target.Calls()[callsBefore].cancelled) << "the late call was cancelled";
}

} // namespace
