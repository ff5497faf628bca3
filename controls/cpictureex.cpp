/*
 * Loads a picture from memory or from a compiled-in resource and shows it in a widget, walking GIF
 * data block by block to choose between a still picture and an animation. For an animated GIF,
 * loadData counts frames with SkipToNextFrame, then rewinds and has ExtractNextFrame cut each
 * frame into a standalone one-frame GIF that QImage decodes and that is clipped to the logical
 * screen. StartDisplay then either paints the still picture onto Canvas or starts a thread whose
 * RunAnimation draws, waits, disposes and advances frames in a loop. The thread and the UI share
 * Canvas, SavedArea and BackgroundColor under canvasLock, and StopAnimation, called from
 * ReleaseImage and the destructor, ends the thread before frames or canvas are freed.
 */
#include "cpictureex.h"

#include <QFile>
#include <QImageReader>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QtGlobal>

#include <chrono>
#include <climits>
#include <system_error>

namespace {

constexpr int HeaderSize = 13; // signature, version and logical screen descriptor
constexpr QRgb White = 0xFFFFFFFF;
// A stopping thread is waited for this long before the wait is reported; it is then still
// waited for, because it draws with the frames and the canvas that are about to be freed.
constexpr std::chrono::milliseconds StopReportAfter(5000);

// Reads a little-endian 16-bit number, the byte order GIF uses: bytes 0x34 0x12 give 0x1234.
int word(const unsigned char *at)
{
    return at[0] | at[1] << 8;
}

} // namespace

CPictureEx::CPictureEx(QWidget *parent)
    : QWidget(parent)
{
}

CPictureEx::~CPictureEx()
{
    OnDestroy();
    // OnDestroy has already joined the thread, so the StopAnimation inside ReleaseImage only
    // toggles its flags before the images are dropped.
    ReleaseImage();
}

void CPictureEx::OnDestroy()
{
    // The window goes away: its animation thread must not outlive it.
    StopAnimation();
}

bool CPictureEx::LoadFromResource()
{
    QFile resource(QStringLiteral(":/BIN/169"));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = resource.readAll();
    // LoadFromMemory takes an int size, so data larger than INT_MAX bytes is refused here rather
    // than truncated.
    if (bytes.isEmpty() || bytes.size() > INT_MAX)
        return false;
    return LoadFromMemory(bytes.constData(), static_cast<int>(bytes.size()));
}

bool CPictureEx::LoadFromMemory(const char *source, int size)
{
    // Any earlier picture and its thread go first, so a failed load leaves the control empty
    // rather than showing the old picture.
    ReleaseImage();
    if (!source || size <= 0)
        return false;
    // gifData borrows the caller's bytes for loadData only and is cleared right after, so no later
    // member reads memory the caller may free.
    gifData = reinterpret_cast<const unsigned char *>(source);
    DataSize = size;
    const bool loaded = loadData();
    gifData = nullptr;
    if (!loaded) {
        // A failure can leave some frames or a canvas behind; this second release clears them.
        ReleaseImage();
        return false;
    }
    Loaded = true;
    return true;
}

