#pragma once

#include <QFont>
#include <QRect>

namespace kestravo::platform {

// Dialog units: positions and sizes in dialog templates are given in quarters of the
// dialog font's average character width (x) and eighths of its height (y).
class DialogUnits
{
public:
    DialogUnits() = default;
    explicit DialogUnits(const QFont &dialogFont);
    DialogUnits(int baseX, int baseY)
        : baseXValue(baseX)
        , baseYValue(baseY)
    {
    }

    int baseX() const { return baseXValue; }
    int baseY() const { return baseYValue; }

    // Rounded like the original (multiply, then divide with rounding).
    int ToPixelsX(int x) const;
    int ToPixelsY(int y) const;
    QRect ToPixels(const QRect &dialogUnits) const;
    QSize ToPixels(const QSize &dialogUnits) const;

    // The dialog font of a template: family and point size.
    static QFont DialogFont(const QString &family, int pointSize);

private:
    int baseXValue = 6;
    int baseYValue = 13;
};

} // namespace kestravo::platform
