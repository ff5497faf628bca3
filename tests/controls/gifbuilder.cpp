/*
 * Builds a GIF in gif. The constructor writes the signature, the screen descriptor and the global
 * colour table. Chained calls then append extensions, images or raw bytes in any order, and
 * trailer adds the end marker. All variable-length data goes through subBlocks, and image uses the
 * codeSize that the constructor derived.
 */
#include "gifbuilder.h"

GifBuilder::GifBuilder(
    int width, int height, const std::vector<QRgb> &globalTable, const QByteArray &signature)
{
    // bits is the smallest exponent, at least 1, whose power of two covers the table. For example,
    // 5 colours give 3, so 8 entries are written, three of them black padding.
    int bits = 1;
    while ((1 << bits) < static_cast<int>(globalTable.size()))
        ++bits;
    // LZW needs a minimum code size of 2, even for a two-colour table.
    codeSize = bits < 2 ? 2 : bits;
    gif = signature;
    word(width);
    word(height);
    // Sets the global table flag and full colour resolution, and stores the table size as bits -
    // 1.
    gif.append(char(0x80 | 0x70 | (bits - 1)));
    gif.append('\0'); // background index
    gif.append('\0'); // aspect
    for (int i = 0; i < (1 << bits); ++i) {
        const QRgb rgb = i < static_cast<int>(globalTable.size()) ? globalTable[i] : 0;
        gif.append(char(qRed(rgb)));
        gif.append(char(qGreen(rgb)));
        gif.append(char(qBlue(rgb)));
    }
}

// Writes a little-endian 16-bit field and drops any higher bits.
void GifBuilder::word(int value)
{
    gif.append(char(value & 0xFF));
    gif.append(char((value >> 8) & 0xFF));
}

void GifBuilder::subBlocks(const QByteArray &payload)
{
    // Each sub-block holds at most 255 bytes and starts with its length. An empty payload writes
    // only the zero terminator.
    for (qsizetype at = 0; at < payload.size(); at += 255) {
        const QByteArray run = payload.mid(at, 255);
        gif.append(char(run.size()));
        gif.append(run);
    }
    gif.append('\0');
}

GifBuilder &GifBuilder::application(const QByteArray &identifier, const QByteArray &payload)
{
    gif.append("\x21\xFF\x0B", 3);
    // Pads with spaces, or truncates, to exactly 11 bytes.
    gif.append(identifier.leftJustified(11, ' ', true));
    subBlocks(payload);
    return *this;
}

GifBuilder &GifBuilder::comment(const QByteArray &text)
{
    gif.append("\x21\xFE", 2);
    subBlocks(text);
    return *this;
}

GifBuilder &GifBuilder::graphicControl(int delay, int disposal, int transparentIndex)
{
    gif.append("\x21\xF9\x04", 3);
    // Disposal goes in bits 2 to 4, and bit 0 flags transparency. A negative index writes 0 with
    // the flag clear.
    gif.append(char((disposal & 7) << 2 | (transparentIndex >= 0 ? 1 : 0)));
    word(delay);
    gif.append(char(transparentIndex >= 0 ? transparentIndex : 0));
    gif.append('\0');
    return *this;
}

GifBuilder &GifBuilder::image(const QRect &rect, const std::vector<std::uint8_t> &indices)
{
    gif.append('\x2C');
    word(rect.x());
    word(rect.y());
    word(rect.width());
    word(rect.height());
    gif.append('\0');
    gif.append(char(codeSize));

    // Literal codes only, codeSize + 1 bits each; a clear code comes before the decoder's
    // table would reach the next code width.
    const int clear = 1 << codeSize;
    const int width = codeSize + 1;
    // After a clear, the decoder holds clear + 2 entries and adds one per later code. It would
    // reach 2 × clear after clear - 1 codes. With codeSize 2, clear is 4, width is 3, and two
    // literals fit between clears.
    const int runLength = clear - 2;
    QByteArray packed;
    std::uint32_t buffer = 0;
    int bits = 0;
    auto putCode = [&](int code) {
        buffer |= std::uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            packed.append(char(buffer & 0xFF));
            buffer >>= 8;
            bits -= 8;
        }
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % runLength == 0)
            putCode(clear);
        putCode(indices[i]);
    }
    // Writes the end code, then flushes any leftover bits as one last byte. Empty indices give
    // only the end code.
    putCode(clear + 1);
    if (bits > 0)
        packed.append(char(buffer & 0xFF));
    subBlocks(packed);
    return *this;
}

GifBuilder &GifBuilder::filledImage(const QRect &rect, int index)
{
    return image(
        rect, std::vector<std::uint8_t>(rect.width() * rect.height(), std::uint8_t(index)));
}

GifBuilder &GifBuilder::plainText(const QRect &grid, const QByteArray &text)
{
    gif.append("\x21\x01\x0C", 3);
    word(grid.x());
    word(grid.y());
    word(grid.width());
    word(grid.height());
    gif.append("\x08\x08\x01\x00", 4); // cell size, foreground and background index
    subBlocks(text);
    return *this;
}

// Appends the bytes unframed, for damaged streams.
GifBuilder &GifBuilder::raw(const QByteArray &bytes)
{
    gif.append(bytes);
    return *this;
}

GifBuilder &GifBuilder::trailer()
{
    gif.append('\x3B');
    return *this;
}
