/*
 * Tests the process-level platform objects. NamedMutex holds lock files in the runtime folder, and
 * WindowBeacon answers WindowFinder over a local socket to raise a window by its exact caption.
 * UiChannel runs work posted from any thread on the UI thread until it is closed or its receiver
 * is gone. WebAddress opens only http and https addresses, HelpViewer opens pages inside a
 * program's help folder, and TaskDialog shows a message box. PlatformFixture points
 * XDG_RUNTIME_DIR and XDG_DATA_HOME at a temporary folder for each test and restores them
 * afterwards. UrlRecorder catches QDesktopServices requests so that no real desktop program is
 * launched.
 */
#include "helpviewer.h"
#include "namedmutex.h"
#include "runtimefolder.h"
#include "taskdialog.h"
#include "uichannel.h"
#include "webaddress.h"
#include "windowbeacon.h"
#include "windowfinder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <future>
#include <thread>

using namespace kestravo::platform;

namespace {
// Every test gets its own runtime and data folders.
class PlatformFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The run folder gets owner-only permissions, as the XDG base directory rules require of a
        // runtime folder.
        QDir(folder.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(folder.path() + QStringLiteral("/run"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The old values are saved before being overwritten so that TearDown can put them back.
        oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_RUNTIME_DIR", (folder.path() + QStringLiteral("/run")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (folder.path() + QStringLiteral("/data")).toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        qputenv("XDG_DATA_HOME", oldData);
    }
    // QTemporaryDir deletes the folder and its contents when the fixture is destroyed, after
    // TearDown.
    QTemporaryDir folder;
    QByteArray oldRuntime;
    QByteArray oldData;
};

// Collects the addresses the desktop is asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // For each scheme, QDesktopServices::openUrl then calls this object's Open slot instead of
    // handing the address to the desktop. The destructor removes the handlers again so none is
    // left pointing at a destroyed object.
    explicit UrlRecorder(const QStringList &handled)
        : schemes(handled)
    {
        for (const QString &s : schemes)
            QDesktopServices::setUrlHandler(s, this, "Open");
    }
    ~UrlRecorder() override
    {
        for (const QString &s : schemes)
            QDesktopServices::unsetUrlHandler(s);
    }
    QList<QUrl> opened;
public slots:
    void Open(const QUrl &url) { opened.append(url); }

private:
    QStringList schemes;
};

// Polls condition, handling events for up to 10 ms and then sleeping 1 ms on each round, and
// returns false once more than timeoutMs have passed. Handling events lets the UI thread serve
// sockets and queued calls while the test waits.
bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
} // namespace

using NamedMutexTest = PlatformFixture;

TEST_F(NamedMutexTest, SecondCreateSeesTheFirstUntilReleased)
{
    NamedMutex first;
    NamedMutex second;
    NamedMutex other;
    EXPECT_EQ(first.Create(QStringLiteral("Kestravo")), NamedMutex::Result::Created);
    EXPECT_TRUE(first.isHeld());
    // While first holds the name, a second Create sees it in use; a different name is independent.
    EXPECT_EQ(second.Create(QStringLiteral("Kestravo")), NamedMutex::Result::AlreadyExists);
    EXPECT_FALSE(second.isHeld());
    EXPECT_EQ(other.Create(QStringLiteral("Halvenor Kestravo")), NamedMutex::Result::Created);
    first.Release();
    EXPECT_EQ(second.Create(QStringLiteral("Kestravo")), NamedMutex::Result::Created);
    // The lock file lies in the run folder the fixture set up.
    EXPECT_TRUE(QFileInfo(NamedMutex::LockPath(QStringLiteral("Kestravo")))
                    .absolutePath()
                    .endsWith(QStringLiteral("/run")));
}

TEST_F(NamedMutexTest, NamesWithSlashesStayInTheRuntimeFolder)
{
    // Slashes in the name do not lead out of the runtime folder: the lock file sits directly
    // inside it.
    const QString path = NamedMutex::LockPath(QStringLiteral("../../etc/x"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), RuntimeFolder::Path());
    NamedMutex m;
    EXPECT_EQ(m.Create(QStringLiteral("../../etc/x")), NamedMutex::Result::Created);
}

