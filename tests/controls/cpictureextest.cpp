/*
 * Tests CPictureEx, which loads a picture from memory or from its built-in resource, splits an
 * animated GIF into frames and plays them on a thread. CPictureExProbe points the control's block
 * walker at chosen bytes, so single blocks can be classified, measured and extracted. It also runs
 * the drawing, disposal and advance steps one at a time. GIFs come from GifBuilder, so every block
 * is known; the busy resource is checked against its layout, cut at every length and damaged at
 * random. Every load must either fail or leave a canvas the size of the picture.
 */
#include "cpictureex.h"

#include "gifbuilder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cmath>
#include <memory>
#include <random>

// Reaches the block walk and the single animation steps, which the control otherwise
// runs only while loading and on its animation thread.
struct CPictureExProbe
{
    CPictureEx &picture;
    // The probe keeps its own copy of the bytes, so gifData points into memory that lives exactly
    // as long as the probe.
    QByteArray bytes;

    // Sets up the read state that loading would leave: data pointer, size, start position and the
    // global colour table size that framesStart adds to the header.
    CPictureExProbe(CPictureEx &p, const QByteArray &data, int position = 0)
        : picture(p)
        , bytes(data)
    {
        picture.gifData = reinterpret_cast<const unsigned char *>(bytes.constData());
        picture.DataSize = static_cast<int>(bytes.size());
        picture.ReadPosition = position;
        picture.GlobalColorTableSize = 0;
        // Byte 10 is the logical screen's packed byte: bit 7 says a global table follows, and its
        // low three bits n give 2^(n+1) entries of three bytes. For n = 4 that is 3 << 5 = 96
        // bytes, which is why the busy resource's blocks start at 13 + 96.
        if (bytes.size() >= 13 && bytes.startsWith("GIF") && (bytes[10] & 0x80))
            picture.GlobalColorTableSize = 3 << ((bytes[10] & 7) + 1);
    }
    // Leaves the control without a pointer into bytes this probe is about to free; in several
    // tests the control outlives the probe.
    ~CPictureExProbe() { picture.gifData = nullptr; }

    int classify() const { return picture.ClassifyBlock(); }
    int length(int kind) const { return picture.BlockLength(kind); }
    int length() const { return picture.BlockLength(picture.ClassifyBlock()); }
    bool skip() { return picture.SkipToNextFrame(); }
    int position() const { return picture.ReadPosition; }
    // 13 bytes of header and logical screen descriptor, then the global table; for the busy
    // resource 13 + 96 = 109.
    int framesStart() const { return 13 + picture.GlobalColorTableSize; }
    void seek(int position) { picture.ReadPosition = position; }
    // Fills the frame's delay, size, offset and disposal from the frame at the current position
    // and returns its bytes. Once no frame is left the result is empty.
    QByteArray extract(CPictureEx::GifFrame &frame)
    {
        return picture.ExtractNextFrame(
            frame.Delay, frame.Width, frame.Height, frame.Left, frame.Top, frame.Disposal);
    }

    static void draw(CPictureEx &p, int index) { p.drawFrame(index); }
    static void dispose(CPictureEx &p, int index) { p.disposeFrame(index); }
    static void advance(CPictureEx &p) { p.advanceFrame(); }
};

