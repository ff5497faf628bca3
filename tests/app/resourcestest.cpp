/*
 * Checks the resources built into the program. These are the images, the program icon, the help
 * pages, the desktop entry and the dialog templates that TemplateDialog builds. Images are decoded
 * from their bytes by Load and probed cell by cell with HasColour. Each dialog*.json template
 * under :/templates is built from the number in its file name. One test clicks the centre of each
 * clickable control, with a PressCatcher filter installed on the whole application to record which
 * widget the press reaches. Another test compares each field's accessible name with a table keyed
 * by dialog and control id.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QTest>

#include <algorithm>
#include <map>
#include <vector>

#include "resourcepaths.h"
#include "templatedialog.h"

using kestravo::platform::DialogItem;
using kestravo::platform::TemplateDialog;

namespace {

// Expected pixel size and alpha channel of one image; what labels the case in SCOPED_TRACE.
struct ImageCase
{
    const char *what;
    QString path;
    int width;
    int height;
    bool alpha;
};

// Decodes from the bytes, so the format is found from the content. A file that cannot be opened or
// decoded gives a null image, which callers assert against first.
QImage Load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImage image;
    image.loadFromData(file.readAll());
    return image;
}

// Scans the rectangle with its right and bottom edges included and stops at the first pixel that
// matches.
bool HasColour(const QImage &image, QRect area, bool wantTransparent)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A transparent match is any pixel with alpha 0. A drawn match is any fully opaque
            // pixel that is not white, so half-transparent pixels count for neither.
            if (wantTransparent ? c.alpha() == 0 : c != Qt::white && c.alpha() == 255)
                return true;
        }
    return false;
}

// Takes every mouse press and release before its receiver does: it records where a press
// lands and keeps the click from doing anything there.
class PressCatcher : public QObject
{
public:
    // The first widget that a press reached during this catcher's lifetime; null if none did.
    QWidget *receiver = nullptr;

    // Installed on the application, so it sees each event before the object it is sent to.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Presses sent to the window object, which is not a widget, pass through, so delivery goes
        // on to the widget under the point.
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            if (!receiver)
                receiver = static_cast<QWidget *>(watched);
            // The press is eaten, so a check box does not toggle and a combo box does not drop
            // down, either of which would change the later checks.
            return true;
        }
        // Releases are dropped for every object, so no click ever completes.
        return event->type() == QEvent::MouseButtonRelease;
    }
};

} // namespace

TEST(ResourcesTest, ImagesHaveTheSizesAndAlphaTheWindowsExpect)
{
    // Alpha images are single pictures. Bitmaps without alpha are strips of 16-pixel-wide images:
    // a 32-pixel strip holds two of them.
    const ImageCase cases[] = {
        { "program icon 16", IconResourcePath(128, 16), 16, 16, true },
        { "program icon 32", IconResourcePath(128, 32), 32, 32, true },
        { "program icon 64", IconResourcePath(128, 64), 64, 64, true },
        { "operations header", BitmapResourcePath(138), 16, 16, false },
        { "operations tree", BitmapResourcePath(187), 32, 16, false },
        { "sites and tabs", BitmapResourcePath(188), 32, 16, false },
        { "close boxes", BitmapResourcePath(189), 32, 16, false },
        { "preferences tree", BitmapResourcePath(190), 32, 16, false },
        { "login button", PngResourcePath(148), 16, 16, true },
        { "subscribe request", PngResourcePath(177), 50, 50, true },
        { "set request", PngResourcePath(178), 50, 50, true },
        { "get request", PngResourcePath(179), 50, 50, true },
        { "browse file", PngResourcePath(198), 16, 16, true },
    };
    for (const ImageCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = Load(c.path);
        ASSERT_FALSE(image.isNull()) << qPrintable(c.path);
        EXPECT_EQ(image.size(), QSize(c.width, c.height));
        EXPECT_EQ(image.hasAlphaChannel(), c.alpha);
        // Each 16-pixel image of a strip, and each picture, draws something; pictures with
        // alpha also leave a transparent background, bitmaps a white ground for the mask.
        for (int x0 = 0; x0 < c.width; x0 += c.alpha ? c.width : 16) {
            // The step is the whole width for alpha images, giving one cell, and 16 for bitmaps,
            // giving cells at x0 = 0 and 16 for a 32-pixel strip.
            const QRect cell(x0, 0, c.alpha ? c.width : 16, c.height);
            EXPECT_TRUE(HasColour(image, cell, false)) << "cell at " << x0;
            if (c.alpha) {
                // The top-left pixel of an alpha picture must be fully transparent.
                EXPECT_EQ(image.pixelColor(cell.topLeft()).alpha(), 0);
            } else {
                // The top-left pixel of a bitmap cell must be white, the colour the test expects
                // its mask to be built from.
                EXPECT_EQ(image.pixelColor(cell.topLeft()), QColor(Qt::white));
            }
        }
    }
}

TEST(ResourcesTest, StripImagesDiffer)
{
    // Each strip holds two distinct images (filled and outline, plain and hot, ...).
    for (int id : { 187, 188, 189, 190 }) {
        SCOPED_TRACE(id);
        const QImage image = Load(BitmapResourcePath(id));
        ASSERT_FALSE(image.isNull());
        // The left and right 16-by-16 halves must differ, pixel for pixel.
        EXPECT_NE(image.copy(0, 0, 16, 16), image.copy(16, 0, 16, 16));
    }
}

TEST(ResourcesTest, ProgramIconOffersAllThreeSizes)
{
    const QIcon icon = ProgramIcon();
    const QList<QSize> sizes = icon.availableSizes();
    // Each size must be present, even if the icon also offers others.
    for (int s : { 16, 32, 64 })
        EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
}

// A breadth-first crawl of the help pages that starts at Welcome.htm and follows every href.
TEST(ResourcesTest, HelpPagesStartAtWelcomeAndEveryLinkResolves)
{
    QSet<QString> seen;
    QList<QString> pending { QStringLiteral("Welcome.htm") };
    // The capture stops at a quote or '#'. A link with a fragment therefore visits only its page,
    // and a same-page "#..." link does not match, since at least one character is needed.
    const QRegularExpression href(QStringLiteral("href=\"([^\"#]+)"));
    while (!pending.isEmpty()) {
        const QString topic = pending.takeFirst();
        // The seen set keeps pages that link to each other from being read again and again.
        if (seen.contains(topic))
            continue;
        seen.insert(topic);
        QFile page(HelpResourcePath(topic));
        // A link to a file that does not exist fails here, when that link is followed.
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << qPrintable(topic);
        const QString text = QString::fromUtf8(page.readAll());
        // Stylesheets are reached through href too, and only they are exempt from the title check.
        if (!topic.endsWith(QLatin1String(".css"))) {
            EXPECT_TRUE(text.contains(QLatin1String("<title>"))) << qPrintable(topic);
        }
        for (const auto &m : href.globalMatch(text)) {
            const QString target = m.captured(1);
            // Any ':' in a link, as in a scheme or a drive letter, counts as a link outside the
            // help pages.
            EXPECT_FALSE(target.contains(QLatin1Char(':')))
                << "outside link " << qPrintable(target);
            pending.append(target);
        }
    }
    // Every page is reachable from Welcome.htm.
    const QStringList all = QDir(QStringLiteral(":/help")).entryList(QDir::Files);
    // The set of pages reached must equal the file listing, so no help file is left unreachable.
    EXPECT_EQ(seen, QSet<QString>(all.begin(), all.end()));
}

TEST(ResourcesTest, DesktopEntryStartsTheProgramWithItsIcon)
{
    QFile entry(QStringLiteral(":/kestravo.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.startsWith(QLatin1String("[Desktop Entry]\n")));
    // Each key is matched with a newline on both sides, so it must be a whole line, and the last
    // of them must still end with a newline.
    for (const char *line : { "\nType=Application\n", "\nExec=kestravo\n", "\nIcon=kestravo\n" })
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line;
}

// Every template of the program: a click at the centre of each control a user clicks into,
// once enabled, reaches that control, through the window as the window system delivers it
// (group boxes drawn over their controls, or a combo box as tall as its dropped list, would
// take it instead).
TEST(ResourcesTest, AClickAtTheCentreOfEachControlOfEveryDialogReachesIt)
{
    const QStringList files
        = QDir(QStringLiteral(":/templates")).entryList({ QStringLiteral("dialog*.json") });
    ASSERT_FALSE(files.isEmpty());
    const std::vector<DialogItem::Kind> clicked = { DialogItem::Kind::Edit,
        DialogItem::Kind::PushButton, DialogItem::Kind::CheckBox, DialogItem::Kind::RadioButton,
        DialogItem::Kind::ComboBox, DialogItem::Kind::ListBox, DialogItem::Kind::TreeView };
    int checked = 0;
    for (const QString &file : files) {
        // For example, "dialog108.json" gives the id 108.
        const int id = QString(file)
                           .remove(QStringLiteral("dialog"))
                           .remove(QStringLiteral(".json"))
                           .toInt();
        SCOPED_TRACE(file.toStdString());
        TemplateDialog dialog(id);
        ASSERT_TRUE(dialog.buildError().isEmpty()) << dialog.buildError().toStdString();
        dialog.show();
        // Waits until the window is shown on screen, so the geometry and the window handle used
        // for the click are real.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        for (const DialogItem &item : dialog.Template().items) {
            // Only the kinds a user clicks into are tested, and controls styled as hidden are
            // skipped.
            if (std::find(clicked.begin(), clicked.end(), item.kind) == clicked.end()
                || item.hasStyle(QStringLiteral("hidden")))
                continue;
            QWidget *control = dialog.GetDlgItem(item.id);
            ASSERT_NE(control, nullptr) << item.id;
            // Disabled in the template, enabled by its dialog once the inputs allow (the
            // capabilities list of Get Request, the TLS paths of the Site Manager).
            control->setEnabled(true);
            // The centre in the dialog's own coordinates, which is where the click on the window
            // is aimed.
            const QPoint centre = control->geometry().center();
            // The catcher is installed only around this one click, so the clicks for other
            // controls and later events are not filtered.
            PressCatcher catcher;
            qApp->installEventFilter(&catcher);
            QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, centre);
            qApp->removeEventFilter(&catcher);
            // A child of the control also counts, since some controls hand the press to an inner
            // widget.
            EXPECT_TRUE(catcher.receiver == control
                || (catcher.receiver && control->isAncestorOf(catcher.receiver)))
                << "control " << item.id << " \"" << item.text.toStdString() << "\" lies under "
                << (catcher.receiver ? catcher.receiver->objectName().toStdString()
                                     : std::string("nothing"));
            ++checked;
        }
        // Nor does a control reach into another: the lower one would take clicks on it.
        std::vector<QWidget *> clickable;
        // Builds the same set of clickable, non-hidden controls again, for a check on every pair
        // of them.
        for (const DialogItem &item : dialog.Template().items) {
            if (std::find(clicked.begin(), clicked.end(), item.kind) != clicked.end()
                && !item.hasStyle(QStringLiteral("hidden")))
                clickable.push_back(dialog.GetDlgItem(item.id));
        }
        for (size_t a = 0; a < clickable.size(); ++a) {
            for (size_t b = a + 1; b < clickable.size(); ++b) {
                // Each unordered pair is compared once, since b starts after a: n controls give
                // n(n-1)/2 checks.
                EXPECT_FALSE(clickable[a]->geometry().intersects(clickable[b]->geometry()))
                    << clickable[a]->objectName().toStdString() << " overlaps "
                    << clickable[b]->objectName().toStdString();
            }
        }
    }
    // More than 50 controls must have been clicked, so a missing or empty set of templates cannot
    // pass.
    EXPECT_GT(checked, 50); // the templates were read, with their controls
}

// Every field of every template is named by the static text just before it, as the platform
// names it: a screen reader says the label and not just "text". A field whose label is a radio
// button or comes after it has no name of its own.
TEST(ResourcesTest, EveryFieldOfEveryDialogIsNamedByItsLabel)
{
    // The expected accessible name of each field, keyed by dialog id and control id. An empty
    // string means the field must have no name.
    const std::map<std::pair<int, int>, QString> names = {
        { { 100, 1012 }, "Information Details" },
        { { 101, 1003 }, "Operations:" },
        { { 107, 1012 }, "Value:" },
        { { 107, 1014 }, "Error message:" },
        { { 108, 1012 }, "Host name or address:" },
        { { 108, 1014 }, "Port number:" },
        { { 108, 1015 }, "Username:" },
        { { 108, 1016 }, "Password:" },
        { { 108, 1018 }, "Root CA path:" },
        { { 108, 1020 }, "Client certificate path:" },
        { { 108, 1022 }, "Client key path:" },
        { { 108, 1003 }, "" },
        { { 109, 1012 }, "How would you like to name this site?" },
        { { 111, 1014 }, "Path (/ seperated):" },
        { { 111, 1012 }, "" },
        { { 111, 1015 }, "Error message:" },
        { { 112, 1012 }, "Path (/ seperated):" },
        { { 112, 1014 }, "Value:" },
        { { 112, 1015 }, "Error message:" },
        { { 113, 1012 }, "" },
        { { 113, 1040 }, "" },
        { { 113, 1014 }, "Error message:" },
        { { 114, 1012 }, "Password for selected site:" },
        { { 115, 1003 }, "" },
        { { 118, 1012 }, "Connection timeout" },
        { { 120, 1012 }, "Browse for file or type its path:" },
    };
    // Buttons, check boxes and radio buttons are left out here; the fields include rich edits,
    // which the click test does not cover.
    const std::vector<DialogItem::Kind> fields
        = { DialogItem::Kind::Edit, DialogItem::Kind::RichEdit, DialogItem::Kind::ComboBox,
              DialogItem::Kind::ListBox, DialogItem::Kind::TreeView };
    const QStringList files
        = QDir(QStringLiteral(":/templates")).entryList({ QStringLiteral("dialog*.json") });
    size_t seen = 0;
    for (const QString &file : files) {
        const int id = QString(file)
                           .remove(QStringLiteral("dialog"))
                           .remove(QStringLiteral(".json"))
                           .toInt();
        TemplateDialog dialog(id);
        ASSERT_TRUE(dialog.buildError().isEmpty()) << dialog.buildError().toStdString();
        for (const DialogItem &item : dialog.Template().items) {
            if (std::find(fields.begin(), fields.end(), item.kind) == fields.end())
                continue;
            SCOPED_TRACE(QStringLiteral("dialog %1 control %2").arg(id).arg(item.id).toStdString());
            const auto name = names.find({ id, item.id });
            // Every field in the templates must have a table entry.
            ASSERT_NE(name, names.end()) << "a field the table does not know";
            ++seen;
            QAccessibleInterface *field
                = QAccessible::queryAccessibleInterface(dialog.GetDlgItem(item.id));
            ASSERT_NE(field, nullptr);
            // Dialogs are not shown here: the name is read from the accessible interface of the
            // built widget.
            EXPECT_EQ(field->text(QAccessible::Name), name->second);
        }
    }
    // Each field counted here matched an entry, so with this count equal to the table's size, no
    // entry is left unused.
    EXPECT_EQ(seen, names.size());
}