bool CPictureEx::loadData()
{
    const int size = DataSize;
    // Only the signature picks the path: data starting with GIF is walked by hand, anything else
    // goes to Qt's readers.
    if (size >= 3 && gifData[0] == 'G' && gifData[1] == 'I' && gifData[2] == 'F') {
        IsGif = true;
        if (size < HeaderSize)
            return false;
        Width = word(gifData + 6);
        Height = word(gifData + 8);
        if (!sizeAllowed())
            return false; // before any frame is decoded at that size
        const int packed = gifData[10];
        // Bit 7 of the packed byte flags a global color table of 3 × 2^(n+1) bytes, n being the
        // low three bits: n = 7 gives 3 << 8 = 768 bytes.
        if (packed & 0x80)
            GlobalColorTableSize = 3 << ((packed & 7) + 1);
        const int framesStart = HeaderSize + GlobalColorTableSize;

        ReadPosition = framesStart;
        int frameCount = 0;
        // The first pass only counts frames; it ends at the trailer or at the first block it
        // cannot classify or measure.
        while (SkipToNextFrame())
            ++frameCount;
        if (frameCount == 0)
            return false;

        // A single frame is handed whole to Qt and needs no thread.
        if (frameCount == 1) {
            if (!StillPicture.loadFromData(gifData, size, "GIF"))
                return false;
        } else {
            ReadPosition = framesStart;
            for (;;) {
                GifFrame frame;
                const QByteArray block = ExtractNextFrame(
                    frame.Delay, frame.Width, frame.Height, frame.Left, frame.Top, frame.Disposal);
                // An empty block means the trailer, an unknown block or damaged data; the frames
                // gathered so far are kept.
                if (block.isEmpty())
                    break;
                QImage picture;
                // A frame Qt cannot decode is dropped but the walk goes on, so Frames may hold
                // fewer entries than frameCount.
                if (!picture.loadFromData(block, "GIF"))
                    continue;
                // Only the part of a frame on the logical screen can ever show; a frame
                // claiming more must not make us hold a picture of that size.
                const QRect screen(0, 0, Width, Height);
                // Example: on a 100×50 screen, a frame at (90, 40) sized 20×20 keeps only its
                // 10×10 part, and the stored frame size shrinks to match.
                const QRect visible
                    = QRect(frame.Left, frame.Top, frame.Width, frame.Height) & screen;
                frame.Width = visible.width();
                frame.Height = visible.height();
                // The decoder gives the whole logical screen with the frame placed on it.
                if (visible.isEmpty())
                    picture = QImage();
                else if (picture.size() == screen.size())
                    picture = picture.copy(visible);
                // Premultiplied ARGB is the format drawFrame draws onto the canvas from.
                frame.Picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                Frames.push_back(std::move(frame));
            }
            if (Frames.empty())
                return false;
        }
    } else {
        if (!StillPicture.loadFromData(gifData, size))
            return false;
        // The picture's extent at the screen's pixels per inch is its pixel size.
        Width = StillPicture.width();
        Height = StillPicture.height();
    }
    // Both paths end by building the canvas at the size found above.
    return makeCanvas();
}

bool CPictureEx::sizeAllowed() const
{
    if (Width <= 0 || Height <= 0)
        return false;
    // Hostile sizes must not make us allocate more than Qt's own image reader would.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    // QImageReader::allocationLimit is in megabytes, with 0 meaning none; 4 bytes per pixel
    // matches the 32-bit canvas. Example: with a limit of 256, a 10000×10000 picture needs
    // 400,000,000 bytes, more than 268,435,456, and is refused.
    return limit <= 0 || qint64(Width) * Height * 4 <= limit;
}

bool CPictureEx::makeCanvas()
{
    if (!sizeAllowed())
        return false;
    QImage canvas(Width, Height, QImage::Format_RGB32);
    if (canvas.isNull())
        return false;
    // The canvas starts in the window color and the widget takes the picture's size; the
    // background that disposal and looping fill with comes from the button color instead.
    canvas.fill(palette().color(QPalette::Window));
    resize(Width, Height);
    // Only the swap and the color need the lock; the image is built outside it.
    std::lock_guard lock(canvasLock);
    Canvas = std::move(canvas);
    BackgroundColor = palette().color(QPalette::Button).rgb();
    return true;
}

void CPictureEx::FillBackgroundWhite()
{
    // Before a load there is no canvas to fill. Both the canvas and the color used by later
    // disposal and looping become white.
    if (!Loaded)
        return;
    std::lock_guard lock(canvasLock);
    BackgroundColor = White;
    Canvas.fill(White);
}

bool CPictureEx::StartDisplay()
{
    if (!Loaded)
        return false;
    if (IsGif && Frames.size() > 1) {
        if (AnimationThread.joinable())
            return false; // already playing: one thread per control
        {
            // threadFinished is cleared before the thread exists, so StopAnimation's wait cannot
            // see a true left from an earlier run.
            std::lock_guard lock(stopLock);
            threadFinished = false;
        }
        // If the thread cannot be created, nothing plays and only the warning is left; false is
        // returned either way.
        try {
            AnimationThread = std::thread(&CPictureEx::AnimationThreadProc, this);
        } catch (const std::system_error &) {
            qWarning("CPictureEx: the animation thread could not be started");
        }
        return false;
    }
    if (StillPicture.isNull())
        return false;
    {
        std::lock_guard lock(canvasLock);
        QPainter painter(&Canvas);
        painter.drawImage(QRect(0, 0, Width, Height), StillPicture);
    }
    update();
    return true;
}

