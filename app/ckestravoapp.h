#pragma once

#include "namedmutex.h"

#include <QPointer>
#include <QString>

class CKestravoDlg;

// The application object: one per process, made in main after the QApplication. It
// works out the product version and the program folder, and InitInstance keeps the
// program to one running instance per user and runs the main window.
class CKestravoApp
{
public:
    // Captions of the main windows looked for at start: an older client's and ours.
    static constexpr const char *OlderClientCaption = "Halvenor gNMI Client";
    static constexpr const char *MainWindowCaption = "Orvessant Kestravo";
    // Named mutexes: the first is only created, the second decides the single instance.
    static constexpr const char *CompanyMutexName = "Halvenor Kestravo";
    static constexpr const char *InstanceMutexName = "Kestravo";

    CKestravoApp();
    ~CKestravoApp();
    CKestravoApp(const CKestravoApp &) = delete;
    CKestravoApp &operator=(const CKestravoApp &) = delete;

    // Runs the start-up steps and, unless another instance runs, the main window until
    // it closes. Returns the process exit code (0).
    int InitInstance();

    // The product version as "major.minor" ("2.1"); empty when the build gives none.
    QString ProductVersion;
    // The folder of the running program file, without a trailing slash.
    QString ProgramFolder;

    // The application object of this process (the last one made), or null.
    static CKestravoApp *Current();
    // The main window, or null while none exists.
    static CKestravoDlg *MainWindow();
    static void SetMainWindow(CKestravoDlg *window);

    static QString FormatProductVersion(unsigned long major, unsigned long minor);

    enum class StartDecision { RunMainWindow, OlderClientRunning, InstanceRunning };
    // Steps before the main window: the older client's window, the two mutexes. Kept
    // apart from InitInstance so that the rule can be checked without a window.
    StartDecision DecideStart();

private:
    kestravo::platform::NamedMutex companyMutex;
    kestravo::platform::NamedMutex instanceMutex;
};