namespace {

const QRgb White = qRgb(255, 255, 255);
const QRgb Red = qRgb(255, 0, 0);
const QRgb Green = qRgb(0, 255, 0);
const QRgb Blue = qRgb(0, 0, 255);
// Colour table of the built GIFs; filledImage and image take indices into it: 0 white, 1 red, 2
// green, 3 blue.
const std::vector<QRgb> FourColours = { White, Red, Green, Blue };

// The built-in busy animation as raw bytes; empty when the resource cannot be opened.
QByteArray busyResource()
{
    QFile file(QStringLiteral(":/BIN/169"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool load(CPictureEx &picture, const QByteArray &bytes)
{
    return picture.LoadFromMemory(bytes.constData(), static_cast<int>(bytes.size()));
}

// Encodes an image into memory in the given Qt format, so non-GIF pictures can be loaded from
// bytes.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Offsets just past each frame of a well-formed GIF, found by the walk itself.
std::vector<int> frameEnds(const QByteArray &gif)
{
    CPictureEx picture;
    CPictureExProbe probe(picture, gif);
    probe.seek(probe.framesStart());
    std::vector<int> ends;
    // SkipToNextFrame passes one frame and returns false once none is left, so each position after
    // a true return is the end of one frame.
    while (probe.skip())
        ends.push_back(probe.position());
    return ends;
}

bool isOrangeShade(QRgb pixel)
{
    // Between the arrow orange (253, 126, 20) and white, red staying the strongest channel.
    return qRed(pixel) >= 250 && qGreen(pixel) >= 120 && qBlue(pixel) >= 15
        && qRed(pixel) >= qGreen(pixel) && qGreen(pixel) >= qBlue(pixel);
}

// An animation of a full-size green frame, a red square with a transparent corner pixel
// inside it (disposal 3) and a blue corner (disposal 2).
QByteArray disposalGif()
{
    std::vector<std::uint8_t> square(8 * 8, 1);
    square[0] = 0; // transparent: the green below shows through
    // Each graphic control sets the delay and disposal of the image after it: 1, 3 and 2 in turn,
    // which DisposalsClearRestoreOrKeepTheFrameArea steps through.
    return GifBuilder(16, 16, FourColours)
        .graphicControl(10, 1)
        .filledImage(QRect(0, 0, 16, 16), 2)
        .graphicControl(10, 3, 0)
        .image(QRect(4, 4, 8, 8), square)
        .graphicControl(10, 2)
        .filledImage(QRect(0, 0, 4, 4), 3)
        .trailer()
        .bytes();
}

// Two full 8 × 8 frames, red then green, both with disposal 2 and the same delay in hundredths of
// a second.
QByteArray twoFrameGif(int delay)
{
    return GifBuilder(8, 8, FourColours)
        .graphicControl(delay, 2)
        .filledImage(QRect(0, 0, 8, 8), 1)
        .graphicControl(delay, 2)
        .filledImage(QRect(0, 0, 8, 8), 2)
        .trailer()
        .bytes();
}

} // namespace

TEST(PictureBusyResource, LoadsAsNineFramesOfAHundredMilliseconds)
{
    CPictureEx picture;
    ASSERT_TRUE(picture.LoadFromResource());
    EXPECT_TRUE(picture.isGif());
    EXPECT_FALSE(picture.hasStillPicture());
    EXPECT_EQ(picture.pictureSize(), QSize(32, 32));
    EXPECT_EQ(picture.size(), QSize(32, 32));
    ASSERT_EQ(picture.frames().size(), 9u);
    int turn = 0;
    for (std::size_t i = 0; i < picture.frames().size(); ++i) {
        const CPictureEx::GifFrame &frame = picture.frames()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(QRect(frame.Left, frame.Top, frame.Width, frame.Height), QRect(0, 0, 32, 32));
        EXPECT_EQ(frame.Delay, 0);
        // The first eight frames restore the background (disposal 2); only the last one is left in
        // place.
        EXPECT_EQ(frame.Disposal, i < 8 ? 2 : 1);
        EXPECT_EQ(frame.Picture.size(), QSize(32, 32));
        // Every delay here is 0, which frameWaitMs turns into the 100 ms default, so nine frames
        // take 9 × 100 = 900 ms.
        turn += CPictureEx::frameWaitMs(frame.Delay);
    }
    EXPECT_EQ(turn, 900);
}

TEST(PictureBusyResource, HasTheDescribedBlocks)
{
    const QByteArray gif = busyResource();
    // Header, screen descriptor and the 96-byte global table must all be there before the walk
    // starts at 13 + 96.
    ASSERT_GT(gif.size(), 13 + 96);
    EXPECT_TRUE(gif.startsWith("GIF89a"));
    EXPECT_EQ(uchar(gif[10]) & 0x87, 0x84); // global table of 32 entries
    EXPECT_EQ(gif.mid(13 + 31 * 3, 3), QByteArray("\xFF\xFF\xFF", 3));

    CPictureEx picture;
    CPictureExProbe probe(picture, gif, 13 + 96);
    std::vector<int> kinds;
    // Walks the data block by block: classify, measure, then jump by the length. BlockOther ends
    // the loop and the trailer breaks it, so a well-formed walk stops exactly at the data's end.
    for (int kind = probe.classify(); kind != CPictureEx::BlockOther; kind = probe.classify()) {
        kinds.push_back(kind);
        const int length = probe.length(kind);
        ASSERT_GT(length, 0);
        if (kind == CPictureEx::BlockGraphicControl) {
            // Byte 3 of a graphic control is its packed byte and byte 6 its transparent index.
            // Here that index is 31, the last of the 32 global entries, which the check above
            // shows is white.
            EXPECT_EQ(uchar(gif[probe.position() + 3]) & 1, 1); // transparent colour given
            EXPECT_EQ(uchar(gif[probe.position() + 6]), 31);
        }
        probe.seek(probe.position() + length);
        if (kind == CPictureEx::BlockTrailer)
            break;
    }
    EXPECT_EQ(probe.position(), gif.size());
    using B = CPictureEx::BlockKind;
    // Two application blocks lead, then the first frame's control, comment and image, then eight
    // control-image pairs and the trailer: 5 + 16 + 1 kinds.
    std::vector<int> expected = { B::BlockApplication, B::BlockApplication, B::BlockGraphicControl,
        B::BlockComment, B::BlockImage };
    for (int frame = 1; frame < 9; ++frame) {
        expected.push_back(B::BlockGraphicControl);
        expected.push_back(B::BlockImage);
    }
    expected.push_back(B::BlockTrailer);
    EXPECT_EQ(kinds, expected);
    EXPECT_TRUE(gif.contains("NETSCAPE2.0\x03\x01\x00\x00"));

    // The first frame carries its comment with it.
    probe.seek(13 + 96);
    CPictureEx::GifFrame first;
    const QByteArray block = probe.extract(first);
    // The comment introducer 0x21 0xFE stays with the frame and the application blocks do not; the
    // extracted bytes end with the trailer byte 0x3B.
    EXPECT_TRUE(block.contains("\x21\xFE"));
    EXPECT_FALSE(block.contains("NETSCAPE"));
    EXPECT_TRUE(block.endsWith('\x3B'));
}

TEST(PictureBusyResource, ShowsATurningOrangeRing)
{
    CPictureEx picture;
    ASSERT_TRUE(picture.LoadFromResource());
    ASSERT_EQ(picture.frames().size(), 9u);
    std::vector<QImage> shown;
    for (const CPictureEx::GifFrame &frame : picture.frames()) {
        int opaque = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QRgb pixel = frame.Picture.pixel(x, y);
                if (qAlpha(pixel) == 0)
                    continue;
                ++opaque;
                EXPECT_TRUE(isOrangeShade(pixel)) << x << "," << y;
                // Distance of the pixel's centre from the canvas centre (16, 16); every opaque
                // pixel must lie in the ring between radius 4 and 17.
                const double radius = std::hypot(x + 0.5 - 16, y + 0.5 - 16);
                EXPECT_GT(radius, 4.0);
                EXPECT_LT(radius, 17.0);
            }
        }
        // Between 150 and 600 of the 1024 pixels are opaque: a ring, neither an empty frame nor a
        // filled square.
        EXPECT_GT(opaque, 150);
        EXPECT_LT(opaque, 600);
        shown.push_back(frame.Picture);
    }
    // Each frame must differ from the one before it, so the ring visibly moves.
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_NE(shown[i], shown[i - 1]) << "frame " << i << " does not turn";
}

TEST(PictureAnimation, PlaysTheBusyRingOnWhite)
{
    CPictureEx picture;
    ASSERT_TRUE(picture.LoadFromResource());
    picture.FillBackgroundWhite();
    EXPECT_EQ(picture.backgroundColor(), QColor(Qt::white));
    picture.show();
    EXPECT_FALSE(picture.StartDisplay()); // animated: the thread draws
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture.isPlaying(); }, 5000));
    // Waiting for frame 2 makes sure the thread has drawn past the first frame before the widget
    // is grabbed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture.frameIndex() >= 2; }, 5000));

    const QImage shown = picture.grab().toImage();
    int orange = 0, white = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            // isOrangeShade accepts pure white, so white is excluded from the orange count. The
            // white count drops alpha before comparing.
            orange += isOrangeShade(pixel) && pixel != White;
            white += qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)) == White;
        }
    }
    EXPECT_GT(orange, 100);
    EXPECT_GT(white, 300);

    picture.StopAnimation();
    EXPECT_FALSE(picture.isPlaying());
    // Stopped means stopped: the frame no longer moves.
    const int stoppedAt = picture.frameIndex();
    // 250 ms is more than two 100 ms frame waits, long enough for a thread still running to move
    // the index.
    QTest::qWait(250);
    EXPECT_EQ(picture.frameIndex(), stoppedAt);
}