void CPictureEx::StopAnimation()
{
    // StopAnimation sets the exit flag and the stop event, waits for threadFinished only so it can
    // log a slow stop, and joins regardless. Event and flag are cleared again at the end so a
    // later StartDisplay begins unsignalled; with no thread running only these flags change.
    Playing = false;
    ExitRequested = true;
    {
        std::lock_guard lock(stopLock);
        stopSignalled = true;
    }
    stopChanged.notify_all();
    if (AnimationThread.joinable()) {
        {
            std::unique_lock lock(stopLock);
            if (!stopChanged.wait_for(lock, StopReportAfter, [this] { return threadFinished; }))
                qWarning("CPictureEx: the animation thread is slow to stop; still waiting");
        }
        AnimationThread.join();
    }
    {
        std::lock_guard lock(stopLock);
        stopSignalled = false;
    }
    ExitRequested = false;
}

void CPictureEx::ReleaseImage()
{
    // The thread is stopped before canvasLock is taken: joining while holding it would block a
    // thread waiting for the same lock in drawFrame.
    StopAnimation();
    std::lock_guard lock(canvasLock);
    StillPicture = QImage();
    Frames.clear();
    Canvas = QImage();
    SavedArea = QImage();
    Width = 0;
    Height = 0;
    DataSize = 0;
    ReadPosition = 0;
    GlobalColorTableSize = 0;
    IsGif = false;
    Loaded = false;
    FrameIndex = 0;
    // The background goes back to white here; a later load sets it from the palette again in
    // makeCanvas.
    BackgroundColor = White;
}

int CPictureEx::frameWaitMs(int delay)
{
    // Example: delay 8 waits 80 ms; delay 3, or the -1 of a frame without a graphic control
    // extension, waits 100 ms.
    return delay < 5 ? 100 : delay * 10;
}

QColor CPictureEx::backgroundColor() const
{
    std::lock_guard lock(canvasLock);
    return QColor::fromRgb(BackgroundColor);
}

QImage CPictureEx::canvasImage() const
{
    std::lock_guard lock(canvasLock);
    // copy() gives the caller its own pixels, apart from the canvas the thread keeps drawing into.
    return Canvas.copy();
}

void CPictureEx::paintEvent(QPaintEvent *)
{
    OnPaint();
}

void CPictureEx::OnPaint()
{
    // Holding canvasLock while painting keeps the thread from changing the canvas mid-copy.
    std::lock_guard lock(canvasLock);
    if (Canvas.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), Canvas, QRect(0, 0, Width, Height));
}

int CPictureEx::ClassifyBlock() const
{
    // Without data, or with ReadPosition outside it, the answer is BlockOther, which ends every
    // walk.
    if (!gifData || ReadPosition < 0 || ReadPosition >= DataSize)
        return BlockOther;
    switch (gifData[ReadPosition]) {
    case 0x2C:
        return BlockImage;
    case 0x3B:
        return BlockTrailer;
    case 0x21:
        // An extension needs a label byte after the introducer; if the data ends there it counts
        // as BlockOther.
        if (ReadPosition + 1 >= DataSize)
            return BlockOther;
        switch (gifData[ReadPosition + 1]) {
        case 0xFF:
            return BlockApplication;
        case 0xFE:
            return BlockComment;
        case 0xF9:
            return BlockGraphicControl;
        case 0x01:
            return BlockPlainText;
        default:
            return BlockOther;
        }
    default:
        return BlockOther;
    }
}

qint64 CPictureEx::subBlocksEnd(qint64 offset) const
{
    for (;;) {
        if (offset < 0 || offset >= DataSize)
            return -1;
        // Each sub-block starts with its size byte and a size of 0 ends the chain. Example: bytes
        // 03 a b c 00 starting at offset 10 give 15.
        const int size = gifData[offset];
        ++offset;
        if (size == 0)
            return offset;
        offset += size;
    }
}

