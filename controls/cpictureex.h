#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A static picture control. An animated GIF is split into one self-contained one-frame
// GIF per frame and played on a thread of its own, composed on an off-screen canvas by
// each frame's delay and disposal; a single-frame GIF or any other format Qt reads is
// drawn once. The widget only copies the canvas when it paints.
//
// Threads: the animation thread draws into the canvas under canvasLock and asks the UI
// thread for a repaint with a queued call; painting, loading, stopping and destruction
// happen on the UI thread. The animation thread always ends before the frames and the
// canvas it uses are freed.
class CPictureEx : public QWidget
{
    Q_OBJECT

public:
    enum BlockKind {
        BlockOther = 0,
        BlockApplication = 1,
        BlockComment = 2,
        BlockGraphicControl = 3,
        BlockPlainText = 4,
        BlockImage = 5,
        BlockTrailer = 6,
    };

    struct GifFrame
    {
        QImage Picture;
        int Width = 0;
        int Height = 0;
        int Left = 0;
        int Top = 0;
        int Delay = -1; // hundredths of a second; -1 without a graphic control extension
        int Disposal = 0;
    };

    explicit CPictureEx(QWidget *parent = nullptr);
    ~CPictureEx() override;

    // The busy animation compiled in as ":/BIN/169".
    bool LoadFromResource();
    // The data are read only during the call.
    bool LoadFromMemory(const char *data, int size);
    void FillBackgroundWhite();
    // Starts the animation of a GIF of several frames (and returns false), or draws the
    // still picture (and returns true).
    bool StartDisplay();
    void StopAnimation();
    void ReleaseImage();

    // Wait after showing a frame, in milliseconds, for a delay in hundredths of a second
    // (-1 when the frame has none): players treat delays under 5 as unset.
    static int frameWaitMs(int delay);

    bool isLoaded() const { return Loaded; }
    bool isGif() const { return IsGif; }
    bool isPlaying() const { return Playing.load(); }
    bool hasStillPicture() const { return !StillPicture.isNull(); }
    QSize pictureSize() const { return QSize(Width, Height); }
    const std::vector<GifFrame> &frames() const { return Frames; }
    int frameIndex() const { return FrameIndex.load(); }
    QColor backgroundColor() const;
    // A copy of the composed picture, taken under the canvas lock.
    QImage canvasImage() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void OnPaint();
    void OnDestroy();

    friend struct CPictureExProbe; // the tests drive the block walk and the frame steps

    int ClassifyBlock() const;
    // Bytes of the block at ReadPosition of the given kind: -1 for BlockOther, 0 when it
    // is damaged or would reach past the data.
    int BlockLength(int kind) const;
    bool SkipToNextFrame();
    QByteArray ExtractNextFrame(
        int &delay, int &width, int &height, int &left, int &top, int &disposal);

    // Offset just past the data sub-blocks starting at offset, terminator included, or -1
    // when they run past the data.
    qint64 subBlocksEnd(qint64 offset) const;
    // Walks and decodes the data at gifData; the caller clears up after a failure.
    bool loadData();
    bool sizeAllowed() const;
    bool makeCanvas();

    void AnimationThreadProc();
    void RunAnimation();
    void drawFrame(int index);
    void disposeFrame(int index);
    void advanceFrame();
    // Waits up to ms for the stop event; true when it was signalled.
    bool waitForStop(int ms);
    void requestRepaint();

    int Width = 0;
    int Height = 0;
    QRgb BackgroundColor = 0xFFFFFFFF; // guarded by canvasLock while a thread may run
    std::atomic<int> FrameIndex = 0;
    int DataSize = 0;
    int ReadPosition = 0;
    int GlobalColorTableSize = 0;
    bool IsGif = false;
    std::atomic<bool> Playing = false;
    std::atomic<bool> ExitRequested = false;
    bool Loaded = false;
    QImage Canvas;
    QImage SavedArea; // canvas area under a shown frame of disposal 3
    std::thread AnimationThread;
    QImage StillPicture;
    const unsigned char *gifData = nullptr; // only while loading
    std::vector<GifFrame> Frames;

    mutable std::mutex canvasLock;

    // The stop event: manual reset, signalled by StopAnimation.
    std::mutex stopLock;
    std::condition_variable stopChanged;
    bool stopSignalled = false;
    bool threadFinished = false;
};