TEST(PictureAnimation, StopCutsALongFrameWaitShort)
{
    CPictureEx picture;
    ASSERT_TRUE(load(picture, twoFrameGif(65535))); // almost 11 minutes a frame
    picture.StartDisplay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.isPlaying(); }, 5000));
    // Red is frame 0's fill, so seeing it on the canvas means the first frame has been drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.canvasImage().pixel(0, 0) == Red; }, 5000));
    // The frame's own delay holds it, not the default wait.
    QTest::qWait(300);
    // 300 ms is three default waits of 100 ms; a thread ignoring the 65535 delay would have
    // reached frame 1 by now.
    EXPECT_EQ(picture.frameIndex(), 0);
    EXPECT_EQ(picture.canvasImage().pixel(0, 0), Red);

    QElapsedTimer timer;
    timer.start();
    picture.StopAnimation();
    // The stop must wake the thread out of its 655-second wait instead of waiting for it, so it
    // has to finish in under two seconds.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_FALSE(picture.isPlaying());
    EXPECT_EQ(picture.frameIndex(), 0);

    // It can be started again, and destroying a playing control stops its thread.
    picture.StartDisplay();
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture.isPlaying(); }, 5000));
    timer.restart();
    // ReleaseImage must also stop a playing thread within the same bound, and it leaves nothing
    // loaded.
    picture.ReleaseImage();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_FALSE(picture.isLoaded());
}

