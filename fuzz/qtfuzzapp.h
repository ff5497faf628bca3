#pragma once

#include <QApplication>

#include <cstdlib>

// The renderers draw into a window control, so a QApplication exists for the whole run
// (offscreen: a fuzz run has no display).
inline void StartFuzzApplication(int *argc, char ***argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication application(*argc, *argv);
}
