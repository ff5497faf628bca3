/*
 * Builds the left-hand operations pane from template 101 and runs a gNMI operation when one of its
 * tree items is clicked. The constructor takes the tree and header controls from the template, and
 * OnInitDialog styles them and inserts four groups holding five operation items, whose handles
 * stay in fields. A click is deferred to the event loop, located from the pointer position,
 * matched to an Operation through those handles and run for the session of the results pane's
 * selected tab, which is reached through the application's main window. Capabilities are drawn
 * here behind a Wait dialog; Get, Set and Subscribe Request cancel the session's stream and open
 * their dialogs; Subscribe Poll writes on a poll that is already active.
 */
#include "ckestravooperations.h"

#include "capabilitiesrequest.h"
#include "capabilitiesview.h"
#include "ckestravoapp.h"
#include "ckestravodlg.h"
#include "ckestravoget.h"
#include "ckestravoresults.h"
#include "ckestravosetget.h"
#include "ckestravosubscribe.h"
#include "ckestravowait.h"
#include "ctreecontrol.h"
#include "getresultrenderer.h"
#include "gnmiclient.h"
#include "panelook.h"
#include "resourcepaths.h"
#include "resultpathindex.h"
#include "resultsession.h"
#include "resulttreehelpers.h"
#include "siterecord.h"
#include "taskdialog.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QResizeEvent>
#include <QTimer>

using kestravo::platform::TaskDialog;

CKestravoOperations::CKestravoOperations(QWidget *parent)
    : QWidget(parent)
{
    kestravo::platform::DialogControls controls;
    // The controls are looked up by template id, and the code below checks headerLabel, line and
    // lineFrame for null before using them.
    operationTree = BuildPane<CTreeControl>(this, TemplateId, OperationTreeId, &controls);
    headerLabel = controls.item<QLabel>(HeaderLabelId);
    headerPicture = controls.item(HeaderPictureId);
    line = controls.item(LineId);
    lineFrame = controls.item(LineFrameId);
    // The click is handled once the tree's own press processing is done, so that a dialog it
    // opens does not run inside the tree's mouse handling.
    connect(operationTree, &CTreeControl::treeClicked, this,
        [this] { QTimer::singleShot(0, this, &CKestravoOperations::OnOperationClick); });
    // Runs from the constructor, so the tree is filled before the pane is first shown or clicked.
    OnInitDialog();
}

bool CKestravoOperations::OnInitDialog()
{
    font = ApplyPaneLook(this);
    if (headerLabel)
        headerLabel->setFont(font);
    if (line) {
        // Painted as a 1-pixel dark line under the header.
        line->setAutoFillBackground(true);
        QPalette dark = line->palette();
        dark.setColor(QPalette::Window, QColor(105, 105, 105));
        line->setPalette(dark);
    }
    QList<QIcon> icons;
    for (const QPixmap &image : BitmapImages(187))
        icons << QIcon(image);
    operationTree->SetImageList(icons);

    // Groups are top-level items with image 0; operations are appended last under their group with
    // image 1 of the list above.
    const auto group = [this](const char16_t *text) {
        return operationTree->InsertItem(QStringView(text), 0, 0, TreeItem(), TreeItem::Last());
    };
    const auto operation = [this](TreeItem parent, const char16_t *text) {
        return operationTree->InsertItem(QStringView(text), 1, 1, parent, TreeItem::Last());
    };
    // Only the operation items are kept, so OperationOf gives Operation::None for a group item.
    getCapabilitiesItem = operation(group(u"Capabilities"), u"Get Capabilities");
    getRequestItem = operation(group(u"Get Path"), u"Get Request");
    setRequestItem = operation(group(u"Set Get"), u"Set Request");
    const TreeItem subscribe = group(u"Subscribe");
    subscribePollItem = operation(subscribe, u"Subscribe Poll");
    subscribeRequestItem = operation(subscribe, u"Subscribe Request");
    ExpandAllItems(operationTree);
    return true;
}

