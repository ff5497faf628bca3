/*
 * Converts dialog-template units to pixels. The font constructor measures the font once to set a
 * base width and height, and every ToPixels function scales coordinates by those bases with
 * rounded integer division. DialogFont builds the font to measure from a template's family and
 * point size, and falls back to defaults when they are empty or not positive.
 */
#include "dialogunits.h"

#include <QFontMetrics>

namespace kestravo::platform {

namespace {
// Rounds half away from zero. For example, value 3 with base 6 over 4 gives 18 plus 2, so 20/4 =
// 5, and −3 gives −5. The product is taken in 64 bits so that a large coordinate times its base
// cannot overflow int.
int MulDivRounded(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(
        product >= 0 ? (product + half) / denominator : -((-product + half) / denominator));
}
} // namespace

DialogUnits::DialogUnits(const QFont &dialogFont)
{
    const QFontMetrics metrics(dialogFont);
    // The average width is taken over the 52 Latin letters, as the original does.
    static const QString letters
        = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int width = metrics.horizontalAdvance(letters);
    // Half the per-letter average, rounded. For example, an advance of 312 pixels for the 52
    // letters gives (12 + 1) / 2 = 6. Both bases are kept at 1 or more so that no coordinate
    // collapses to zero.
    baseXValue = qMax(1, (width / 26 + 1) / 2);
    baseYValue = qMax(1, metrics.height());
}

int DialogUnits::ToPixelsX(int x) const
{
    return MulDivRounded(x, baseXValue, 4);
}

int DialogUnits::ToPixelsY(int y) const
{
    return MulDivRounded(y, baseYValue, 8);
}

QRect DialogUnits::ToPixels(const QRect &r) const
{
    const int left = ToPixelsX(r.x());
    const int top = ToPixelsY(r.y());
    // The right and bottom edges are converted on their own and the size is taken as the
    // difference. Rectangles that share an edge in dialog units therefore still share it in pixels
    // after rounding.
    const int right = ToPixelsX(r.x() + r.width());
    const int bottom = ToPixelsY(r.y() + r.height());
    return QRect(left, top, right - left, bottom - top);
}

QSize DialogUnits::ToPixels(const QSize &s) const
{
    return QSize(ToPixelsX(s.width()), ToPixelsY(s.height()));
}

QFont DialogUnits::DialogFont(const QString &family, int pointSize)
{
    QFont font(family.isEmpty() ? QStringLiteral("MS Shell Dlg") : family);
    font.setPointSize(pointSize > 0 ? pointSize : 8);
    return font;
}

} // namespace kestravo::platform
