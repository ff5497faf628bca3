#include "ckestravodlg.h"

#include "caboutdlg.h"
#include "ckestravoapp.h"
#include "ckestravologin.h"
#include "connectattempt.h"
#include "ckestravooperations.h"
#include "ckestravopreferences.h"
#include "ckestravoresults.h"
#include "csplittercontrol.h"
#include "dialogbuilder.h"
#include "helpviewer.h"
#include "menubuilder.h"
#include "resourcepaths.h"
#include "settingsstore.h"
#include "siterecord.h"
#include "taskdialog.h"
#include "windowbeacon.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

using kestravo::platform::DialogBuilder;
using kestravo::platform::DialogTemplate;
using kestravo::platform::MenuBuilder;
using kestravo::platform::MenuTemplate;

const QColor CKestravoDlg::SplitterColor = QColor(251, 127, 6);

namespace {
// Used when the compiled-in template is missing, so that the window still opens.
DialogTemplate FallbackTemplate()
{
    DialogTemplate t;
    t.id = CKestravoDlg::TemplateId;
    t.caption = QString::fromLatin1(CKestravoApp::MainWindowCaption);
    t.size = QSize(417, 252);
    kestravo::platform::DialogItem bar;
    bar.id = CKestravoDlg::SplitterId;
    bar.rect = QRect(128, 7, 3, 238);
    bar.styles = { QStringLiteral("blackframe"), QStringLiteral("notify") };
    t.items.push_back(bar);
    return t;
}
} // namespace

CKestravoDlg::CKestravoDlg(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowIcon(ProgramIcon());
    if (!CKestravoApp::MainWindow())
        CKestravoApp::SetMainWindow(this);
    BuildWindow();
}

CKestravoDlg::~CKestravoDlg()
{
    // Sessions end, and connect attempts that nobody waits for any more are joined, before
    // the engine is torn down.
    if (resultsPane)
        resultsPane->EndAllSessions();
    ConnectAttempt::JoinAbandoned();
    for (SiteRecord *record : Sites)
        delete record;
    Sites.clear();
    if (CKestravoApp::MainWindow() == this)
        CKestravoApp::SetMainWindow(nullptr);
}

QIcon CKestravoDlg::ProgramIcon()
{
    const QIcon icon = ::ProgramIcon();
    // A build without the icon resource still gets an icon (the tray needs one).
    if (icon.pixmap(16, 16).isNull())
        return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    return icon;
}

void CKestravoDlg::BuildWindow()
{
    std::optional<DialogTemplate> t = DialogTemplate::Load(TemplateId);
    const DialogTemplate dialogTemplate = t ? *t : FallbackTemplate();

    client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    kestravo::platform::DialogControls controls = DialogBuilder::Build(dialogTemplate, client);
    setWindowTitle(dialogTemplate.caption);
    setCentralWidget(client);
    client->installEventFilter(this);

    // The main window's background and direct children are white.
    QPalette white = client->palette();
    white.setColor(QPalette::Window, Qt::white);
    client->setPalette(white);
    client->setAutoFillBackground(true);

    // The template's static 1000 becomes the splitter bar.
    splitter = new CSplitterControl;
    if (!controls.Replace(SplitterId, splitter)) {
        splitter->setParent(client);
        splitter->setGeometry(
            DialogBuilder::UnitsFor(dialogTemplate).ToPixels(QRect(128, 7, 3, 238)));
    }

    const int menuId = dialogTemplate.menu ? dialogTemplate.menu : MenuId;
    if (std::optional<MenuTemplate> menu = MenuTemplate::Load(menuId))
        commands = MenuBuilder::Build(*menu, menuBar());
    const std::pair<int, void (CKestravoDlg::*)()> handlers[] = {
        { IdExit, &CKestravoDlg::OnExit },
        { IdSiteManager, &CKestravoDlg::OnSiteManager },
        { IdPreferences, &CKestravoDlg::OnPreferences },
        { IdAbout, &CKestravoDlg::OnAbout },
        { IdHelp, &CKestravoDlg::OnHelp },
    };
    for (const auto &[id, handler] : handlers) {
        if (QAction *action = commands.value(id))
            connect(action, &QAction::triggered, this, handler);
    }

    // One empty pane, as wide as the window.
    statusPane = new QLabel(this);
    statusPane->setObjectName(QStringLiteral("statusPane%1").arg(StatusIndicatorId));
    statusBar()->setFont(QFont(QStringLiteral("Segoe UI"), 9));
    statusBar()->addWidget(statusPane, 1);
    statusBar()->setSizeGripEnabled(true);

    operationsPane = new CKestravoOperations(client);
    resultsPane = new CKestravoResults(client);
    operationsPane->lower();
    resultsPane->lower();

    setMinimumSize(MinimumWidth, MinimumHeight);
}