TEST(PictureAnimation, DestroyingAPlayingControlEndsItsThread)
{
    // The waits of 0, 20 and 40 ms vary where the thread is in its frame loop when the control is
    // destroyed.
    for (int round = 0; round < 20; ++round) {
        auto picture = std::make_unique<CPictureEx>();
        ASSERT_TRUE(load(*picture, twoFrameGif(5)));
        picture->show();
        picture->StartDisplay();
        // Leave repaint requests queued for a control that is about to go.
        QTest::qWait(round % 3 * 20);
        picture.reset();
        // Runs the events still queued after destruction; a repaint posted for the destroyed
        // control must not reach it.
        QCoreApplication::processEvents();
    }
}

TEST(PictureAnimation, FrameDelaysChooseTheWait)
{
    struct Case
    {
        int delay;
        int waitMs;
    };
    // Delays count hundredths of a second. From 5 upwards the wait is delay × 10 ms (5 → 50, 20 →
    // 200, 100 → 1000), while 0, 1 and 4 fall back to 100 ms.
    const Case cases[]
        = { { 4, 100 }, { 5, 50 }, { 20, 200 }, { 0, 100 }, { 1, 100 }, { 100, 1000 } };
    GifBuilder gif(8, 8, FourColours);
    for (const Case &c : cases)
        gif.graphicControl(c.delay, 1).filledImage(QRect(0, 0, 8, 8), 1);
    gif.filledImage(QRect(0, 0, 8, 8), 2).trailer(); // no graphic control: no delay

    CPictureEx picture;
    ASSERT_TRUE(load(picture, gif.bytes()));
    ASSERT_EQ(picture.frames().size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].delay);
        EXPECT_EQ(picture.frames()[i].Delay, cases[i].delay);
        EXPECT_EQ(CPictureEx::frameWaitMs(picture.frames()[i].Delay), cases[i].waitMs);
    }
    // A frame without a graphic control gets delay -1, which also waits the 100 ms default.
    EXPECT_EQ(picture.frames().back().Delay, -1);
    EXPECT_EQ(CPictureEx::frameWaitMs(-1), 100);
}