TreeItem CKestravoOperations::OperationItem(Operation operation) const
{
    switch (operation) {
    case Operation::GetCapabilities:
        return getCapabilitiesItem;
    case Operation::GetRequest:
        return getRequestItem;
    case Operation::SetRequest:
        return setRequestItem;
    case Operation::SubscribePoll:
        return subscribePollItem;
    case Operation::SubscribeRequest:
        return subscribeRequestItem;
    case Operation::None:
        break;
    }
    return TreeItem();
}

CKestravoOperations::Operation CKestravoOperations::OperationOf(TreeItem item) const
{
    if (!item)
        return Operation::None;
    // A linear match against the five stored handles; a null item, a group or any other item gives
    // None.
    for (Operation operation : { Operation::GetCapabilities, Operation::GetRequest,
             Operation::SetRequest, Operation::SubscribePoll, Operation::SubscribeRequest }) {
        if (OperationItem(operation) == item)
            return operation;
    }
    return Operation::None;
}

void CKestravoOperations::OnOperationClick()
{
    // The pointer is read when the deferred call runs, not at the press; if it has left every
    // item, HitTest gives no item and the click does nothing.
    const QPoint point = operationTree->viewport()->mapFromGlobal(QCursor::pos());
    const TreeItem clicked = operationTree->HitTest(point);
    if (clicked)
        RunOperation(clicked);
}

void CKestravoOperations::RunOperation(TreeItem clicked)
{
    CKestravoResults *results = Results();
    ResultSession *session = nullptr;
    // Without a results pane or a selected session only an operation item (one with a parent)
    // reports the missing connection; a click on a group returns silently.
    if (!results || !results->SelectedSession(&session)) {
        if (operationTree->GetParentItem(clicked)) {
            TaskDialog::Error(QApplication::activeWindow(), QStringLiteral("Select Operation"),
                QStringLiteral("No active connection exist"),
                QStringLiteral("Use 'New Site' tab to create a connection."));
        }
        return;
    }
    // The item is selected before the null check, so a selected tab without a session still moves
    // the selection but runs nothing.
    operationTree->SelectItem(clicked);
    if (!session)
        return;
    kestravo::gNMIClient *client = session->Client();
    const Operation operation = OperationOf(clicked);
    switch (operation) {
    case Operation::GetCapabilities:
        RenderCapabilities(results, session->id());
        break;
    case Operation::GetRequest:
    case Operation::SetRequest:
    case Operation::SubscribeRequest:
        CancelSessionStream(session);
        OpenRequestDialog(operation, session);
        break;
    case Operation::SubscribePoll:
        // Subscribe Poll only sends a poll on an already active poll subscription; otherwise the
        // user is pointed to Subscribe Request, and a failed write is reported without changing
        // the tree.
        if (client->pollActive) {
            if (!client->WritePoll()) {
                TaskDialog::Error(QApplication::activeWindow(), QStringLiteral("Poll Subscription"),
                    QStringLiteral("Poll request to server failed"),
                    QStringLiteral("Something went wrong while sending poll request."));
            }
        } else {
            TaskDialog::Error(QApplication::activeWindow(), QStringLiteral("Poll Subscription"),
                QStringLiteral("No poll subscription for selected site"),
                QStringLiteral("Use 'Subscription Request' to create poll subscription."));
        }
        break;
    case Operation::None:
        break;
    }
}

void CKestravoOperations::CancelSessionStream(ResultSession *session)
{
    // Whenever the stream thread runs, not only once the stream has answered: a stream still
    // waiting for its first response would otherwise go on beside the next call and draw into
    // its tree. What the stream has queued is dropped with its feed.
    session->StopStreamThread();
}

void CKestravoOperations::OpenRequestDialog(Operation operation, ResultSession *session)
{
    switch (operation) {
    case Operation::GetRequest:
        OpenGetRequest(session);
        break;
    case Operation::SetRequest:
        OpenSetRequest(session);
        break;
    case Operation::SubscribeRequest:
        OpenSubscribeRequest(session);
        break;
    default:
        break;
    }
}