bool CKestravoDlg::OnInitDialog()
{
    // Let the frame place the client area first: its size is C below.
    resize(size().expandedTo(minimumSize()));
    if (layout())
        layout()->activate();
    const QRect c = client->rect();
    const int h = c.height();
    const QRect p = splitter->geometry();
    splitter->setGeometry(p.x(), 0, p.width(), h);
    operationsPane->setGeometry(0, 0, p.x(), h);
    const int resultsLeft = p.x() + p.width();
    resultsPane->setGeometry(resultsLeft, 0, c.width() - resultsLeft, h);

    // Limits from the start-up layout; they stay as they are when the window grows.
    splitter->Orientation = 1;
    splitter->AttachLeftOrTop(operationsPane, operationsPane->width() - SplitterLeftMargin);
    splitter->AttachRightOrBottom(resultsPane, operationsPane->width() + resultsPane->width());
    splitter->BarColor = SplitterColor;
    splitter->update();

    LoadSettings();

    beacon = new kestravo::platform::WindowBeacon(this, windowTitle(), this);
    beacon->Listen();

    if (SitesStartup != 0)
        QTimer::singleShot(0, this, &CKestravoDlg::OnStartupTimer);
    return true;
}

int CKestravoDlg::DoModal()
{
    QEventLoop loop;
    connect(this, &CKestravoDlg::closed, &loop, &QEventLoop::quit);
    show();
    loop.exec();
    return 2;
}

void CKestravoDlg::showEvent(QShowEvent *event)
{
    // Back from the notification area (a double click on the icon, or another start): in
    // the place the window had, before it is mapped. The platform's own show events, such
    // as the one that ends the minimised state, come after hiding and are not this.
    if (!event->spontaneous() && trayPlace.isValid()) {
        setGeometry(trayPlace);
        // Also when the place is unchanged: only a place the program asked for goes to the
        // window manager, which else places the window as a new one.
        if (QWindow *handle = windowHandle())
            handle->setGeometry(trayPlace);
        trayPlace = QRect();
    }
    QMainWindow::showEvent(event);
    if (!initialised) {
        initialised = true;
        OnInitDialog();
    }
}

bool CKestravoDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == client && event->type() == QEvent::Resize)
        OnSize(client->width(), client->height());
    return QMainWindow::eventFilter(watched, event);
}

void CKestravoDlg::OnSize(int cx, int cy)
{
    // The bar keeps its x, so the operations pane keeps its width and the results pane
    // takes the rest.
    if (!splitter)
        return;
    const int h = cy;
    splitter->setGeometry(splitter->x(), splitter->y(), splitter->width(), h);
    if (operationsPane)
        operationsPane->setGeometry(0, 0, splitter->x(), h);
    if (resultsPane) {
        const int left = splitter->x() + splitter->width();
        resultsPane->setGeometry(left, 0, cx - left, h);
        resultsPane->update();
    }
}

void CKestravoDlg::OnStartupTimer()
{
    RunSiteManager();
}

void CKestravoDlg::OnExit()
{
    close();
}

void CKestravoDlg::OnSiteManager()
{
    RunSiteManager();
}

void CKestravoDlg::OnPreferences()
{
    RunPreferences();
}

void CKestravoDlg::OnAbout()
{
    RunAbout();
}

