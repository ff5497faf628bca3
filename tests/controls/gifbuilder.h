#pragma once

#include <QByteArray>
#include <QColor>
#include <QRect>

#include <cstdint>
#include <vector>

// Writes small GIFs block by block for the picture tests, damaged ones included. Image
// data are coded as plain literal LZW codes (a clear code before the table would grow),
// which every decoder reads.
class GifBuilder
{
public:
    // The global colour table gets a power of two of entries (at least 2).
    GifBuilder(int width, int height, const std::vector<QRgb> &globalTable,
        const QByteArray &signature = "GIF89a");

    GifBuilder &application(const QByteArray &identifier, const QByteArray &payload);
    GifBuilder &comment(const QByteArray &text);
    GifBuilder &graphicControl(int delay, int disposal, int transparentIndex = -1);
    // indices holds rect.width() x rect.height() colour indices, row by row.
    GifBuilder &image(const QRect &rect, const std::vector<std::uint8_t> &indices);
    GifBuilder &filledImage(const QRect &rect, int index);
    GifBuilder &plainText(const QRect &grid, const QByteArray &text);
    GifBuilder &raw(const QByteArray &bytes);
    GifBuilder &trailer();

    QByteArray bytes() const { return gif; }

private:
    void word(int value);
    void subBlocks(const QByteArray &payload);

    QByteArray gif;
    int codeSize = 2;
};