int CPictureEx::BlockLength(int kind) const
{
    if (!gifData)
        return kind == BlockOther ? -1 : 0;
    const qint64 start = ReadPosition;
    const qint64 end = DataSize;
    // Every length is checked against the data before anything at its far end is read.
    auto lengthTo = [&](qint64 stop) {
        const qint64 length = stop - start;
        // A stop outside the data, a non-positive length or one beyond INT_MAX all measure as 0,
        // which every caller treats as damage.
        if (stop < 0 || stop > end || length <= 0 || length > INT_MAX)
            return 0;
        return static_cast<int>(length);
    };
    auto withSubBlocks = [&](qint64 fixed) {
        if (start + fixed > end)
            return 0;
        return lengthTo(subBlocksEnd(start + fixed));
    };
    switch (kind) {
    case BlockApplication:
        return withSubBlocks(14);
    case BlockComment:
        return withSubBlocks(2);
    case BlockGraphicControl:
        return lengthTo(start + 8);
    case BlockPlainText:
        return withSubBlocks(15);
    case BlockImage: {
        if (start + 10 > end)
            return 0;
        const int packed = gifData[start + 9];
        // A local color table follows the image descriptor and is sized by the same formula as the
        // global one.
        const qint64 localTable = (packed & 0x80) ? 3 << ((packed & 7) + 1) : 0;
        return withSubBlocks(10 + localTable + 1); // descriptor, table, LZW code size
    }
    case BlockTrailer:
        return lengthTo(start + 1);
    default:
        return -1;
    }
}

bool CPictureEx::SkipToNextFrame()
{
    // SkipToNextFrame steps past one frame: application and comment blocks, one graphic control
    // extension, then the image or plain text block that ends it. A second graphic control before
    // that block is skipped like a comment. False at the trailer or at any unknown or damaged
    // block.
    bool graphicControlSeen = false;
    for (;;) {
        const int kind = ClassifyBlock();
        const bool skipped = kind == BlockApplication || kind == BlockComment
            || (kind == BlockGraphicControl && graphicControlSeen);
        if (!skipped && kind != BlockGraphicControl && kind != BlockPlainText && kind != BlockImage)
            return false;
        const int length = BlockLength(kind);
        if (length <= 0)
            return false;
        ReadPosition += length;
        if (kind == BlockGraphicControl)
            graphicControlSeen = true;
        else if (kind == BlockPlainText || kind == BlockImage)
            return true;
    }
}

QByteArray CPictureEx::ExtractNextFrame(
    int &delay, int &width, int &height, int &left, int &top, int &disposal)
{
    // ExtractNextFrame builds a standalone GIF: the file's header and global table, the bytes from
    // the frame's graphic control (or its image or plain text block) through its end, then a
    // trailer byte. Leading application and comment blocks are not copied.
    disposal = 0;
    delay = -1;
    width = height = left = top = 0;

    int kind = ClassifyBlock();
    while (kind == BlockApplication || kind == BlockComment) {
        const int length = BlockLength(kind);
        if (length <= 0)
            return {};
        ReadPosition += length;
        kind = ClassifyBlock();
    }
    if (kind != BlockGraphicControl && kind != BlockPlainText && kind != BlockImage)
        return {};

    const int frameStart = ReadPosition;
    if (kind == BlockGraphicControl) {
        const int length = BlockLength(kind);
        if (length <= 0)
            return {};
        const unsigned char *control = gifData + ReadPosition;
        delay = word(control + 4);
        // Disposal is bits 2 to 4 of the graphic control's packed byte; delay and disposal come
        // from the first graphic control only.
        disposal = (control[3] >> 2) & 7;
        ReadPosition += length;
        kind = ClassifyBlock();
        // Blocks between the graphic control and the image are skipped for reading but stay inside
        // the copied bytes.
        while (kind == BlockApplication || kind == BlockComment || kind == BlockGraphicControl) {
            const int further = BlockLength(kind);
            if (further <= 0)
                return {};
            ReadPosition += further;
            kind = ClassifyBlock();
        }
        if (kind != BlockPlainText && kind != BlockImage)
            return {};
    }

    const int length = BlockLength(kind);
    if (length <= 0)
        return {};
    const unsigned char *block = gifData + ReadPosition;
    // An image gives its descriptor's rectangle; a plain text frame the rectangle of its
    // text grid.
    const unsigned char *rectangle = kind == BlockImage ? block + 1 : block + 3;
    left = word(rectangle);
    top = word(rectangle + 2);
    width = word(rectangle + 4);
    height = word(rectangle + 6);
    ReadPosition += length;

    const int headerLength = HeaderSize + GlobalColorTableSize;
    // ReadPosition now sits just past the frame, ready for the next call.
    const qsizetype frameLength = ReadPosition - frameStart;
    QByteArray gif;
    gif.reserve(headerLength + frameLength + 1);
    gif.append(reinterpret_cast<const char *>(gifData), headerLength);
    gif.append(reinterpret_cast<const char *>(gifData) + frameStart, frameLength);
    gif.append('\x3B');
    return gif;
}

