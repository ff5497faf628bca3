/*
 * Builds the Preferences dialog. The template factory supplies the page tree control. OnInitDialog
 * creates the three pages, loads them from the dialog's copy of the settings, places them right of
 * the tree and adds one tree entry per page. Selecting an entry shows only its page. OK reads the
 * timeout edit and four check boxes back into that copy before the base OnOK closes the dialog.
 */
#include "ckestravopreferences.h"

#include "ctreecontrol.h"
#include "preferencesettings.h"
#include "resourcepaths.h"

#include <QCheckBox>
#include <QLineEdit>

#include <algorithm>
#include <limits>

namespace {
// Where the pages sit, in pixels of the standard dialog font (base units 6 x 13): right
// of the tree, pulled up over the dialog's top margin, leaving the button row free.
constexpr int PageLeft = 165;
// Negative, so the pages reach up over the top margin.
constexpr int PageTop = -6;
constexpr int PageBottomMargin = 35;
} // namespace

CKestravoPreferences::CKestravoPreferences(PreferenceSettings s, QWidget *parent)
    : CKestravoModalDialog(TemplateId, Look::Own, parent, &MakePageTree)
    , settings(s)
{
    // When the template has no item 1003 there is no tree and no selection handler.
    if (CTreeControl *tree = PageTree()) {
        connect(tree, &CTreeControl::itemSelectionChanged, this,
            [this](TreeItem, TreeItem) { OnPageSelChanged(); });
    }
}

QWidget *CKestravoPreferences::MakePageTree(
    const kestravo::platform::DialogItem &item, QWidget *parent)
{
    // Only item 1003 gets a CTreeControl; every other id gets null.
    if (item.id != PageTreeId)
        return nullptr;
    return new CTreeControl(parent);
}

CTreeControl *CKestravoPreferences::PageTree() const
{
    return Item<CTreeControl>(PageTreeId);
}

bool CKestravoPreferences::OnInitDialog()
{
    // Runs the base first, which arms the reactivation rule.
    CKestravoModalDialog::OnInitDialog();
    treeFont = EditFont();
    for (const QPixmap &image : BitmapImages(PageImagesId))
        pageImages.append(QIcon(image));

    for (CKestravoPreferencesPage *page :
        std::initializer_list<CKestravoPreferencesPage *> { &Network, &Sites, &Window }) {
        page->Create(this);
        page->OnInitDialog(settings);
    }
    // The pages are placed before the tree is filled, so the first page shown is already in
    // position.
    PlacePages();

    if (CTreeControl *tree = PageTree()) {
        tree->setFont(treeFont);
        tree->SetImageList(pageImages);
        NetworkItem = tree->InsertItem(u"Network", 0, 0);
        SitesItem = tree->InsertItem(u"Sites", 0, 0);
        WindowItem = tree->InsertItem(u"Window", 0, 0);
        tree->SelectItem(NetworkItem);
    }
    // Called explicitly, so the first page shows even if SelectItem emits no signal.
    OnPageSelChanged();
    return true;
}

void CKestravoPreferences::PlacePages()
{
    const kestravo::platform::DialogUnits u = Units();
    // Example: with base units 8 x 16, left = 165 * 8 / 6 = 220, top = -96 / 13 = -7 (truncated
    // toward zero), bottom = 560 / 13 = 43, so each page is height - 36 pixels high.
    const int left = PageLeft * u.baseX() / 6;
    const int top = PageTop * u.baseY() / 13;
    const int bottom = PageBottomMargin * u.baseY() / 13;
    for (QWidget *page : std::initializer_list<QWidget *> { &Network, &Sites, &Window })
        page->setGeometry(left, top, width() - left, height() - bottom - top);
}

void CKestravoPreferences::resizeEvent(QResizeEvent *event)
{
    CKestravoModalDialog::resizeEvent(event);
    // A resize can arrive before the pages are made children of this dialog; they are placed only
    // after that.
    if (Network.parentWidget() == this)
        PlacePages();
}

QWidget *CKestravoPreferences::CurrentPage() const
{
    for (const QWidget *page :
        std::initializer_list<const QWidget *> { &Network, &Sites, &Window }) {
        // isVisibleTo(this) makes the answer independent of whether the dialog itself is shown.
        if (page->isVisibleTo(this))
            return const_cast<QWidget *>(page);
    }
    return nullptr;
}

void CKestravoPreferences::OnPageSelChanged()
{
    const CTreeControl *tree = PageTree();
    const TreeItem current = tree ? tree->GetSelectedItem() : TreeItem();
    // With no selection the pages keep their visibility.
    if (!current)
        return;
    Network.setVisible(current == NetworkItem);
    Sites.setVisible(current == SitesItem);
    Window.setVisible(current == WindowItem);
}

std::int32_t CKestravoPreferences::TimeoutFromText(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    std::int64_t value = 0;
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    // Example: "  42x" gives 42, and "-5" gives 0 because the sign is not a digit. The value is
    // capped at 2147483647 after each digit, and 64 bits hold most * 10 + 9, so it never
    // overflows.
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i)
        value = std::min(most, value * 10 + (text.at(i).unicode() - '0'));
    return static_cast<std::int32_t>(value);
}

void CKestravoPreferences::OnOK()
{
    OnPreferencesOK();
}

void CKestravoPreferences::OnPreferencesOK()
{
    // Every page exists from OnInitDialog on, so pages never shown are read too.
    if (QLineEdit *edit = Network.TimeoutEdit())
        settings.ConnectTimeout = TimeoutFromText(edit->text());
    // A missing box keeps the old setting.
    auto checked = [](const QCheckBox *box, std::int32_t old) {
        return box ? (box->isChecked() ? 1 : 0) : old;
    };
    settings.StartReboot = checked(Window.StartBox(), settings.StartReboot);
    settings.MinimizeTray = checked(Window.TrayBox(), settings.MinimizeTray);
    settings.SitesSession = checked(Sites.SessionBox(), settings.SitesSession);
    settings.SitesStartup = checked(Sites.StartupBox(), settings.SitesStartup);
    CKestravoModalDialog::OnOK();
}
