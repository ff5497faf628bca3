/*
 * Tests how the program decides whether to start. Some tests launch the built program as child
 * processes on the offscreen platform in temporary folders. Others have this test process play the
 * running instance by holding the instance mutex, showing a window or listening on a window
 * beacon. The checks are that a second start exits with 0 and leaves the first running or brings
 * its window forward, and that an older client's window ends a start before any mutex lock file
 * exists. Holding the company mutex elsewhere does not block DecideStart, while an instance that
 * already runs does.
 */
#include "ckestravoapp.h"
#include "ckestravodlg.h"
#include "namedmutex.h"
#include "tempuserfolders.h"
#include "windowbeacon.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTest>
#include <QWidget>

using kestravo::platform::NamedMutex;
using kestravo::platform::WindowBeacon;

namespace {
// The running instance's window, without the modal Site Manager its start-up timer opens.
class QuietDlg : public CKestravoDlg
{
protected:
    void RunSiteManager() override {}
};

class SingleInstanceTest : public testing::Test
{
protected:
    void StartProgram(QProcess &process)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the child run without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KESTRAVO_PROGRAM), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // Keeps this process's event loop running, so that windows here can answer.
    static bool WaitForExit(QProcess &process, int timeoutMs = 15000)
    {
        // qWaitFor keeps processing events, so a window here can answer the child while the test
        // waits.
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    static void Stop(QProcess &process)
    {
        if (process.state() != QProcess::NotRunning) {
            // Only a child that is still running is killed, with up to 5 seconds to finish.
            process.kill();
            process.waitForFinished(5000);
        }
    }
    TempUserFolders folders;
};

const QString MainCaption = QString::fromLatin1(CKestravoApp::MainWindowCaption);
} // namespace

TEST_F(SingleInstanceTest, SecondStartEndsWithZeroAndTheFirstRuns)
{
    QProcess first;
    StartProgram(first);
    // The socket file appears once the first instance's window is listening.
    ASSERT_TRUE(
        QTest::qWaitFor([] { return QFile::exists(WindowBeacon::SocketPath(MainCaption)); }, 15000))
        << "the first instance's window listens for later starts";

    QProcess second;
    StartProgram(second);
    ASSERT_TRUE(WaitForExit(second));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    Stop(first);
}

TEST_F(SingleInstanceTest, SecondStartBringsTheRunningWindowToTheFront)
{
    // This process plays the running instance: it holds the mutex and shows the window.
    NamedMutex held;
    ASSERT_EQ(held.Create(QString::fromLatin1(CKestravoApp::InstanceMutexName)),
        NamedMutex::Result::Created);
    QuietDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Hidden so the test can see the second start show it again.
    dlg.hide();

    QProcess second;
    StartProgram(second);
    ASSERT_TRUE(WaitForExit(second));
    EXPECT_EQ(second.exitCode(), 0);
    // The second start has made it visible and not minimized, through the event loop that
    // WaitForExit keeps turning.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.isMinimized());
}

TEST_F(SingleInstanceTest, OlderClientWindowEndsTheStartBeforeAnyMutex)
{
    QWidget older;
    WindowBeacon beacon(&older, QString::fromLatin1(CKestravoApp::OlderClientCaption));
    ASSERT_TRUE(beacon.Listen());

    QProcess start;
    StartProgram(start);
    ASSERT_TRUE(WaitForExit(start));
    EXPECT_EQ(start.exitCode(), 0);
    EXPECT_TRUE(older.isVisible());
    // Neither mutex left a lock file, so the start ended before either mutex was taken.
    EXPECT_FALSE(
        QFile::exists(NamedMutex::LockPath(QString::fromLatin1(CKestravoApp::InstanceMutexName))));
    EXPECT_FALSE(
        QFile::exists(NamedMutex::LockPath(QString::fromLatin1(CKestravoApp::CompanyMutexName))));
}

TEST_F(SingleInstanceTest, CompanyMutexHeldElsewhereDoesNotStopTheStart)
{
    NamedMutex company;
    ASSERT_EQ(company.Create(QString::fromLatin1(CKestravoApp::CompanyMutexName)),
        NamedMutex::Result::Created);
    CKestravoApp app;
    // The company mutex held elsewhere does not stop the first app. The second app in the same
    // process then finds the instance already held.
    EXPECT_EQ(app.DecideStart(), CKestravoApp::StartDecision::RunMainWindow);
    CKestravoApp later;
    EXPECT_EQ(later.DecideStart(), CKestravoApp::StartDecision::InstanceRunning);
}
