/*
 * Hosts the results pane: a tab control whose last tab, "New Site", opens the Site Manager, with
 * each new session's tab inserted before it at index 0 and one result tree per session, of which
 * only the selected one is shown. Each tab's item data is a session id looked up in the sessions
 * map, so a tab whose session has ended finds nothing. Closing a tab ends its session and hands
 * the tree's items and index to the reclaimer; PendingTabIndex and its 100 ms timer steer the
 * selection change that follows. Right-clicks on the shown tree's viewport come back through
 * eventFilter as the result context menu.
 */
#include "ckestravoresults.h"

#include "ckestravoapp.h"
#include "ckestravodlg.h"
#include "ckestravooperations.h"
#include "ckestravosetvalue.h"
#include "ctreecontrol.h"
#include "gnmiclient.h"
#include "menubuilder.h"
#include "menutemplate.h"
#include "panelook.h"
#include "pathoftreeitem.h"
#include "resourcepaths.h"
#include "responsequeue.h"
#include "resultpathindex.h"
#include "resultsession.h"
#include "siterecord.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>
#include <utility>

using kestravo::platform::MenuBuilder;
using kestravo::platform::MenuTemplate;

namespace {

// Follows a session's name in its tab's text. The room for the close box is not left to these
// spaces, whose width depends on the font resolved: the tab control widens each tab for it.
const QString CloseBoxRoom = QStringLiteral("      ");
// Where a tab's caption begins, from the tab's left edge, beside its image.
const int SelectedCaptionLeft = 27;
// The caption starts two pixels further left on unselected tabs, whose image is drawn at (4,4)
// rather than (6,6).
const int OtherCaptionLeft = 25;
const QColor TabFace(240, 240, 240);
// The platform's inactive caption gradient colour, the hot tab's face.
const QColor HotTabFace(215, 228, 242);
// The frame paintEvent draws around the tree area.
const QColor FrameColor(227, 227, 227);

// What a closed tab's tree held, freed together: the items in parts (each a text block and
// most a child array of their own), then the index (a few large blocks).
struct HeldTree : MemoryReclaimer::Held
{
    // Passed to releaseSome on each FreeSome call, so the model is released in parts of this many
    // slots rather than all at once.
    static constexpr quint32 SlotsPerPart = 16384;

    bool FreeSome() override { return items->releaseSome(SlotsPerPart); }

    // Declared before index, so index is destroyed first when a HeldTree is destroyed.
    std::unique_ptr<TreeModel> items;
    std::unique_ptr<ResultPathIndex::Storage> index;
};

} // namespace

CKestravoResults::CKestravoResults(QWidget *parent)
    : QWidget(parent)
{
    // Both timers are single-shot: startTimer defers rendering a new session's capabilities to the
    // next turn of the event loop, and pendingTimer ends the guard window after a tab is closed.
    tabs = BuildPane<CTabControl>(this, TemplateId, TabControlId);
    startTimer.setSingleShot(true);
    pendingTimer.setSingleShot(true);
    connect(&startTimer, &QTimer::timeout, this, [this] { OnResultsTimer(StartTimerId); });
    connect(&pendingTimer, &QTimer::timeout, this, [this] { OnResultsTimer(PendingTimerId); });
    connect(tabs, &CTabControl::selectionChanged, this, &CKestravoResults::OnTabSelChange);
    connect(
        tabs, &CTabControl::leftButtonPressed, this, [this](int, QPoint) { OnTabCloseClick(); });
    tabs->SetDrawItemFunction([this](const CTabControl::DrawItem &item) { OnDrawItem(item); });
    // Runs last, once tabs exists and its draw function is set, so the "New Site" tab it inserts
    // is drawn by OnDrawItem.
    OnInitDialog();
}

CKestravoResults::~CKestravoResults()
{
    // Streams are stopped while the clients they use still exist; see EndSession.
    EndAllSessions();
}