TEST_F(NamedMutexTest, UnusableFolderFailsWithAReason)
{
    const QString lockPath = NamedMutex::LockPath(QStringLiteral("Blocked"));
    // A directory where the lock file should be cannot be opened as one.
    ASSERT_TRUE(QDir().mkpath(lockPath));
    NamedMutex m;
    EXPECT_EQ(m.Create(QStringLiteral("Blocked")), NamedMutex::Result::Failed);
    EXPECT_FALSE(m.errorText().isEmpty());
}

using WindowBeaconTest = PlatformFixture;

TEST_F(WindowBeaconTest, FinderShowsTheHiddenWindowByItsCaption)
{
    QLabel window(QStringLiteral("main"));
    window.setWindowTitle(QStringLiteral("Orvessant Kestravo"));
    WindowBeacon beacon(&window, QStringLiteral("Orvessant Kestravo"));
    ASSERT_TRUE(beacon.Listen()) << beacon.errorText().toStdString();
    QSignalSpy activated(&beacon, &WindowBeacon::activated);

    // The finder blocks, as a starting process does; the window's loop answers it.
    auto found = std::async(std::launch::async,
        [] { return WindowFinder::BringToFront(QStringLiteral("Orvessant Kestravo")); });
    // wait_for with a zero timeout only checks whether the result is ready, so WaitFor keeps this
    // thread handling events until the finder has returned.
    ASSERT_TRUE(WaitFor(
        [&] { return found.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(found.get());
    EXPECT_EQ(activated.count(), 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(WindowBeaconTest, OtherCaptionsAreNotFound)
{
    QWidget window;
    WindowBeacon beacon(&window, QStringLiteral("Orvessant Kestravo"));
    ASSERT_TRUE(beacon.Listen());
    // The caption has a trailing blank, so it must not match: captions are compared exactly.
    auto found = std::async(std::launch::async,
        [] { return WindowFinder::BringToFront(QStringLiteral("Orvessant Kestravo ")); });
    ASSERT_TRUE(WaitFor(
        [&] { return found.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(found.get());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(WindowBeaconTest, LiveBeaconIsKeptAndStaleSocketReplaced)
{
    QWidget first;
    QWidget second;
    WindowBeacon live(&first, QStringLiteral("Caption"));
    ASSERT_TRUE(live.Listen());
    WindowBeacon intruder(&second, QStringLiteral("Caption"));
    // A second beacon for the same caption is refused while the first one still listens.
    EXPECT_FALSE(intruder.Listen()) << "another window already answers to the caption";

    // A socket file whose server is gone (a crashed process) is taken over.
    QFile stale(WindowBeacon::SocketPath(QStringLiteral("Stale")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    WindowBeacon beacon(&second, QStringLiteral("Stale"));
    EXPECT_TRUE(beacon.Listen()) << beacon.errorText().toStdString();
}

TEST_F(WindowBeaconTest, GarbageRequestShowsNothing)
{
    QWidget window;
    WindowBeacon beacon(&window, QStringLiteral("Caption"));
    ASSERT_TRUE(beacon.Listen());
    // Connects directly and sends a line that is no valid request; the window must stay hidden.
    auto answered = std::async(std::launch::async, [] {
        QLocalSocket socket;
        socket.connectToServer(WindowBeacon::SocketPath(QStringLiteral("Caption")));
        if (!socket.waitForConnected(2000))
            return false;
        socket.write("raise everything\n");
        socket.waitForBytesWritten(2000);
        socket.waitForDisconnected(2000);
        return true;
    });
    ASSERT_TRUE(WaitFor(
        [&] { return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(answered.get());
    EXPECT_FALSE(window.isVisible());
}

TEST(UiChannelTest, WorkRunsOnTheUiThreadUntilClosed)
{
    auto receiver = std::make_unique<QObject>();
    std::shared_ptr<UiChannel> channel = UiChannel::Create(receiver.get());
    std::atomic<int> ranOnUi { 0 };
    std::atomic<int> ranElsewhere { 0 };
    // The test runs on the UI thread, so this id marks work that ran there.
    const std::thread::id ui = std::this_thread::get_id();
    auto work = [&] {
        if (std::this_thread::get_id() == ui)
            ++ranOnUi;
        else
            ++ranElsewhere;
    };
    // Posts from a worker thread that is joined before the checks. Nothing has run yet, because
    // the UI thread has not handled events.
    std::thread([&] {
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(channel->Post(work));
    }).join();
    EXPECT_EQ(ranOnUi.load(), 0) << "queued, not run at once";
    EXPECT_TRUE(WaitFor([&] { return ranOnUi.load() == 10; }));
    EXPECT_EQ(ranElsewhere.load(), 0);

    // Posted before the window closed, run after: dropped.
    std::thread([&] { channel->Post(work); }).join();
    channel->Close();
    EXPECT_FALSE(channel->Post(work));
    // Two rounds of event handling give the queued call its chance to run; the count must still be
    // 10.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(ranOnUi.load(), 10);
    EXPECT_FALSE(channel->isOpen());
}

TEST(UiChannelTest, DestroyedReceiverDropsLaterPosts)
{
    auto receiver = std::make_unique<QObject>();
    std::shared_ptr<UiChannel> channel = UiChannel::Create(receiver.get());
    int ran = 0;
    channel->Post([&] { ++ran; });
    // Destroying the receiver closes the channel, and the work already posted is dropped.
    receiver.reset();
    EXPECT_FALSE(channel->isOpen());
    EXPECT_FALSE(channel->Post([&] { ++ran; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}

TEST(WebAddressTest, OnlyWebAddressesAreOpened)
{
    UrlRecorder recorder({ QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
        QStringLiteral("mailto") });
    struct Case
    {
        const char *address;
        bool opened;
    };
    const Case cases[] = {
        { "https://www.example.com/kestravo", true },
        { "http://example.com", true },
        { "file:///etc/passwd", false },
        { "/usr/bin/xterm", false },
        { "mailto:someone@example.com", false },
        { "https://", false },
        { "", false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(WebAddress::Open(QString::fromLatin1(c.address)), c.opened) << c.address;
    // Exactly the two accepted addresses reached the handler, in the order they were opened.
    ASSERT_EQ(recorder.opened.size(), 2);
    EXPECT_EQ(recorder.opened.at(0), QUrl(QStringLiteral("https://www.example.com/kestravo")));
}

using HelpViewerTest = PlatformFixture;

TEST_F(HelpViewerTest, OpensTheInstalledPage)
{
    UrlRecorder recorder({ QStringLiteral("file") });
    const QString program = folder.path() + QStringLiteral("/bin");
    QDir().mkpath(program + QStringLiteral("/help"));
    QFile page(program + QStringLiteral("/help/Welcome.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html>Welcome</html>");
    page.close();

    // The topic is looked up in the help subfolder of the program folder and opened as a local
    // file address.
    EXPECT_TRUE(HelpViewer::ShowTopic(program, QStringLiteral("Welcome.htm")));
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(
        recorder.opened.at(0), QUrl::fromLocalFile(program + QStringLiteral("/help/Welcome.htm")));
}

TEST_F(HelpViewerTest, MissingOrOutsidePagesOpenNothing)
{
    UrlRecorder recorder({ QStringLiteral("file") });
    const QString program = folder.path() + QStringLiteral("/bin");
    QDir().mkpath(program + QStringLiteral("/help"));
    // Welcome.htm does not exist here, "../secret.htm" and "/etc/passwd" lie outside the help
    // folder, and the empty topic names no page.
    for (const char *topic : { "Welcome.htm", "../secret.htm", "/etc/passwd", "" })
        EXPECT_FALSE(HelpViewer::ShowTopic(program, QString::fromLatin1(topic))) << topic;
    EXPECT_TRUE(recorder.opened.isEmpty());
}

TEST(TaskDialogTest, ShowsTitleInstructionContentAndReturnsTheButton)
{
    QString title;
    QString text;
    QString informative;
    // A zero-delay timer fires once Show's modal loop is running. It reads the active message box
    // and clicks No. A failed ASSERT inside the lambda only returns from the lambda.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        informative = box->informativeText();
        box->button(QMessageBox::No)->click();
    });
    const QMessageBox::StandardButton pressed
        = TaskDialog::Show(nullptr, QStringLiteral("Kestravo"), QStringLiteral("Delete site?"),
            QStringLiteral("<b>a:1</b> goes"), TaskDialog::Icon::Question,
            QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(pressed, QMessageBox::No);
    EXPECT_EQ(title, QStringLiteral("Kestravo"));
    EXPECT_EQ(text, QStringLiteral("Delete site?"));
    // The content is shown as typed, markup included.
    EXPECT_TRUE(informative.contains(QStringLiteral("&lt;b&gt;a:1")));
}

#include "processobjectstest.moc"