void CPictureEx::AnimationThreadProc()
{
    Playing = true;
    RunAnimation();
    Playing = false;
    {
        std::lock_guard lock(stopLock);
        // threadFinished is set under stopLock and announced so StopAnimation's timed wait sees
        // the end.
        threadFinished = true;
    }
    stopChanged.notify_all();
}

void CPictureEx::RunAnimation()
{
    // A restart after a stop first disposes of the frame that was left showing.
    disposeFrame(FrameIndex);
    // ExitRequested is checked after drawing and after waiting, so a stop leaves the last frame
    // undisposed; the restart above disposes it.
    while (!ExitRequested) {
        const int index = FrameIndex;
        drawFrame(index);
        if (ExitRequested)
            return;
        // waitForStop returns true when stopped, ending the loop without waiting out the delay.
        if (waitForStop(frameWaitMs(Frames[index].Delay)) || ExitRequested)
            return;
        disposeFrame(index);
        advanceFrame();
    }
}

void CPictureEx::drawFrame(int index)
{
    const GifFrame &frame = Frames[index];
    const QRect area(frame.Left, frame.Top, frame.Width, frame.Height);
    {
        std::lock_guard lock(canvasLock);
        // For disposal 3 the canvas under the frame is saved before drawing, so disposeFrame can
        // restore it.
        if (frame.Disposal == 3)
            SavedArea = area.isEmpty() ? QImage() : Canvas.copy(area);
        if (!frame.Picture.isNull()) {
            QPainter painter(&Canvas);
            painter.drawImage(area, frame.Picture);
        }
    }
    requestRepaint();
}

void CPictureEx::disposeFrame(int index)
{
    const GifFrame &frame = Frames[index];
    const QRect area(frame.Left, frame.Top, frame.Width, frame.Height);
    std::lock_guard lock(canvasLock);
    // Disposal 2 fills the frame's area with the background; 3 restores the saved area; any other
    // value leaves the frame showing.
    if (frame.Disposal == 2) {
        QPainter painter(&Canvas);
        painter.fillRect(area, QColor::fromRgb(BackgroundColor));
    } else if (frame.Disposal == 3 && !SavedArea.isNull()) {
        QPainter painter(&Canvas);
        // Source mode makes the restored pixels replace the canvas rather than blend with it.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(area.topLeft(), SavedArea);
        SavedArea = QImage();
    }
}

void CPictureEx::advanceFrame()
{
    std::lock_guard lock(canvasLock);
    int next = FrameIndex + 1;
    // After the last frame the canvas is cleared to the background, so each loop starts from an
    // empty screen.
    if (next >= static_cast<int>(Frames.size())) {
        next = 0;
        Canvas.fill(BackgroundColor);
    }
    FrameIndex = next;
}

bool CPictureEx::waitForStop(int ms)
{
    std::unique_lock lock(stopLock);
    // The predicate guards against spurious wakeups and makes the return value the state of the
    // stop event.
    return stopChanged.wait_for(
        lock, std::chrono::milliseconds(ms), [this] { return stopSignalled; });
}

void CPictureEx::requestRepaint()
{
    // Widgets are painted on the UI thread only. A queued call of the update slot posts an
    // event to this control, which Qt drops if the control is destroyed first; the thread
    // itself has always ended before that.
    QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
}