bool CKestravoResults::OnInitDialog()
{
    font = ApplyPaneLook(this);
    // Indexed by the *Image constants (NewSiteImage 0, SessionImage 1, CloseBoxImage 2,
    // HotCloseBoxImage 3); OnDrawItem skips any index beyond the list.
    images = BitmapImages(188) + BitmapImages(189);
    tabs->ControlId = TabControlId;
    tabs->setFont(font);
    tabs->SetItemSize(QSize(75, 25));
    // Close-box rectangles measured from the tab's right edge and top; OnDrawItem draws the box
    // images at these same offsets, e.g. right+1-20, top+5 when selected.
    tabs->SelectedCloseBox = { -20, 5, -4, 21 };
    tabs->OtherCloseBox = { -18, 3, -2, 19 };
    // A tab is widened where its caption would run into its close box: the spaces after a
    // session's name are too narrow for the box in many fonts.
    tabs->SetCaptionLeft(std::max(SelectedCaptionLeft, OtherCaptionLeft));
    tabs->InsertItem(tabs->GetItemCount(), QStringLiteral("New Site"), NewSiteImage);
    // No tab starts selected, so the first click on "New Site" is a selection change and opens the
    // Site Manager in OnTabSelChange.
    tabs->SetCurSel(-1);
    PreviousTabIndex = -1;
    PendingTabIndex = -1;
    return true;
}

quint64 CKestravoResults::AddSessionTab(SiteRecord *record)
{
    // Ownership of the record and its client is taken at once, so both are freed if a later step
    // throws.
    std::unique_ptr<SiteRecord> owned(record);
    std::unique_ptr<kestravo::gNMIClient> client(record->Client);
    if (ActiveResultTree)
        ActiveResultTree->hide();
    // Ids start at 1 and are never reused, so a stale id in tab data finds no session.
    const quint64 id = ++lastSessionId;
    // Inserted at index 0: the newest session is leftmost and "New Site" stays last.
    tabs->InsertItem(0, QString::fromStdString(record->Name) + CloseBoxRoom, SessionImage);
    tabs->SetItemData(0, quintptr(id));
    tabs->SetCurSel(0);
    PreviousTabIndex = 0;
    // Repainted at once so the new tab shows before the tree is built.
    RedrawNow();

    auto *tree = new CTreeControl(this);
    // Attached to the tree; EndSession finds it again through ResultPathIndex::Of(tree).
    new ResultPathIndex(tree);
    tree->setFont(font);
    tree->setGeometry(TreeArea());
    // Right-clicks on this viewport reach eventFilter, which acts only on the active tree's.
    tree->viewport()->installEventFilter(this);
    tree->show();
    ActiveResultTree = tree;
    sessions.emplace(
        id, std::make_unique<ResultSession>(id, std::move(owned), std::move(client), tree));

    // A zero timeout fires once control is back in the event loop; OnResultsTimer then renders
    // capabilities for whichever session is selected at that moment.
    startTimer.start(0);
    return id;
}

bool CKestravoResults::SelectedSession(ResultSession **session) const
{
    const int selected = tabs->GetCurSel();
    if (selected < 0)
        return false;
    *session = SessionOfTab(selected);
    return true;
}

ResultSession *CKestravoResults::SessionById(quint64 id) const
{
    const auto found = sessions.find(id);
    return found == sessions.end() ? nullptr : found->second.get();
}

ResponseQueue *CKestravoResults::Responses()
{
    return ResponseQueue::Of(this);
}

ResultSession *CKestravoResults::SessionOfTab(int index) const
{
    if (index < 0 || index >= tabs->GetItemCount())
        return nullptr;
    return SessionById(quint64(tabs->GetItemData(index)));
}

