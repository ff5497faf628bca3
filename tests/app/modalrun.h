#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>

// Runs `run` (a dialog's modal run) while `act` drives the dialog from the event loop,
// once the dialog is up. A dialog that `act` leaves open is rejected after a bounded
// wait, so a failing test never hangs.
inline int RunModal(
    QDialog &dialog, const std::function<int()> &run, const std::function<void()> &act)
{
    QPointer<QDialog> guard(&dialog);
    QTimer::singleShot(0, &dialog, [&dialog, act] {
        if (dialog.isVisible())
            act();
    });
    QTimer::singleShot(5000, &dialog, [guard] {
        if (guard && guard->isVisible())
            guard->reject();
    });
    return run();
}