TEST(PictureAnimation, DisposalsClearRestoreOrKeepTheFrameArea)
{
    CPictureEx picture;
    ASSERT_TRUE(load(picture, disposalGif()));
    ASSERT_EQ(picture.frames().size(), 3u);
    picture.FillBackgroundWhite();
    const QRect square(4, 4, 8, 8);
    const QRect corner(0, 0, 4, 4);
    // True when every pixel of area, edges included, has the given colour on the current canvas.
    auto colourIn = [&](const QRect &area, QRgb colour) {
        const QImage canvas = picture.canvasImage();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (canvas.pixel(x, y) != colour)
                    return false;
        return true;
    };

    // Runs by hand, in the thread's order, the steps the animation thread takes: draw a frame,
    // dispose it, advance. The thread itself is never started here.
    CPictureExProbe::draw(picture, 0);
    EXPECT_TRUE(colourIn(QRect(0, 0, 16, 16), Green));
    CPictureExProbe::dispose(picture, 0); // 1: left in place
    EXPECT_TRUE(colourIn(QRect(0, 0, 16, 16), Green));
    CPictureExProbe::advance(picture);

    CPictureExProbe::draw(picture, 1);
    // The square's top-left pixel is index 0, so the green that frame 0 drew stays visible there.
    EXPECT_EQ(picture.canvasImage().pixel(4, 4), Green); // transparent pixel
    EXPECT_TRUE(colourIn(QRect(5, 4, 7, 8), Red));
    EXPECT_TRUE(colourIn(QRect(0, 0, 16, 4), Green));
    CPictureExProbe::dispose(picture, 1); // 3: what was below comes back
    EXPECT_TRUE(colourIn(QRect(0, 0, 16, 16), Green));
    CPictureExProbe::advance(picture);

    CPictureExProbe::draw(picture, 2);
    EXPECT_TRUE(colourIn(corner, Blue));
    CPictureExProbe::dispose(picture, 2); // 2: the background colour
    EXPECT_TRUE(colourIn(corner, White));
    // Only the blue frame's corner returns to the background; frame 0's green stays around it and
    // under the square.
    EXPECT_TRUE(colourIn(QRect(4, 0, 12, 16), Green));
    EXPECT_TRUE(colourIn(square, Green));

    CPictureExProbe::advance(picture); // wrap: the whole canvas is cleared
    EXPECT_EQ(picture.frameIndex(), 0);
    EXPECT_TRUE(colourIn(QRect(0, 0, 16, 16), White));
}

TEST(PictureStill, OneFrameGifIsDrawnOnce)
{
    // One frame, even with a comment and a graphic control, loads as a still picture: no frame
    // list, drawn once by StartDisplay.
    const QByteArray gif = GifBuilder(6, 4, FourColours)
                               .comment("one")
                               .graphicControl(50, 2)
                               .filledImage(QRect(0, 0, 6, 4), 3)
                               .trailer()
                               .bytes();
    CPictureEx picture;
    ASSERT_TRUE(load(picture, gif));
    EXPECT_TRUE(picture.isGif());
    EXPECT_TRUE(picture.hasStillPicture());
    EXPECT_TRUE(picture.frames().empty());
    EXPECT_EQ(picture.pictureSize(), QSize(6, 4));
    picture.FillBackgroundWhite();
    EXPECT_EQ(picture.canvasImage().pixel(2, 2), White);
    // For a still, StartDisplay draws at once and returns true; until then the canvas held only
    // the white background.
    EXPECT_TRUE(picture.StartDisplay());
    EXPECT_EQ(picture.canvasImage().pixel(2, 2), Blue);
    // (5, 3) is the far corner of the 6 × 4 picture, checked on the shown widget and not only on
    // the canvas.
    EXPECT_EQ(picture.grab().toImage().pixel(5, 3), Blue);
    EXPECT_FALSE(picture.isPlaying());
}