void CKestravoResults::OnResultsTimer(int timerId)
{
    if (timerId == StartTimerId) {
        startTimer.stop();
        ResultSession *session = nullptr;
        if (SelectedSession(&session) && session)
            CKestravoOperations::RenderCapabilities(this, session->id());
    } else if (timerId == PendingTimerId) {
        pendingTimer.stop();
        // After PendingGuardMs the close that armed pendingTimer no longer steers OnTabSelChange,
        // and a later "New Site" click may open the Site Manager again.
        PendingTabIndex = -1;
        siteManagerOpenedByClose = false;
    }
}

void CKestravoResults::OnTabSelChange()
{
    // After a close, the tab beside the closed one is forced as the selection, whatever the
    // control chose.
    if (PendingTabIndex != -1)
        tabs->SetCurSel(PendingTabIndex);
    const int cur = tabs->GetCurSel();
    if (cur < 0)
        return;
    const int count = tabs->GetItemCount();
    // Puts the selection back where it was (none when only "New Site" remains), so "New Site"
    // never stays selected; a session tab is selected again further down.
    tabs->SetCurSel(count == 1 ? -1 : PreviousTabIndex);
    // The last tab is "New Site". Example: after closing the only session, count is 1,
    // PendingTabIndex is 0 and cur is 0, so afterClose holds and the Site Manager opens once.
    if (cur == count - 1) {
        // The tab control's own handling of the press that closed the last session selects
        // "New Site" once more; the Site Manager opened for that close must not open again.
        const bool afterClose
            = PendingTabIndex == 0 && isSitesSession() && !siteManagerOpenedByClose;
        // siteManagerOpen blocks a second open while the modal Site Manager runs and selection
        // changes arrive during it.
        if ((PendingTabIndex == -1 || afterClose) && !siteManagerOpen) {
            if (afterClose)
                siteManagerOpenedByClose = true;
            siteManagerOpen = true;
            OpenSiteManager();
            siteManagerOpen = false;
        }
        return;
    }
    PreviousTabIndex = cur;
    tabs->SetCurSel(cur);
    const QRect area = TreeArea();
    // Stops before the last tab, "New Site", which has no tree.
    for (int i = 0; i + 1 < tabs->GetItemCount(); ++i) {
        ResultSession *session = SessionOfTab(i);
        if (!session)
            continue;
        CTreeControl *tree = session->ResultTree();
        if (i == cur) {
            tree->setGeometry(area);
            tree->show();
            ActiveResultTree = tree;
        } else {
            tree->hide();
        }
    }
}

void CKestravoResults::OnTabCloseClick()
{
    const int k = tabs->HotCloseBoxIndex;
    // -1 means no close box is hot; the last tab, "New Site", has none to close.
    if (k == -1 || k >= tabs->GetItemCount() - 1)
        return;
    // Ended before its tab is deleted, while GetItemData(k) still gives its id.
    EndSession(k);
    if (tabs->DeleteItem(k)) {
        RedrawNow();
        // Example: closing tab 2 selects tab 1; closing tab 0 selects the new tab 0, which is "New
        // Site" when no session is left.
        PendingTabIndex = k > 0 ? k - 1 : 0;
        OnTabSelChange();
        // Keeps PendingTabIndex in force for PendingGuardMs, since the tab control's own handling
        // of the press can still change the selection.
        pendingTimer.start(PendingGuardMs);
    }
}

void CKestravoResults::EndSession(int tabIndex)
{
    const quint64 id = quint64(tabs->GetItemData(tabIndex));
    const auto found = sessions.find(id);
    if (found == sessions.end())
        return;
    // Moved out and erased first, so the map no longer lists a session that is being ended.
    std::unique_ptr<ResultSession> session = std::move(found->second);
    sessions.erase(found);
    EndSession(std::move(session));
}

void CKestravoResults::EndSession(std::unique_ptr<ResultSession> session)
{
    CTreeControl *tree = session->ResultTree();
    if (tree == ActiveResultTree)
        ActiveResultTree = nullptr;
    // Nothing draws into the tree once its stream has stopped.
    session->StopStreamThread();
    if (tree) {
        auto held = std::make_unique<HeldTree>();
        held->items = tree->TakeAllItems();
        if (ResultPathIndex *index = ResultPathIndex::Of(tree))
            held->index = index->TakeStorage();
        // Read before held is moved into the reclaimer.
        const size_t count = size_t(held->items->count());
        reclaimer.Free(std::move(held), count);
    }
    session.reset();
}