void CKestravoOperations::OpenGetRequest(ResultSession *session)
{
    kestravo::gNMIClient *client = session->Client();
    const QString siteName = QString::fromStdString(session->Record()->Name);
    // The model list comes from a fresh Capabilities call, behind the Wait dialog so that a
    // silent device cannot freeze the window. A failure is not reported here and a cancel
    // does not stop the dialog: either leaves the list empty.
    kestravo::CapabilitiesResult answer;
    std::string failure;
    {
        // The block ends the Wait dialog before the Get dialog opens; the outcome is not checked,
        // so a cancel or failure still opens the dialog.
        CKestravoWait wait(siteName, window());
        CapabilitiesRequest::Run(client, wait, &answer, &failure);
    }
    CKestravoGet dialog(client, siteName, answer.models, this);
    dialog.SetSessions(Results());
    dialog.DoModal();
}

void CKestravoOperations::OpenSetRequest(ResultSession *session)
{
    CKestravoSetGet dialog(
        QString::fromStdString(session->Record()->Name), session->Client(), this);
    dialog.SetSessions(Results());
    dialog.DoModal();
}

void CKestravoOperations::OpenSubscribeRequest(ResultSession *session)
{
    CKestravoSubscribe dialog(Results(), session->id(), this);
    dialog.DoModal();
}

CKestravoResults *CKestravoOperations::Results() const
{
    // Going through the main window rather than the parent means a null result when none is
    // registered, which RunOperation treats as no selected session.
    CKestravoDlg *mainWindow = CKestravoApp::MainWindow();
    return mainWindow ? mainWindow->Results() : nullptr;
}

void CKestravoOperations::RenderCapabilities(CKestravoResults *results, quint64 sessionId)
{
    // Working from an id rather than a pointer lets the session be looked up again after the modal
    // wait, in case its tab was closed meanwhile.
    ResultSession *session = results->SessionById(sessionId);
    if (!session)
        return;
    kestravo::gNMIClient *client = session->Client();
    CancelSessionStream(session);
    kestravo::CapabilitiesResult answer;
    std::string failure;
    const QString siteName = QString::fromStdString(session->Record()->Name);
    CapabilitiesRequest::Outcome outcome;
    {
        CKestravoWait wait(siteName, QApplication::activeWindow());
        outcome = CapabilitiesRequest::Run(client, wait, &answer, &failure);
    }
    // A cancel returns with no message; a non-empty failure text is shown and the tree is left as
    // it was; only a clean answer reaches the view.
    if (outcome == CapabilitiesRequest::Outcome::Cancelled)
        return;
    if (!failure.empty()) {
        TaskDialog::Error(QApplication::activeWindow(), QStringLiteral("Capabilities Request"),
            QStringLiteral("Capabilities request to server failed"),
            QString::fromStdString(failure));
        return;
    }
    // The Wait dialog was modal, so the selected tree is still this session's.
    if (results->SessionById(sessionId) && results->ActiveResultTree)
        FillCapabilitiesView(results->ActiveResultTree, answer);
}

void CKestravoOperations::RenderGetResults(std::vector<std::string> results)
{
    CKestravoResults *pane = Results();
    CTreeControl *tree = pane ? pane->ActiveResultTree : nullptr;
    // Results are drawn into the active tree, using that tree's path index.
    GetResultRenderer(tree, ResultPathIndex::Of(tree)).Render(results);
}

void CKestravoOperations::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

// Fixed offsets under the header: for cx 200 and cy 500 the frame spans x 8 to 190 at y 33, the
// dark line x 10 to 190 at y 34, and the tree sits at (3, 45) with size 187 by 445, leaving a
// 10-pixel margin right and below.
void CKestravoOperations::OnSize(int cx, int cy)
{
    if (lineFrame)
        lineFrame->setGeometry(8, 33, cx - 18, 1);
    if (line)
        line->setGeometry(10, 34, cx - 20, 1);
    if (operationTree)
        operationTree->setGeometry(3, 45, cx - 13, cy - 55);
}