TEST(PictureStill, OtherFormatsAreDrawnAtTheirPixelSize)
{
    QImage source(40, 24, QImage::Format_RGB32);
    source.fill(Blue);
    source.setPixel(39, 23, Red);
    // The same image as BMP and as PNG; the red corner pixel shows that all 40 × 24 pixels are
    // kept unscaled.
    for (const char *format : { "BMP", "PNG" }) {
        SCOPED_TRACE(format);
        CPictureEx picture;
        ASSERT_TRUE(load(picture, encoded(source, format)));
        EXPECT_FALSE(picture.isGif());
        EXPECT_TRUE(picture.hasStillPicture());
        EXPECT_EQ(picture.pictureSize(), QSize(40, 24));
        EXPECT_EQ(picture.size(), QSize(40, 24));
        EXPECT_TRUE(picture.StartDisplay());
        EXPECT_EQ(picture.canvasImage().pixel(0, 0), Blue);
        EXPECT_EQ(picture.canvasImage().pixel(39, 23), Red);
    }
}

TEST(PictureStill, UnreadableDataLoadNothing)
{
    // Plain text, a bare signature, a header cut off inside the screen size, and GIFs with a
    // trailer but no image, with or without a comment.
    const QByteArray cases[] = {
        QByteArray("not a picture at all"),
        QByteArray("GIF"),
        QByteArray("GIF89a\x10\x00"),
        GifBuilder(8, 8, FourColours).trailer().bytes(), // no frame
        GifBuilder(8, 8, FourColours).comment("only").trailer().bytes(),
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        CPictureEx picture;
        EXPECT_FALSE(load(picture, bytes));
        EXPECT_FALSE(picture.isLoaded());
        picture.FillBackgroundWhite();
        EXPECT_FALSE(picture.StartDisplay());
        // After a failed load nothing is drawn, even with a background set: the canvas stays null.
        EXPECT_TRUE(picture.canvasImage().isNull());
    }
    CPictureEx picture;
    // Null data and a zero size are both refused.
    EXPECT_FALSE(picture.LoadFromMemory(nullptr, 10));
    EXPECT_FALSE(picture.LoadFromMemory("GIF89a", 0));
}

TEST(PictureStill, ANewLoadReplacesTheOldPicture)
{
    CPictureEx picture;
    ASSERT_TRUE(picture.LoadFromResource());
    picture.StartDisplay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.isPlaying(); }, 5000));
    QImage source(5, 5, QImage::Format_RGB32);
    source.fill(Green);
    ASSERT_TRUE(load(picture, encoded(source, "PNG")));
    // Loading again stops the playing animation and drops its frames before the PNG takes their
    // place.
    EXPECT_FALSE(picture.isPlaying());
    EXPECT_TRUE(picture.frames().empty());
    EXPECT_EQ(picture.pictureSize(), QSize(5, 5));
}

TEST(PictureDamagedGif, CutOffDataKeepTheFramesBeforeTheCut)
{
    const QByteArray gif = busyResource();
    const std::vector<int> ends = frameEnds(gif);
    ASSERT_EQ(ends.size(), 9u);
    for (int cut = 0; cut < gif.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Counts the frames that end at or before the cut. A cut exactly at a frame's end keeps
        // that frame, so cut = ends[0] gives 1.
        const std::size_t complete = std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin();
        CPictureEx picture;
        const bool loaded = load(picture, gif.left(cut));
        // No complete frame means no picture. One complete frame falls back to a still picture,
        // and two or more keep every complete frame.
        if (complete == 0) {
            EXPECT_FALSE(loaded);
        } else if (complete == 1) {
            ASSERT_TRUE(loaded);
            EXPECT_TRUE(picture.hasStillPicture());
            EXPECT_TRUE(picture.frames().empty());
            EXPECT_TRUE(picture.StartDisplay());
        } else {
            ASSERT_TRUE(loaded);
            EXPECT_EQ(picture.frames().size(), complete);
        }
    }
}

