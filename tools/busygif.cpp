// Writes the busy animation: a 32 x 32 GIF89a of nine frames showing a ring of two
// curved orange arrows turning clockwise, 40 degrees a frame.
//
//   kestravo_busygif <output.gif>
//
// Qt reads GIF but cannot write it, so the encoder (colour table, blocks, LZW) is here.
// The output is committed as resources/busy.gif; rerun this tool to regenerate it.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int Size = 32;
constexpr int FrameCount = 9;
constexpr int ColourCount = 32;
constexpr int WhiteIndex = ColourCount - 1; // also the transparent index
constexpr int MinCodeSize = 5; // 32 colours
constexpr double Pi = 3.14159265358979323846;

using Bytes = std::vector<std::uint8_t>;

void putWord(Bytes &out, int value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Data sub-blocks: runs of at most 255 bytes, each after its size, then the 0 terminator.
void putSubBlocks(Bytes &out, const Bytes &data)
{
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
            data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
}

// Colour i is the arrow orange blended towards white by i/31; entry 31 is pure white.
std::array<std::array<std::uint8_t, 3>, ColourCount> palette()
{
    constexpr double orange[3] = { 253, 126, 20 };
    std::array<std::array<std::uint8_t, 3>, ColourCount> table {};
    for (int i = 0; i < ColourCount; ++i) {
        const double t = static_cast<double>(i) / WhiteIndex;
        for (int c = 0; c < 3; ++c)
            table[i][c] = static_cast<std::uint8_t>(std::lround(orange[c] + (255 - orange[c]) * t));
    }
    return table;
}

struct Point
{
    double x;
    double y;
};

bool insideTriangle(Point p, Point a, Point b, Point c)
{
    auto side = [](Point p1, Point p2, Point q) {
        return (p2.x - p1.x) * (q.y - p1.y) - (p2.y - p1.y) * (q.x - p1.x);
    };
    const double d1 = side(a, b, p), d2 = side(b, c, p), d3 = side(c, a, p);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

// Ring geometry in pixels around the picture's centre; angles in degrees, growing
// clockwise on screen (y points down).
constexpr double CentreX = 15.5, CentreY = 15.5;
constexpr double InnerRadius = 8.0, OuterRadius = 12.5;
constexpr double BodySweep = 122.0; // arc of each arrow's shaft
constexpr double HeadSweep = 38.0; // arrowhead from its base to its tip
constexpr double HeadInner = 5.0, HeadOuter = 15.5;

double normalised(double degrees)
{
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

Point onCircle(double degrees, double radius)
{
    const double a = degrees * Pi / 180.0;
    return { CentreX + radius * std::cos(a), CentreY + radius * std::sin(a) };
}

// Strength of the shape at a point: 0 outside; inside, the shaft fades from its tail to
// its head, which is full strength.
double shapeAt(Point p, double rotation)
{
    const double dx = p.x - CentreX, dy = p.y - CentreY;
    const double radius = std::sqrt(dx * dx + dy * dy);
    const double angle = normalised(std::atan2(dy, dx) * 180.0 / Pi);
    for (int arrow = 0; arrow < 2; ++arrow) {
        const double tail = rotation + arrow * 180.0;
        const double along = normalised(angle - tail);
        if (radius >= InnerRadius && radius <= OuterRadius && along <= BodySweep)
            return 0.55 + 0.45 * along / BodySweep;
        const double base = tail + BodySweep;
        const Point tip = onCircle(base + HeadSweep, (InnerRadius + OuterRadius) / 2);
        if (insideTriangle(p, onCircle(base, HeadInner), onCircle(base, HeadOuter), tip))
            return 1.0;
    }
    return 0.0;
}

// One frame as colour indices, anti-aliased by 4 x 4 supersampling against white.
Bytes renderFrame(int frame)
{
    const double rotation = frame * 360.0 / FrameCount;
    Bytes pixels(Size * Size);
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            double sum = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    sum += shapeAt({ x + (sx + 0.5) / 4, y + (sy + 0.5) / 4 }, rotation);
            const double strength = sum / 16;
            int index = static_cast<int>(std::lround(WhiteIndex * (1.0 - strength)));
            // A faint edge still belongs to the ring: keep it off the transparent index.
            if (strength > 0 && index == WhiteIndex)
                index = WhiteIndex - 1;
            pixels[y * Size + x] = static_cast<std::uint8_t>(index);
        }
    }
    return pixels;
}

// GIF's variable-length LZW: codes are packed least significant bit first; the code
// width grows when the next free code no longer fits and the table is cleared when full.
Bytes lzwEncode(const Bytes &pixels)
{
    const int clearCode = 1 << MinCodeSize;
    const int endCode = clearCode + 1;
    Bytes out;
    std::uint32_t bitBuffer = 0;
    int bitCount = 0;
    int codeSize = MinCodeSize + 1;
    auto emit = [&](int code) {
        bitBuffer |= static_cast<std::uint32_t>(code) << bitCount;
        bitCount += codeSize;
        while (bitCount >= 8) {
            out.push_back(static_cast<std::uint8_t>(bitBuffer & 0xFF));
            bitBuffer >>= 8;
            bitCount -= 8;
        }
    };

    std::unordered_map<std::uint32_t, int> table; // (prefix code << 8 | next index) -> code
    int nextCode = endCode + 1;
    emit(clearCode);
    int prefix = -1;
    for (const std::uint8_t pixel : pixels) {
        if (prefix < 0) {
            prefix = pixel;
            continue;
        }
        const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | pixel;
        const auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        emit(prefix);
        if (nextCode < 4096) {
            table.emplace(key, nextCode++);
            if (nextCode > (1 << codeSize) && codeSize < 12)
                ++codeSize;
        } else {
            emit(clearCode);
            table.clear();
            nextCode = endCode + 1;
            codeSize = MinCodeSize + 1;
        }
        prefix = pixel;
    }
    if (prefix >= 0)
        emit(prefix);
    emit(endCode);
    if (bitCount > 0)
        out.push_back(static_cast<std::uint8_t>(bitBuffer & 0xFF));
    return out;
}

Bytes applicationExtension(const std::string &identifier, const Bytes &data)
{
    Bytes out { 0x21, 0xFF, 11 };
    out.insert(out.end(), identifier.begin(), identifier.end()); // 8 bytes + 3 auth bytes
    putSubBlocks(out, data);
    return out;
}

Bytes busyGif()
{
    Bytes gif { 'G', 'I', 'F', '8', '9', 'a' };
    putWord(gif, Size);
    putWord(gif, Size);
    gif.push_back(0x80 | 0x70 | (MinCodeSize - 1)); // global table, 8-bit colour, 32 entries
    gif.push_back(WhiteIndex); // background colour index
    gif.push_back(0); // square pixels
    for (const auto &rgb : palette())
        gif.insert(gif.end(), rgb.begin(), rgb.end());

    const Bytes loop = applicationExtension("NETSCAPE2.0", { 1, 0, 0 }); // loop forever
    gif.insert(gif.end(), loop.begin(), loop.end());
    const std::string editor = "Kestravo busy ring; generator kestravo_busygif; frames 9; "
                               "step 40 degrees; palette orange to white";
    const Bytes metadata = applicationExtension("KESTRAVO1.0", Bytes(editor.begin(), editor.end()));
    gif.insert(gif.end(), metadata.begin(), metadata.end());

    for (int frame = 0; frame < FrameCount; ++frame) {
        const int disposal = frame == FrameCount - 1 ? 1 : 2;
        gif.insert(gif.end(), { 0x21, 0xF9, 4 });
        gif.push_back(static_cast<std::uint8_t>(disposal << 2 | 1)); // transparent index given
        putWord(gif, 0); // delay: players use their default
        gif.push_back(WhiteIndex);
        gif.push_back(0);

        if (frame == 0) {
            const std::string comment = "Kestravo busy animation";
            gif.insert(gif.end(), { 0x21, 0xFE });
            putSubBlocks(gif, Bytes(comment.begin(), comment.end()));
        }

        gif.push_back(0x2C);
        putWord(gif, 0);
        putWord(gif, 0);
        putWord(gif, Size);
        putWord(gif, Size);
        gif.push_back(0); // no local colour table, not interlaced
        gif.push_back(MinCodeSize);
        putSubBlocks(gif, lzwEncode(renderFrame(frame)));
    }
    gif.push_back(0x3B);
    return gif;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.gif>\n", argv[0]);
        return 2;
    }
    const Bytes gif = busyGif();
    std::FILE *file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(gif.data(), 1, gif.size(), file) == gif.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
