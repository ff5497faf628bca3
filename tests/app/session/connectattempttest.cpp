#include "connectattempt.h"

#include "ckestravoconnect.h"
#include "faketarget.h"
#include "gnmiclient.h"
#include "siterecord.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using kestravo::gNMIClient;
using kestravo::testsupport::FakeTarget;

namespace {

// The established TCP connections of this machine whose far end is the given port: the
// clients' side of their connections to a target on it. gRPC's sockets are dual-stack, so
// IPv4 connections show in the IPv6 table too.
int ConnectionsTo(int port)
{
    int count = 0;
    for (const char *path : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        std::ifstream table(path);
        std::string line;
        std::getline(table, line); // the header
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const size_t colon = remote.find(':');
            if (colon == std::string::npos)
                continue;
            const int remotePort = std::stoi(remote.substr(colon + 1), nullptr, 16);
            if (remotePort == port && state == "01")
                ++count;
        }
    }
    return count;
}

std::shared_ptr<ConnectAttempt> AttemptOn(int port, const std::string &caPath = {})
{
    auto site = std::make_unique<SiteRecord>();
    site->Name = "core";
    site->Host = "127.0.0.1";
    site->Port = std::to_string(port);
    site->TLS_CA = caPath;
    site->Client = new gNMIClient("127.0.0.1", port, 20, "", "", caPath, "", "");
    return std::make_shared<ConnectAttempt>(std::move(site));
}

// Runs the Connect dialog on the attempt; act, when given, runs after afterMs. A dialog still
// open after a minute is cancelled, so that a failing test ends.
int RunConnect(const std::shared_ptr<ConnectAttempt> &attempt, int afterMs,
    const std::function<void(CKestravoConnect &)> &act)
{
    CKestravoConnect dialog;
    dialog.Attempt = attempt;
    QPointer<CKestravoConnect> guard(&dialog);
    if (act)
        QTimer::singleShot(afterMs, &dialog, [&dialog, act] { act(dialog); });
    QTimer::singleShot(60000, &dialog, [guard] {
        if (guard)
            guard->OnCancelButton();
    });
    return dialog.DoModal();
}

// After a cancel, the attempt's record, client and connection go as soon as the worker is
// done, not when the next attempt is cancelled or the program ends.
TEST(ConnectAttemptTest, ACancelledAttemptIsFreedWhenItsWorkerReturns)
{
    FakeTarget target;
    std::shared_ptr<ConnectAttempt> attempt = AttemptOn(target.Port());
    const std::weak_ptr<ConnectAttempt> watched = attempt;
    // Cancel inside Connect, which then succeeds: the worker holds a live connection.
    const int result = RunConnect(attempt, 1300, [](CKestravoConnect &dialog) {
        dialog.Item<QPushButton>(CKestravoConnect::CancelButtonId)->click();
    });
    attempt.reset();
    EXPECT_EQ(result, CKestravoConnect::Cancelled);

    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.expired(); }, 15000))
        << "the attempt outlives its worker";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ConnectionsTo(target.Port()) == 0; }, 5000))
        << ConnectionsTo(target.Port()) << " connections still open";
    ConnectAttempt::JoinAbandoned();
}

// A port where nothing listens: the dialog ends as not connected once the client's timeout
// (20 s) has passed after the worker's one-second pause, not later. The bound leaves room
// for a slow machine and stays far below what waiting twice would take.
TEST(ConnectAttemptTest, AClosedPortEndsTheDialogWhenTheTimeoutHasPassed)
{
    // A port bound but never listened on: connections to it are refused, and no other test
    // running beside this one can be handed it while it is held (a freed port can be, and a
    // connect would then succeed before the timeout).
    const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    QElapsedTimer clock;
    clock.start();
    const int result = RunConnect(AttemptOn(port), 0, nullptr);
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(result, CKestravoConnect::NotConnected);
    EXPECT_GE(elapsed, 20000);
    EXPECT_LT(elapsed, 32000);
    ConnectAttempt::JoinAbandoned();
    close(holder);
}

// A CA file that is a pipe nobody writes once held the worker in its open for ever, so the
// dialog waited for its own deadline and the worker never ended. The file is refused at once
// now: the dialog ends as not connected long before the client's timeout, the attempt tells
// why, and it goes with its worker.
TEST(ConnectAttemptTest, ACaFileThatIsAPipeEndsTheAttemptAtOnceWithTheReason)
{
    FakeTarget target;
    QTemporaryDir folder;
    const std::string pipe = QDir(folder.path()).filePath(QStringLiteral("ca.pem")).toStdString();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::shared_ptr<ConnectAttempt> attempt = AttemptOn(target.Port(), pipe);
    const std::weak_ptr<ConnectAttempt> watched = attempt;
    QElapsedTimer clock;
    clock.start();
    // Should the open wait after all, a writer that comes and goes lets it go before the
    // dialog's own deadline, so that the test fails rather than hangs.
    const int result = RunConnect(attempt, 15000, [&pipe](CKestravoConnect &) {
        const int writer = open(pipe.c_str(), O_RDWR);
        if (writer >= 0)
            close(writer);
    });
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(result, CKestravoConnect::NotConnected);
    EXPECT_LT(elapsed, 10000);
    EXPECT_EQ(attempt->FailureText(),
        "The CA file " + pipe + " cannot be used: it is not a regular file.");
    attempt.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.expired(); }, 10000));
    ConnectAttempt::JoinAbandoned();
}

} // namespace