void CKestravoResults::EndAllSessions()
{
    // Cleared first, since every tree is about to go.
    ActiveResultTree = nullptr;
    // Each session stops its stream thread before its client and tree go.
    while (!sessions.empty()) {
        std::unique_ptr<ResultSession> session = std::move(sessions.begin()->second);
        sessions.erase(sessions.begin());
        EndSession(std::move(session));
    }
}

void CKestravoResults::OnDrawItem(const CTabControl::DrawItem &item)
{
    QPainter *painter = item.painter;
    // Captions are cut to 255 characters.
    const QString text = tabs->GetItemText(item.index).left(255);
    const int image = tabs->GetItemImage(item.index);
    QColor fill = TabFace;
    if (item.selected)
        fill = palette().color(QPalette::HighlightedText);
    // A hot tab takes HotTabFace even when selected, because this test comes last.
    if (item.index == tabs->HotTabIndex)
        fill = HotTabFace;
    QRect area = item.rect;
    // Unselected tabs are filled two pixels short at the bottom.
    if (!item.selected)
        area.setBottom(area.bottom() - 2);
    painter->fillRect(area, fill);

    const QPoint imageAt
        = item.selected ? item.rect.topLeft() + QPoint(6, 6) : item.rect.topLeft() + QPoint(4, 4);
    // An image index outside the list draws nothing.
    if (image >= 0 && image < images.size())
        painter->drawPixmap(imageAt, images[image]);

    QRect textArea = item.rect;
    if (item.selected) {
        textArea.setLeft(textArea.left() + SelectedCaptionLeft);
        textArea.setTop(textArea.top() - 2);
    } else {
        textArea.setLeft(textArea.left() + OtherCaptionLeft);
    }
    painter->setPen(Qt::black);
    painter->setFont(tabs->font());
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);

    // Every tab but "New Site" gets a close box, the hot image while the pointer is over it.
    if (item.index != tabs->GetItemCount() - 1) {
        const int box = item.index == tabs->HotCloseBoxIndex ? HotCloseBoxImage : CloseBoxImage;
        const QPoint boxAt = item.selected
            ? QPoint(item.rect.right() + 1 - 20, item.rect.top() + 5)
            : QPoint(item.rect.right() + 1 - 18, item.rect.top() + 3);
        if (box < images.size())
            painter->drawPixmap(boxAt, images[box]);
    }
}