TEST(PictureDamagedGif, OnlyOneLoadableFrameShowsNothing)
{
    // The walk finds two frames, but the second does not decode.
    const QByteArray gif = GifBuilder(8, 8, FourColours)
                               .graphicControl(10, 2)
                               .filledImage(QRect(0, 0, 8, 8), 1)
                               .graphicControl(10, 2)
                               // an LZW code size beyond 12 bits
                               .raw(QByteArray("\x2C\0\0\0\0\x08\0\x08\0\0\x0D\x01\xFF\0", 14))
                               .trailer()
                               .bytes();
    CPictureEx picture;
    // The load keeps the one frame that decodes, but a single frame from an animation is neither
    // played nor made into a still.
    ASSERT_TRUE(load(picture, gif));
    EXPECT_EQ(picture.frames().size(), 1u);
    EXPECT_FALSE(picture.hasStillPicture());
    EXPECT_FALSE(picture.StartDisplay());
    EXPECT_FALSE(picture.isPlaying());
}

TEST(PictureDamagedGif, AnyVersionIsWalkedAsGif)
{
    QByteArray gif = twoFrameGif(10);
    // Overwrites the three version bytes after "GIF"; the walk goes on regardless.
    gif.replace(3, 3, "7z!");
    CPictureEx picture;
    ASSERT_TRUE(load(picture, gif));
    EXPECT_TRUE(picture.isGif());
    EXPECT_EQ(picture.frames().size(), 2u);
}

TEST(PictureDamagedGif, HostileBlockLengthsAreRefused)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        int kind;
        int length; // -1: not a block, 0: refused
    };
    using B = CPictureEx::BlockKind;
    // An application extension header: introducer, label, block size 11 and the 11-byte
    // identifier, 14 bytes without sub-blocks.
    const QByteArray app("\x21\xFF\x0BNETSCAPE2.0", 14);
    // An image descriptor of a 1 × 1 image at (0, 0) that stops before its packed byte.
    const QByteArray descriptor("\x2C\0\0\0\0\x01\0\x01\0", 9);
    // Lengths run to the end of the block, terminator included. The application block is 14 + 5 =
    // 19 bytes. "image whole" is 9 bytes of descriptor, packed 0, code size, sub-block 01 44 and
    // terminator: 14. A packed byte of 0x80 adds a local table of 2^(0+1) × 3 = 6 bytes, giving
    // 20. With 0x87 the table would need 768 bytes that are not there.
    const Case cases[] = {
        { "nothing left", QByteArray(), B::BlockOther, -1 },
        { "introducer without label", QByteArray("\x21", 1), B::BlockOther, -1 },
        { "unknown extension", QByteArray("\x21\x99\x00", 3), B::BlockOther, -1 },
        { "stray byte", QByteArray("\x00\x3B", 2), B::BlockOther, -1 },
        { "trailer", QByteArray("\x3B", 1), B::BlockTrailer, 1 },
        { "application fixed part cut", app.left(9), B::BlockApplication, 0 },
        { "application ends at the data's end", app + QByteArray("\x03\x01\x00\x00\x00", 5),
            B::BlockApplication, 19 },
        { "application without terminator", app + QByteArray("\x03\x01\x00\x00", 4),
            B::BlockApplication, 0 },
        { "application sub-block past the end", app + QByteArray("\xFF\x01\x02", 3),
            B::BlockApplication, 0 },
        { "comment ends at the data's end", QByteArray("\x21\xFE\x02hi\x00", 6), B::BlockComment,
            6 },
        { "comment chain past the end", QByteArray("\x21\xFE") + QByteArray(300, '\xFF'),
            B::BlockComment, 0 },
        { "graphic control cut", QByteArray("\x21\xF9\x04\x00\x00", 5), B::BlockGraphicControl, 0 },
        { "graphic control whole", QByteArray("\x21\xF9\x04\x00\x00\x00\x00\x00", 8),
            B::BlockGraphicControl, 8 },
        { "plain text header cut", QByteArray("\x21\x01\x0C\x00\x00", 5), B::BlockPlainText, 0 },
        { "image descriptor cut", descriptor.left(6), B::BlockImage, 0 },
        { "image without packed byte", descriptor, B::BlockImage, 0 },
        { "image local table past the end", descriptor + QByteArray("\x87\x02\x01\x00\x00", 5),
            B::BlockImage, 0 },
        { "image without code size", descriptor + QByteArray("\x00", 1), B::BlockImage, 0 },
        { "image data past the end", descriptor + QByteArray("\x00\x02\x05\x01\x00", 5),
            B::BlockImage, 0 },
        { "image whole", descriptor + QByteArray("\x00\x02\x01\x44\x00", 5), B::BlockImage, 14 },
        { "image with local table",
            descriptor + QByteArray("\x80") + QByteArray(6, '\0')
                + QByteArray("\x02\x01\x44\x00", 4),
            B::BlockImage, 20 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CPictureEx picture;
        CPictureExProbe probe(picture, c.bytes);
        EXPECT_EQ(probe.classify(), c.kind);
        EXPECT_EQ(probe.length(c.kind), c.length);
    }

    // Past the end of the data nothing is read at all.
    CPictureEx picture;
    // Position 1 equals the data's size, one past its only byte.
    CPictureExProbe probe(picture, QByteArray("\x3B", 1), 1);
    EXPECT_EQ(probe.classify(), B::BlockOther);
}

