// Draws the program's icons, bitmaps and PNG pictures into a folder (normally
// resources/images). The output is committed; run this again only after changing a drawing:
//   kestravo_imagegen <output folder>
//
// Two kinds of output:
// - the "bitmaps" are 24-bit BMP strips of 16 x 16 images on a white ground; the program
//   masks white away when it builds its image lists, so they are drawn without
//   antialiasing and never use pure white inside a picture;
// - the icon and the PNGs carry alpha and are drawn antialiased, on the pixel grid where
//   a line must stay sharp at 16 pixels.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

namespace {

const QColor Orange(253, 126, 20);
const QColor DarkOrange(196, 84, 0);
const QColor PaleOrange(255, 226, 196);
const QColor Ring(51, 51, 51);

// A strip of 16 x 16 images on white, as the image lists expect.
QImage BitmapStrip(int images)
{
    QImage image(16 * images, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

QImage AlphaImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

bool Save(const QImage &image, const QDir &folder, const QString &name)
{
    QImage out = image;
    if (name.endsWith(QLatin1String(".bmp")))
        out = image.convertToFormat(QImage::Format_RGB888);
    const QString path = folder.filePath(name);
    if (!out.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s (%d x %d)\n", qPrintable(name), out.width(), out.height());
    return true;
}

// Pixel-exact filled rectangle, inclusive corners, for the masked bitmaps.
void Box(QPainter &p, int x0, int y0, int x1, int y1, const QColor &c)
{
    p.fillRect(QRect(QPoint(x0, y0), QPoint(x1, y1)), c);
}

void Frame(QPainter &p, int x0, int y0, int x1, int y1, const QColor &c)
{
    Box(p, x0, y0, x1, y0, c);
    Box(p, x0, y1, x1, y1, c);
    Box(p, x0, y0, x0, y1, c);
    Box(p, x1, y0, x1, y1, c);
}

void Dot(QPainter &p, int x, int y, const QColor &c)
{
    Box(p, x, y, x, y, c);
}

// Icon group 128: an orange cog wheel with a dark ring at its centre, drawn on a
// 64-unit design grid and scaled, so each size is rendered from the vector form.
QImage Cog(int size)
{
    QImage image = AlphaImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.translate(32, 32);

    constexpr int teeth = 8;
    constexpr double outer = 30.5, root = 23.0;
    QPainterPath gear;
    for (int i = 0; i < teeth; ++i) {
        const double a = 2 * std::numbers::pi * i / teeth;
        const double half = std::numbers::pi / teeth;
        // Each tooth: slightly narrower at its tip than at its root.
        const double pts[4][2] = { { root, a - half * 0.62 }, { outer, a - half * 0.40 },
            { outer, a + half * 0.40 }, { root, a + half * 0.62 } };
        for (int k = 0; k < 4; ++k) {
            const QPointF pt(pts[k][0] * std::cos(pts[k][1]), pts[k][0] * std::sin(pts[k][1]));
            if (i == 0 && k == 0)
                gear.moveTo(pt);
            else
                gear.lineTo(pt);
        }
        const double next = a + half * 1.38;
        gear.lineTo(root * std::cos(next), root * std::sin(next));
    }
    gear.closeSubpath();
    QPainterPath body;
    body.addEllipse(QPointF(0, 0), root + 0.5, root + 0.5);
    gear = gear.united(body);
    QPainterPath hole;
    hole.addEllipse(QPointF(0, 0), 7.0, 7.0);
    gear = gear.subtracted(hole);

    const double edge = size <= 16 ? 0.0 : 64.0 / size;
    p.setPen(edge > 0 ? QPen(DarkOrange, edge) : Qt::NoPen);
    p.setBrush(Orange);
    p.drawPath(gear);

    QPainterPath ring;
    ring.addEllipse(QPointF(0, 0), 13.0, 13.0);
    ring.addEllipse(QPointF(0, 0), size <= 16 ? 6.0 : 7.0, size <= 16 ? 6.0 : 7.0);
    ring.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(Ring);
    p.drawPath(ring);
    return image;
}

// Bitmap 138: four small orange squares in a two-by-two grid.
QImage Grid138()
{
    QImage image = BitmapStrip(1);
    QPainter p(&image);
    for (int x : { 2, 9 })
        for (int y : { 2, 9 }) {
            Box(p, x, y, x + 4, y + 4, Orange);
            Frame(p, x, y, x + 4, y + 4, DarkOrange);
        }
    return image;
}

// Bitmap 187: a panel with a title bar, filled (groups) and in outline (operations).
QImage Panels187()
{
    QImage image = BitmapStrip(2);
    QPainter p(&image);
    // Image 0: filled.
    Box(p, 1, 2, 14, 13, Orange);
    Frame(p, 1, 2, 14, 13, DarkOrange);
    Box(p, 2, 3, 13, 5, DarkOrange);
    // Image 1: the same panel in outline.
    Frame(p, 17, 2, 30, 13, Orange);
    Box(p, 17, 3, 30, 5, Orange);
    return image;
}

void Monitor(QPainter &p, int ox)
{
    Frame(p, ox + 1, 1, ox + 14, 11, Orange);
    Frame(p, ox + 2, 2, ox + 13, 10, Orange);
    Box(p, ox + 3, 3, ox + 12, 9, PaleOrange);
    Box(p, ox + 7, 12, ox + 8, 12, Orange);
    Box(p, ox + 4, 13, ox + 11, 14, Orange);
}

// Bitmap 188: an orange monitor with a diagonal arrow on its screen ("New Site"), and
// the plain monitor (a saved site, a session tab).
QImage Monitors188()
{
    QImage image = BitmapStrip(2);
    QPainter p(&image);
    Monitor(p, 0);
    // Arrow from the lower left of the screen to its upper right, head at the top.
    for (int i = 0; i < 5; ++i)
        Dot(p, 4 + i, 8 - i, DarkOrange);
    Box(p, 7, 4, 9, 4, DarkOrange);
    Box(p, 9, 4, 9, 6, DarkOrange);
    Monitor(p, 16);
    return image;
}

void Cross(QPainter &p, int ox)
{
    for (int i = 0; i < 6; ++i) {
        Box(p, ox + 5 + i, 5 + i, ox + 5 + i, 5 + i, Qt::black);
        Box(p, ox + 10 - i, 5 + i, ox + 10 - i, 5 + i, Qt::black);
    }
}

// Bitmap 189: the tab close box, plain and under the pointer.
QImage CloseBoxes189()
{
    QImage image = BitmapStrip(2);
    QPainter p(&image);
    Cross(p, 0);
    Cross(p, 16);
    Frame(p, 18, 2, 29, 13, QColor(0, 102, 204));
    return image;
}

// Bitmap 190: the Preferences page symbol (three sliders), filled and in outline.
QImage Sliders190()
{
    QImage image = BitmapStrip(2);
    QPainter p(&image);
    const int knobs[3] = { 9, 4, 7 };
    for (int row = 0; row < 3; ++row) {
        const int y = 3 + row * 5;
        Box(p, 1, y, 14, y, DarkOrange);
        Box(p, knobs[row] - 1, y - 2, knobs[row] + 1, y + 2, Orange);
        Frame(p, knobs[row] - 1, y - 2, knobs[row] + 1, y + 2, DarkOrange);
        Box(p, 17, y, 30, y, Orange);
        Box(p, 16 + knobs[row] - 1, y - 2, 16 + knobs[row] + 1, y + 2, PaleOrange);
        Frame(p, 16 + knobs[row] - 1, y - 2, 16 + knobs[row] + 1, y + 2, Orange);
    }
    return image;
}

QPen LinePen(double width)
{
    QPen pen(Orange, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// PNG 148: sign-in, an arrow entering a bracket.
QImage SignIn148()
{
    QImage image = AlphaImage(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen = LinePen(2.0);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.drawPolyline(QPolygonF({ QPointF(9, 2), QPointF(14, 2), QPointF(14, 14), QPointF(9, 14) }));
    p.drawLine(QPointF(2, 8), QPointF(9, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(Orange);
    p.drawPolygon(QPolygonF({ QPointF(7, 3.5), QPointF(11.5, 8), QPointF(7, 12.5) }));
    return image;
}

// PNG 198: a page outline with a folded top-right corner and a plus badge.
QImage NewFile198()
{
    QImage image = AlphaImage(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Orange, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({ QPointF(2.5, 0.5), QPointF(8.5, 0.5), QPointF(11.5, 3.5),
        QPointF(11.5, 13.5), QPointF(2.5, 13.5) }));
    p.drawPolyline(QPolygonF({ QPointF(8.5, 0.5), QPointF(8.5, 3.5), QPointF(11.5, 3.5) }));
    // The badge sits on the page: clear a margin round it first.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(11.5, 11.5), 5.0, 5.0);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(Orange);
    p.drawEllipse(QPointF(11.5, 11.5), 4.0, 4.0);
    p.fillRect(QRect(9, 11, 6, 1), Qt::white);
    p.fillRect(QRect(11, 9, 1, 6), Qt::white);
    return image;
}

// The 50 x 50 request pictures share one line weight.
constexpr double Stroke = 2.2;

void ClearDisc(QPainter &p, QPointF centre, double radius)
{
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(centre, radius, radius);
    p.restore();
}

QPainterPath Page(double x, double y, double w, double h, double fold)
{
    QPainterPath page;
    page.moveTo(x, y);
    page.lineTo(x + w - fold, y);
    page.lineTo(x + w, y + fold);
    page.lineTo(x + w, y + h);
    page.lineTo(x, y + h);
    page.closeSubpath();
    return page;
}

// PNG 177 (Subscribe Request): stacked pages with a circular arrow.
QImage Subscribe177()
{
    QImage image = AlphaImage(50, 50);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(LinePen(Stroke));
    p.setBrush(Qt::NoBrush);
    // Back pages show only their top and right edges behind the front one.
    p.drawPolyline(QPolygonF(
        { QPointF(12, 8), QPointF(12, 3), QPointF(36, 3), QPointF(36, 32), QPointF(32, 32) }));
    p.drawPolyline(QPolygonF(
        { QPointF(8, 12), QPointF(8, 7), QPointF(32, 7), QPointF(32, 36), QPointF(28, 36) }));
    QPainterPath front = Page(4, 11, 24, 32, 7);
    p.setBrush(Qt::NoBrush);
    p.drawPath(front);
    p.drawPolyline(QPolygonF({ QPointF(21, 11), QPointF(21, 18), QPointF(28, 18) }));
    for (double y : { 24.0, 30.0, 36.0 })
        p.drawLine(QPointF(9, y), QPointF(y > 30 ? 18 : 23, y));

    const QPointF c(36, 36);
    const double r = 9;
    ClearDisc(p, c, r + 4);
    p.setPen(LinePen(Stroke));
    // The arc runs from its start angle anticlockwise and leaves a gap for the head.
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 100 * 16, 290 * 16);
    const double end = 100.0 * std::numbers::pi / 180;
    const QPointF tip(c.x() + r * std::cos(end), c.y() - r * std::sin(end));
    p.setPen(Qt::NoPen);
    p.setBrush(Orange);
    p.drawPolygon(
        QPolygonF({ tip + QPointF(5.5, 0), tip + QPointF(-1.5, -5.0), tip + QPointF(-1.5, 5.0) }));
    return image;
}

// PNG 178 (Set Request): a form with text lines and a pen writing on it.
QImage SetRequest178()
{
    QImage image = AlphaImage(50, 50);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(LinePen(Stroke));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4, 4, 30, 42), 2.5, 2.5);
    p.drawLine(QPointF(10, 12), QPointF(28, 12));
    p.drawLine(QPointF(10, 19), QPointF(28, 19));
    p.drawLine(QPointF(10, 26), QPointF(22, 26));
    p.drawLine(QPointF(10, 33), QPointF(17, 33));
    // The written stroke under the pen's tip.
    p.drawLine(QPointF(10, 40), QPointF(20, 40));

    // The pen, drawn along its own axis and turned onto the form.
    p.save();
    p.translate(22, 40);
    p.rotate(-50);
    QPainterPath pen;
    pen.moveTo(0, 0);
    pen.lineTo(7, -3.5);
    pen.lineTo(33, -3.5);
    pen.lineTo(33, 3.5);
    pen.lineTo(7, 3.5);
    pen.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawPath(QPainterPathStroker(QPen(Qt::black, 6)).createStroke(pen).united(pen));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(LinePen(Stroke));
    p.setBrush(Qt::NoBrush);
    p.drawPath(pen);
    p.drawLine(QPointF(7, -3.5), QPointF(7, 3.5));
    p.drawLine(QPointF(27, -3.5), QPointF(27, 3.5));
    p.restore();
    return image;
}

// PNG 179 (Get Request): two open hands holding a cube.
QImage GetRequest179()
{
    QImage image = AlphaImage(50, 50);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(LinePen(Stroke));
    p.setBrush(Qt::NoBrush);

    // The cube, seen from above a corner.
    const QPointF top(25, 2), left(14, 8), right(36, 8), centre(25, 14);
    const QPointF bottom(25, 27), bottomLeft(14, 21), bottomRight(36, 21);
    p.drawPolygon(QPolygonF({ top, right, bottomRight, bottom, bottomLeft, left }));
    p.drawPolyline(QPolygonF({ left, centre, right }));
    p.drawLine(centre, bottom);

    // The hands: each a thumb raised beside the cube and fingers reaching under it, with
    // a cuff at the wrist; the right hand mirrors the left.
    for (int side : { -1, 1 }) {
        p.save();
        if (side > 0) {
            p.translate(50, 0);
            p.scale(-1, 1);
        }
        QPainterPath hand;
        hand.moveTo(5, 45);
        hand.lineTo(5, 36);
        hand.cubicTo(5, 31, 7, 27, 9, 24);
        hand.cubicTo(10, 22, 13, 23, 12.5, 25.5);
        hand.lineTo(11.5, 30);
        hand.lineTo(21, 31);
        hand.cubicTo(24, 31.5, 24, 35.5, 21, 35.5);
        hand.lineTo(16, 36);
        hand.cubicTo(15, 38, 14, 40, 14, 45);
        p.drawPath(hand);
        p.drawLine(QPointF(3, 45), QPointF(16, 45));
        p.restore();
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const std::pair<const char *, std::function<QImage()>> outputs[] = {
        { "icon128-16.png", [] { return Cog(16); } },
        { "icon128-32.png", [] { return Cog(32); } },
        { "icon128-64.png", [] { return Cog(64); } },
        { "bitmap138.bmp", Grid138 },
        { "bitmap187.bmp", Panels187 },
        { "bitmap188.bmp", Monitors188 },
        { "bitmap189.bmp", CloseBoxes189 },
        { "bitmap190.bmp", Sliders190 },
        { "png148.png", SignIn148 },
        { "png177.png", Subscribe177 },
        { "png178.png", SetRequest178 },
        { "png179.png", GetRequest179 },
        { "png198.png", NewFile198 },
    };
    bool ok = true;
    for (const auto &[name, draw] : outputs)
        ok = Save(draw(), folder, QString::fromLatin1(name)) && ok;
    return ok ? 0 : 1;
}
