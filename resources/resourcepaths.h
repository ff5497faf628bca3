#pragma once

#include <QBitmap>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>

// Qt resource paths of the compiled-in images and help pages, by the resource ids the
// windows refer to (kestravo.qrc). Bitmaps are 24-bit strips of 16 x 16 images on white,
// white being the mask colour; PNGs and the program icon carry alpha.

inline QString BitmapResourcePath(int id)
{
    return QStringLiteral(":/bitmap/%1.bmp").arg(id);
}

inline QString PngResourcePath(int id)
{
    return QStringLiteral(":/png/%1.png").arg(id);
}

inline QString IconResourcePath(int id, int size)
{
    return QStringLiteral(":/icon/%1/%2.png").arg(id).arg(size);
}

inline QString HelpResourcePath(const QString &topic)
{
    return QStringLiteral(":/help/") + topic;
}

// Icon group 128, the program icon, with its three sizes.
inline QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : { 16, 32, 64 })
        icon.addFile(IconResourcePath(128, size), QSize(size, size));
    return icon;
}

// The 16 x 16 images of a bitmap strip, white masked away, in order (an image list).
// Empty when the bitmap is missing.
inline QList<QPixmap> BitmapImages(int id)
{
    QList<QPixmap> images;
    const QImage strip(BitmapResourcePath(id));
    for (int x = 0; x + 16 <= strip.width(); x += 16) {
        QPixmap image = QPixmap::fromImage(strip.copy(x, 0, 16, 16));
        image.setMask(image.createMaskFromColor(Qt::white));
        images.append(image);
    }
    return images;
}