TEST(PictureDamagedGif, PlainTextFrameTakesItsTextGrid)
{
    const QByteArray gif = GifBuilder(16, 16, FourColours)
                               .graphicControl(7, 1)
                               .plainText(QRect(2, 3, 8, 9), "hello")
                               .trailer()
                               .bytes();
    CPictureEx picture;
    // 13 + 12: header and screen descriptor, then the four colours as a table of 2^2 entries × 3
    // bytes.
    CPictureExProbe probe(picture, gif, 13 + 12);
    CPictureEx::GifFrame frame;
    EXPECT_FALSE(probe.extract(frame).isEmpty());
    // The rectangle comes from the plain text grid, and delay and disposal from the graphic
    // control before it.
    EXPECT_EQ(QRect(frame.Left, frame.Top, frame.Width, frame.Height), QRect(2, 3, 8, 9));
    EXPECT_EQ(frame.Delay, 7);
    EXPECT_EQ(frame.Disposal, 1);
    // The only frame has been taken, so a second extract finds nothing.
    EXPECT_TRUE(probe.extract(frame).isEmpty());
}

TEST(PictureDamagedGif, HostileDataNeverBreakTheLoad)
{
    const QByteArray busy = busyResource();
    ASSERT_FALSE(busy.isEmpty());
    // A fixed seed makes every run damage the same bytes.
    std::mt19937 random(20261216);
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = busy;
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i) {
            // Length and size bytes are where damage bites; hit anywhere but the signature.
            const int at = 3 + int(random() % (bytes.size() - 3));
            // One change in four writes 0xFF, the largest length or size byte; the others write a
            // random byte.
            bytes[at] = char(random() % 4 == 0 ? 0xFF : random() & 0xFF);
        }
        if (round % 4 == 0)
            bytes.truncate(int(random() % bytes.size()));
        CPictureEx picture;
        if (load(picture, bytes)) {
            // Whatever loads must have a canvas exactly the size of the picture it reports.
            EXPECT_EQ(picture.canvasImage().size(), picture.pictureSize());
        }
    }

    // A logical screen far larger than any canvas we would allocate.
    QByteArray huge = twoFrameGif(5);
    // Bytes 6 to 9 are the logical screen's width and height; 65535 × 65535 is refused.
    huge[6] = huge[7] = huge[8] = huge[9] = '\xFF';
    CPictureEx picture;
    EXPECT_FALSE(load(picture, huge));

    // Frames claiming far more than the logical screen.
    QByteArray wide = twoFrameGif(5);
    // The first image descriptor; its bytes 5 to 8 are the frame's width and height.
    const int descriptor = wide.indexOf('\x2C');
    wide[descriptor + 5] = wide[descriptor + 6] = wide[descriptor + 7] = wide[descriptor + 8]
        = '\xFF';
    ASSERT_TRUE(load(picture, wide));
    ASSERT_EQ(picture.frames().size(), 2u);
    const CPictureEx::GifFrame &first = picture.frames().front();
    // The frame is clipped to the 8 × 8 screen instead of taking 65535 × 65535.
    EXPECT_EQ(QRect(first.Left, first.Top, first.Width, first.Height), QRect(0, 0, 8, 8));
    EXPECT_LE(first.Picture.width(), 8);
    EXPECT_LE(first.Picture.height(), 8);
}