void CKestravoDlg::OnHelp()
{
    const CKestravoApp *app = CKestravoApp::Current();
    const QString folder = app ? app->ProgramFolder : QCoreApplication::applicationDirPath();
    // A missing help page shows nothing, and the window reports nothing.
    kestravo::platform::HelpViewer::ShowTopic(folder, QString::fromLatin1(HelpTopic));
}

void CKestravoDlg::RunSiteManager()
{
    CKestravoLogin login(this, this);
    login.DoModal();
}

void CKestravoDlg::RunPreferences()
{
    // The result is not used: OK has already written the settings.
    const PreferenceSettings settings { ConnectTimeout, StartReboot, MinimizeTray, SitesSession,
        SitesStartup };
    CKestravoPreferences preferences(settings, this);
    preferences.DoModal();
}

void CKestravoDlg::RunAbout()
{
    // Owned by the main window, so that it opens over it.
    const CKestravoApp *app = CKestravoApp::Current();
    CAboutDlg about(this, app ? app->ProductVersion : QString());
    about.DoModal();
}

void CKestravoDlg::LoadSettings()
{
    KestravoSettings settings;
    SettingsStore::LoadSettings(settings, Sites);
    SelectedSite = settings.SelectedSite;
    ConnectTimeout = settings.ConnectTimeout;
    StartReboot = settings.StartReboot;
    MinimizeTray = settings.MinimizeTray;
    SitesSession = settings.SitesSession;
    SitesStartup = settings.SitesStartup;
}

bool CKestravoDlg::AddSessionTab(ConnectAttempt &attempt)
{
    if (!resultsPane)
        return false;
    resultsPane->AddSessionTab(attempt.TakeSite());
    return true;
}

bool CKestravoDlg::SaveSettings()
{
    const KestravoSettings settings { SelectedSite, ConnectTimeout, StartReboot, MinimizeTray,
        SitesSession, SitesStartup };
    saveError.clear();
    return SettingsStore::SaveSettings(settings, Sites, windowTitle(), &saveError);
}

bool CKestravoDlg::HasNotificationArea() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CKestravoDlg::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || MinimizeTray == 0)
        return;
    // Without a notification area the window minimises as usual: hidden with no icon,
    // it could never be brought back.
    if (!HasNotificationArea() || trayPending)
        return;
    trayPending = true;
    // Hiding from inside the state change confuses some window managers.
    QTimer::singleShot(0, this, &CKestravoDlg::MinimizeToNotificationArea);
}

void CKestravoDlg::MinimizeToNotificationArea()
{
    trayPending = false;
    if (!isMinimized())
        return;
    if (!trayIcon) {
        trayIcon = std::make_unique<QSystemTrayIcon>(ProgramIcon());
        connect(trayIcon.get(), &QSystemTrayIcon::activated, this, &CKestravoDlg::OnTrayNotify);
    }
    trayIcon->setToolTip(windowTitle().left(TrayTipLength));
    trayIcon->show();
    // Taken as the geometry that setGeometry gives back: the frame's position would move
    // the window by the width of the frame.
    const QRect place = normalGeometry();
    // Hidden, not minimised: the window leaves the taskbar.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
    trayPlace = place;
}

void CKestravoDlg::OnTrayNotify(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick || !trayIcon)
        return;
    trayIcon->hide();
    trayIcon.reset();
    showNormal();
    raise();
    activateWindow();
}

void CKestravoDlg::closeEvent(QCloseEvent *event)
{
    // The store keeps the previous file whole when it cannot write; the user is told,
    // since the changes of this run are not kept.
    if (!SaveSettings()) {
        kestravo::platform::TaskDialog::Error(
            this, windowTitle(), QStringLiteral("The settings could not be saved."), saveError);
    }
    if (trayIcon) {
        trayIcon->hide();
        trayIcon.reset();
    }
    if (beacon) {
        delete beacon;
        beacon = nullptr;
    }
    event->accept();
    QMainWindow::closeEvent(event);
    emit closed();
}
