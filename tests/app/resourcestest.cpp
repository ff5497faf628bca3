#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include "resourcepaths.h"

namespace {

struct ImageCase
{
    const char *what;
    QString path;
    int width;
    int height;
    bool alpha;
};

QImage Load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImage image;
    image.loadFromData(file.readAll());
    return image;
}

bool HasColour(const QImage &image, QRect area, bool wantTransparent)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (wantTransparent ? c.alpha() == 0 : c != Qt::white && c.alpha() == 255)
                return true;
        }
    return false;
}

} // namespace

TEST(ResourcesTest, ImagesHaveTheSizesAndAlphaTheWindowsExpect)
{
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
            const QRect cell(x0, 0, c.alpha ? c.width : 16, c.height);
            EXPECT_TRUE(HasColour(image, cell, false)) << "cell at " << x0;
            if (c.alpha) {
                EXPECT_EQ(image.pixelColor(cell.topLeft()).alpha(), 0);
            } else {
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
        EXPECT_NE(image.copy(0, 0, 16, 16), image.copy(16, 0, 16, 16));
    }
}

TEST(ResourcesTest, ProgramIconOffersAllThreeSizes)
{
    const QIcon icon = ProgramIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int s : { 16, 32, 64 })
        EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
}

TEST(ResourcesTest, HelpPagesStartAtWelcomeAndEveryLinkResolves)
{
    QSet<QString> seen;
    QList<QString> pending { QStringLiteral("Welcome.htm") };
    const QRegularExpression href(QStringLiteral("href=\"([^\"#]+)"));
    while (!pending.isEmpty()) {
        const QString topic = pending.takeFirst();
        if (seen.contains(topic))
            continue;
        seen.insert(topic);
        QFile page(HelpResourcePath(topic));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << qPrintable(topic);
        const QString text = QString::fromUtf8(page.readAll());
        if (!topic.endsWith(QLatin1String(".css"))) {
            EXPECT_TRUE(text.contains(QLatin1String("<title>"))) << qPrintable(topic);
        }
        for (const auto &m : href.globalMatch(text)) {
            const QString target = m.captured(1);
            EXPECT_FALSE(target.contains(QLatin1Char(':')))
                << "outside link " << qPrintable(target);
            pending.append(target);
        }
    }
    // Every page is reachable from Welcome.htm.
    const QStringList all = QDir(QStringLiteral(":/help")).entryList(QDir::Files);
    EXPECT_EQ(seen, QSet<QString>(all.begin(), all.end()));
}

TEST(ResourcesTest, DesktopEntryStartsTheProgramWithItsIcon)
{
    QFile entry(QStringLiteral(":/kestravo.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.startsWith(QLatin1String("[Desktop Entry]\n")));
    for (const char *line : { "\nType=Application\n", "\nExec=kestravo\n", "\nIcon=kestravo\n" })
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line;
}
