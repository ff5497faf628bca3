#pragma once

#include "testleftovers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Drives a nested modal dialog from a test: acts once on the next modal widget that shows
// (other than one already open when the driver starts), from a timer, so the code under test
// can sit in its modal loop meanwhile. Gives up silently after the timeout. A driver whose
// modal has not shown when its test ends fails that test (the dialog it expects never came)
// and is removed, so it cannot act on a later test's dialog.
class ModalDriver : public QObject
{
public:
    static void OnNextModal(std::function<void(QWidget *)> action, int timeoutMs = 20000)
    {
        new ModalDriver(std::move(action), timeoutMs, true);
    }

    // The same for a modal that may not show at all (a guard against a box that should not
    // come, or a dialog that should have ended already): the driver ends with its test.
    static void IfNextModalShows(std::function<void(QWidget *)> action, int timeoutMs = 20000)
    {
        new ModalDriver(std::move(action), timeoutMs, false);
    }

    // The same for the next modal widget of type T; other modals that show before it (a Wait
    // or Connect dialog) are left alone.
    template <typename T>
    static void OnNextModalOf(std::function<void(T *)> action, int timeoutMs = 20000)
    {
        OnNextModal(
            [action, timeoutMs](QWidget *modal) {
                if (T *wanted = qobject_cast<T *>(modal))
                    action(wanted);
                else
                    OnNextModalOf<T>(action, timeoutMs);
            },
            timeoutMs);
    }

private:
    ModalDriver(std::function<void(QWidget *)> act, int timeoutMs, bool expected)
        : action(std::move(act))
        , limit(timeoutMs)
        , before(QApplication::activeModalWidget())
    {
        WatchUntilTestEnd(this, expected ? "a modal driver whose modal never showed" : nullptr);
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, this, [this] { Poll(); });
        timer.start(10);
    }

    void Poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != before && modal->isVisible()) {
            timer.stop();
            action(modal);
            deleteLater();
            return;
        }
        if (!modal)
            before = nullptr;
        if (clock.elapsed() > limit) {
            timer.stop();
            deleteLater();
        }
    }

    std::function<void(QWidget *)> action;
    int limit;
    QPointer<QWidget> before;
    QElapsedTimer clock;
    QTimer timer;
};
