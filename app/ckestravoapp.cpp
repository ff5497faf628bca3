#include "ckestravoapp.h"

#include "ckestravodlg.h"
#include "ckestravomodaldialog.h"
#include "windowfinder.h"

#include <QCoreApplication>

#ifndef KESTRAVO_VERSION_MAJOR
#define KESTRAVO_VERSION_MAJOR -1
#endif
#ifndef KESTRAVO_VERSION_MINOR
#define KESTRAVO_VERSION_MINOR -1
#endif

using kestravo::platform::NamedMutex;
using kestravo::platform::WindowFinder;

namespace {
CKestravoApp *currentApp = nullptr;
QPointer<CKestravoDlg> &MainWindowPointer()
{
    static QPointer<CKestravoDlg> window;
    return window;
}
} // namespace

CKestravoApp::CKestravoApp()
{
    currentApp = this;
    if (QCoreApplication::instance())
        ProgramFolder = QCoreApplication::applicationDirPath();
    if constexpr (KESTRAVO_VERSION_MAJOR >= 0 && KESTRAVO_VERSION_MINOR >= 0)
        ProductVersion = FormatProductVersion(KESTRAVO_VERSION_MAJOR, KESTRAVO_VERSION_MINOR);
}

CKestravoApp::~CKestravoApp()
{
    if (currentApp == this)
        currentApp = nullptr;
}

CKestravoApp *CKestravoApp::Current()
{
    return currentApp;
}

CKestravoDlg *CKestravoApp::MainWindow()
{
    return MainWindowPointer().data();
}

void CKestravoApp::SetMainWindow(CKestravoDlg *window)
{
    MainWindowPointer() = window;
    // The dialogs look for it there: they sit below the main window and cannot know it.
    CKestravoModalDialog::SetMainWindow(window);
}

QString CKestravoApp::FormatProductVersion(unsigned long major, unsigned long minor)
{
    // The version block's numbers are 16-bit words.
    return QStringLiteral("%1.%2").arg(major & 0xFFFFu).arg(minor & 0xFFFFu);
}

CKestravoApp::StartDecision CKestravoApp::DecideStart()
{
    if (WindowFinder::BringToFront(QString::fromLatin1(OlderClientCaption)))
        return StartDecision::OlderClientRunning;
    companyMutex.Create(QString::fromLatin1(CompanyMutexName));
    // A mutex that cannot be made leaves the start unrecognised as a second instance,
    // and the program runs.
    if (instanceMutex.Create(QString::fromLatin1(InstanceMutexName))
        == NamedMutex::Result::AlreadyExists) {
        // Found or not, this start ends here.
        WindowFinder::BringToFront(QString::fromLatin1(MainWindowCaption));
        return StartDecision::InstanceRunning;
    }
    return StartDecision::RunMainWindow;
}

int CKestravoApp::InitInstance()
{
    if (DecideStart() != StartDecision::RunMainWindow)
        return 0;
    CKestravoDlg dialog;
    SetMainWindow(&dialog);
    dialog.DoModal();
    SetMainWindow(nullptr);
    return 0;
}
