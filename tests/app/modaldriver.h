#pragma once

#include "testleftovers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

// Drives a nested modal dialog from a test: acts once on the next modal widget that shows
// (other than those already open when the driver starts), from a timer, so the code under
// test can sit in its modal loop meanwhile.
//
// A modal counts as shown when it is a visible top-level window with a modality, whether or
// not it is the application's active modal: the active one is only the modal shown last, and
// a window that another modal covers, or that has not yet become the active modal, is still
// the one the test waits for.
//
// A modal that is expected but has not shown when the timeout passes fails the test with a
// message, and every modal dialog that showed since the driver started is rejected, so that
// the code under test returns instead of waiting for ever. A driver whose modal has not shown
// when its test ends fails that test too and is removed, so it cannot act on a later test's
// dialog.
class ModalDriver : public QObject
{
public:
    static constexpr int DefaultTimeoutMs = 20000;

    static void OnNextModal(std::function<void(QWidget *)> action, int timeoutMs = DefaultTimeoutMs)
    {
        new ModalDriver(std::move(action), nullptr, timeoutMs, true);
    }

    // The same for a modal that may not show at all (a guard against a box that should not
    // come, or a dialog that should have ended already): the driver ends with its test, or
    // quietly at the timeout.
    static void IfNextModalShows(
        std::function<void(QWidget *)> action, int timeoutMs = DefaultTimeoutMs)
    {
        new ModalDriver(std::move(action), nullptr, timeoutMs, false);
    }

    // The same for the next modal widget of type T; other modals that show before it (a Wait
    // or Connect dialog) are left alone.
    template <typename T>
    static void OnNextModalOf(std::function<void(T *)> action, int timeoutMs = DefaultTimeoutMs)
    {
        new ModalDriver([action](QWidget *modal) { action(qobject_cast<T *>(modal)); },
            [](QWidget *modal) { return qobject_cast<T *>(modal) != nullptr; }, timeoutMs, true);
    }

private:
    ModalDriver(std::function<void(QWidget *)> act, std::function<bool(QWidget *)> wanted,
        int timeoutMs, bool isExpected)
        : action(std::move(act))
        , accepts(std::move(wanted))
        , limit(timeoutMs)
        , expected(isExpected)
    {
        for (QWidget *modal : ShownModals())
            known.emplace_back(modal);
        WatchUntilTestEnd(this, expected ? "a modal driver whose modal never showed" : nullptr);
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, this, [this] { Poll(); });
        timer.start(10);
    }

    static bool IsShownModal(const QWidget *widget)
    {
        return widget && widget->isWindow() && widget->isVisible()
            && widget->windowModality() != Qt::NonModal;
    }

    // The active modal first: when several new ones are up, it is the one the user faces.
    static std::vector<QWidget *> ShownModals()
    {
        std::vector<QWidget *> modals;
        QWidget *active = QApplication::activeModalWidget();
        if (IsShownModal(active))
            modals.push_back(active);
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window != active && IsShownModal(window))
                modals.push_back(window);
        }
        return modals;
    }

    bool Known(const QWidget *modal) const
    {
        for (const QPointer<QWidget> &old : known) {
            if (old == modal)
                return true;
        }
        return false;
    }

    void Poll()
    {
        // A modal that was open at the start and has closed counts as new when it shows again.
        std::erase_if(known, [](const QPointer<QWidget> &old) { return !IsShownModal(old); });
        for (QWidget *modal : ShownModals()) {
            if (Known(modal) || (accepts && !accepts(modal)))
                continue;
            timer.stop();
            action(modal);
            deleteLater();
            return;
        }
        if (clock.elapsed() <= limit)
            return;
        timer.stop();
        if (expected) {
            ADD_FAILURE() << "the modal dialog a test waits for did not show within " << limit
                          << " ms; the modals shown since are rejected";
            // Newest first, so that a dialog opened from another closes before its owner.
            std::vector<QWidget *> modals = ShownModals();
            for (QWidget *modal : modals) {
                auto *dialog = qobject_cast<QDialog *>(modal);
                if (dialog && !Known(dialog))
                    dialog->reject();
            }
        }
        deleteLater();
    }

    std::function<void(QWidget *)> action;
    std::function<bool(QWidget *)> accepts;
    int limit;
    bool expected;
    std::vector<QPointer<QWidget>> known;
    QElapsedTimer clock;
    QTimer timer;
};
