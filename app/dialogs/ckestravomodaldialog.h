#pragma once

#include "templatedialog.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QTimer>

// The behaviour and the two looks shared by the program's modal dialogs.
//
// Reactivation: while `ReactivateEnabled` is true, losing the activation makes the
// dialog hand it to the main window, flash, and take it back 500 ms later
// (`OnNcActivate`, `OnReactivateTimer`). Any handler that opens a window which takes
// the activation (a nested modal dialog, a task dialog, a file browser, a context menu)
// holds a `NestedWindow` guard around it, which disarms the rule until it has closed.
// The window system may refuse to activate a window of ours; the dialog then only
// flashes, and the bookkeeping is the same.
//
// Looks:
// - Prompt: white face (the palette's HighlightedText colour), heading control 1031 in
//   `HeadingColor` with `PromptFont` (Segoe UI 12 pt), and the bottom 42 pixels
//   painted as the button band (Button colour, a 1-pixel Light line on its top edge).
// - Request: the standard face; the error box (SetErrorBox) red on white, and a picture
//   (SetRequestIcon) drawn at (client width - 60, 10) in its own size.
// - Own: neither (the dialog draws itself).
//
// A subclass passes its template id and look, connects its controls in its
// constructor, and calls the base OnInitDialog first in its own.
class CKestravoModalDialog : public kestravo::platform::TemplateDialog
{
    Q_OBJECT
public:
    enum class Look { Prompt, Request, Own };

    static constexpr int HeadingId = 1031;
    static constexpr int ButtonBandHeight = 42;
    static constexpr int ReactivateDelayMs = 500;
    static constexpr int RequestIconRightOffset = 60;
    static constexpr int RequestIconTop = 10;
    static const QColor HeadingColor;
    static const QColor ErrorTextColor;

    CKestravoModalDialog(int templateId, Look look, QWidget *parent = nullptr,
        const kestravo::platform::DialogBuilder::Factory &factory = {});
    CKestravoModalDialog(const kestravo::platform::DialogTemplate &dialogTemplate, Look look,
        QWidget *parent = nullptr, const kestravo::platform::DialogBuilder::Factory &factory = {});

    bool ReactivateEnabled = false;

    // Disarms the reactivation rule for the lifetime of the guard (a nested window is
    // open), then arms it again.
    class NestedWindow
    {
    public:
        explicit NestedWindow(CKestravoModalDialog *dialog);
        ~NestedWindow();
        NestedWindow(const NestedWindow &) = delete;
        NestedWindow &operator=(const NestedWindow &) = delete;

    private:
        CKestravoModalDialog *owner;
    };

    // The shared handlers, called from the activation change and the timer.
    void OnNcActivate(bool active);
    void OnReactivateTimer();

    bool isReactivateTimerActive() const { return reactivateTimer.isActive(); }
    // How many times the dialog has flashed to ask for attention.
    int flashCount() const { return flashes; }
    Look look() const { return dialogLook; }

    static QFont PromptFont();
    static QFont EditFont();
    // The prompt face colour (white in the usual schemes).
    QColor BackgroundColor() const;

    // Request look: the error box (the multi-line "Error message:" edit) and the icon.
    void SetErrorBox(QWidget *errorBox);
    void SetRequestIcon(const QString &resourcePath);
    const QImage &RequestIcon() const { return requestIcon; }
    // The band and icon positions for the current client size.
    QRect ButtonBandRect() const;
    QRect RequestIconRect() const;

    // The program's main window (the application object sets it as the window comes and
    // goes); null while none exists.
    static void SetMainWindow(QWidget *window);

protected:
    bool OnInitDialog() override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void done(int result) override;

    // The window that takes the activation while the dialog waits to take it back.
    virtual QWidget *MainWindow() const;

private:
    void Setup();
    void ApplyPromptLook();

    Look dialogLook;
    QTimer reactivateTimer;
    QImage requestIcon;
    int flashes = 0;
};