bool CKestravoResults::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu && ActiveResultTree
        && watched == ActiveResultTree->viewport()) {
        // A menu asked for from the keyboard has no pointer position and hits no item.
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        if (menuEvent->reason() != QContextMenuEvent::Keyboard)
            OnResultContextMenu(ActiveResultTree, menuEvent->globalPos());
        // Consumed in both cases, so the viewport never handles this context-menu event itself.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CKestravoResults::OnResultContextMenu(QWidget *window, QPoint screenPoint)
{
    // Reads null if the tree is deleted while the menu is up.
    const QPointer<CTreeControl> tree = ActiveResultTree;
    if (!tree || window != tree)
        return;
    const TreeItem hit = tree->HitTest(tree->viewport()->mapFromGlobal(screenPoint));
    if (!hit)
        return;
    // A tree whose root carries CapabilitiesItemData shows capabilities and gets no menu.
    if (tree->GetItemData(tree->GetRootItem()) == CTreeControl::CapabilitiesItemData)
        return;
    // Selected before the menu opens; the Set Value dialog takes the selected item as the one
    // whose text it replaces.
    tree->SelectItem(hit);

    const std::optional<MenuTemplate> menuTemplate = MenuTemplate::Load(ResultMenuId);
    if (!menuTemplate || menuTemplate->items.empty())
        return;
    QMenu menu(this);
    MenuBuilder::Build(menuTemplate->items.front().items, &menu);
    // Example: a parent text of "config": becomes config, so the first two entries stay; under any
    // other parent they are removed.
    QString parentName = tree->GetItemText(tree->GetParentItem(hit)).toLower();
    parentName.remove(QLatin1Char(':'));
    parentName.remove(QLatin1Char('"'));
    const QList<QAction *> entries = menu.actions();
    if (parentName != QLatin1String("config") && entries.size() >= 2) {
        menu.removeAction(entries[1]);
        menu.removeAction(entries[0]);
    }
    const int command = TrackResultMenu(&menu, screenPoint);
    // The tree may have been redrawn (a stream's response) or closed while the menu was up.
    if (!tree || !tree->IsValidItem(hit))
        return;
    switch (command) {
    case CommandSetValue: {
        ResultSession *session = nullptr;
        if (!SelectedSession(&session) || !session)
            return;
        RunSetValueDialog(QString::fromStdString(session->Record()->Name),
            PathOfTreeItem(tree, hit), session->Client());
        break;
    }
    case CommandCopyPath:
        QGuiApplication::clipboard()->setText(PathOfTreeItem(tree, hit));
        break;
    case CommandCopyValue:
        QGuiApplication::clipboard()->setText(ValueOfItemText(tree->GetItemText(hit)));
        break;
    default:
        break;
    }
}

int CKestravoResults::TrackResultMenu(QMenu *menu, QPoint screenPoint)
{
    const QAction *chosen = menu->exec(screenPoint);
    // The command id is the chosen action's data; a dismissed menu gives 0, which the switch
    // ignores.
    return chosen ? chosen->data().toInt() : 0;
}

void CKestravoResults::RunSetValueDialog(
    const QString &siteName, const QString &path, kestravo::gNMIClient *client)
{
    // The right-clicked item is the caret now: the item whose text a successful Set replaces.
    CKestravoSetValue dialog(siteName, path, client, ActiveResultTree);
    dialog.DoModal();
}

void CKestravoResults::OpenSiteManager()
{
    if (CKestravoDlg *mainWindow = CKestravoApp::MainWindow())
        mainWindow->OnSiteManager();
}

bool CKestravoResults::isSitesSession() const
{
    const CKestravoDlg *mainWindow = CKestravoApp::MainWindow();
    // With no main window the setting counts as on.
    return mainWindow ? mainWindow->SitesSession != 0 : true;
}

QRect CKestravoResults::TreeArea() const
{
    // Example: a 400 by 300 pane puts the tree at (10,45), 380 by 245; OnSize applies the same
    // margins to every tree.
    return QRect(10, 45, width() - 20, height() - 55);
}

void CKestravoResults::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

void CKestravoResults::OnSize(int cx, int cy)
{
    if (tabs)
        tabs->setGeometry(8, 10, cx - 16, 25);
    const QRect area(10, 45, cx - 20, cy - 55);
    // Hidden trees are resized too, so each matches the pane while it is not shown.
    for (const auto &[id, session] : sessions)
        session->ResultTree()->setGeometry(area);
}

void CKestravoResults::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(FrameColor, 1));
    const QRect client = rect();
    const int left = client.left();
    const int right = client.right() + 1;
    const int bottom = client.bottom() + 1;
    // The frame's top is just below the tab strip; its right, bottom and left sides run 10 pixels
    // inside the pane around the tree area, with no top line.
    const int top = tabs->geometry().bottom() + 1;
    painter.drawLine(right - 10, top, right - 10, bottom - 10);
    painter.drawLine(right - 10, bottom - 10, left + 9, bottom - 10);
    painter.drawLine(left + 9, bottom - 10, left + 9, top - 1);
}

void CKestravoResults::RedrawNow()
{
    tabs->update();
    // repaint paints at once rather than queueing, so the change shows before the caller goes on.
    repaint();
}
