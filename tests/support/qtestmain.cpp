// Test main for widget tests: a QApplication exists for every test, except when ctest
// only lists the tests (it runs the binary without a display for that). Every test must
// leave the application as it found it: a window, a modal or a watched object left behind
// fails the test that left it, and is removed (pending single-shot timers with it) before
// the next one starts, so the tests pass alike in one process and one process each. The user
// folders point at a temporary folder for the whole run (the file dialog keeps its history
// there), so no test reads or writes the user's own.
#include "tempuserfolders.h"
#include "testleftovers.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Provided by kestravo_resources when the test links it; a weak no-op otherwise.
__attribute__((weak)) void KestravoInitResources() {}

namespace {

std::vector<std::pair<QPointer<QObject>, std::string>> &Watched()
{
    static std::vector<std::pair<QPointer<QObject>, std::string>> watched;
    return watched;
}

// Single-shot timers started without a receiver's own timer (QTimer::singleShot) are
// children of the event dispatcher until they fire.
std::vector<QObject *> PendingSingleShots()
{
    std::vector<QObject *> pending;
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
        for (QObject *child : dispatcher->children()) {
            if (std::strcmp(child->metaObject()->className(), "QSingleShotTimer") == 0)
                pending.push_back(child);
        }
    }
    return pending;
}

std::string Describe(const QWidget *widget)
{
    std::string text = widget->metaObject()->className();
    if (!widget->windowTitle().isEmpty())
        text += " \"" + widget->windowTitle().toStdString() + "\"";
    return text;
}

class LeftoverCheck : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo &) override
    {
        windowsBefore.clear();
        for (QWidget *window : QApplication::topLevelWidgets())
            windowsBefore.emplace_back(window);
        timersBefore.clear();
        for (QObject *timer : PendingSingleShots())
            timersBefore.emplace_back(timer);
    }

    // Runs before the result is printed (gtest calls OnTestEnd in reverse order), so a
    // failure here is the ending test's.
    void OnTestEnd(const testing::TestInfo &) override
    {
        // What the test let go with deleteLater is gone, not left.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        for (auto &[object, what] : Watched()) {
            if (object && !what.empty())
                ADD_FAILURE() << "left behind by this test: " << what;
            delete object.data();
        }
        Watched().clear();

        if (QWidget *modal = QApplication::activeModalWidget())
            ADD_FAILURE() << "left behind by this test: the open modal " << Describe(modal);
        std::vector<QWidget *> windows;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->parentWidget() && !Existed(windowsBefore, window))
                windows.push_back(window);
        }
        for (QWidget *window : windows) {
            ADD_FAILURE() << "left behind by this test: the window " << Describe(window);
            delete window;
        }

        // A single-shot the test started is stopped: most are guards whose context died with
        // the test, and one without a context would run into the next test's objects.
        for (QObject *timer : PendingSingleShots()) {
            if (!Existed(timersBefore, timer))
                delete timer;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <typename T> static bool Existed(const std::vector<QPointer<T>> &before, T *object)
    {
        for (const QPointer<T> &known : before) {
            if (known == object)
                return true;
        }
        return false;
    }

    std::vector<QPointer<QWidget>> windowsBefore;
    std::vector<QPointer<QObject>> timersBefore;
};

} // namespace

void WatchUntilTestEnd(QObject *object, const char *what)
{
    Watched().emplace_back(object, what ? what : "");
}

int main(int argc, char **argv)
{
    const TempUserFolders folders;
    bool listOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            listOnly = true;
    }
    testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> application;
    if (!listOnly) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QApplication>(argc, argv);
        KestravoInitResources();
        testing::UnitTest::GetInstance()->listeners().Append(new LeftoverCheck);
    }
    return RUN_ALL_TESTS();
}
