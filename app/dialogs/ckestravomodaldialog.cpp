/*
 * Holds the shared modal-dialog behaviour. Both constructors go through Setup, which prepares a
 * single-shot timer. Each activation change reaches OnNcActivate, which passes the activation to
 * the main window, flashes the dialog and starts that timer. OnReactivateTimer then takes the
 * activation back and arms the rule again. The Prompt face is set once in OnInitDialog, while
 * paintEvent draws the button band and, for any look, a request icon once one is set. All dialogs
 * share one main-window pointer.
 */
#include "ckestravomodaldialog.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>

const QColor CKestravoModalDialog::HeadingColor = QColor(0, 51, 153);
const QColor CKestravoModalDialog::ErrorTextColor = QColor(255, 0, 0);

namespace {
// A function-local static, so every dialog sees the same pointer; QPointer turns null when the
// main window is destroyed, so MainWindow never returns a destroyed widget.
QPointer<QWidget> &MainWindowPointer()
{
    static QPointer<QWidget> window;
    return window;
}
} // namespace

CKestravoModalDialog::CKestravoModalDialog(int templateId, Look l, QWidget *parent,
    const kestravo::platform::DialogBuilder::Factory &factory)
    : TemplateDialog(templateId, parent, factory)
    , dialogLook(l)
{
    Setup();
}

CKestravoModalDialog::CKestravoModalDialog(const kestravo::platform::DialogTemplate &t, Look l,
    QWidget *parent, const kestravo::platform::DialogBuilder::Factory &factory)
    : TemplateDialog(t, parent, factory)
    , dialogLook(l)
{
    Setup();
}

void CKestravoModalDialog::Setup()
{
    // Single-shot, so each lost activation schedules exactly one take-back.
    reactivateTimer.setSingleShot(true);
    reactivateTimer.setInterval(ReactivateDelayMs);
    connect(&reactivateTimer, &QTimer::timeout, this, &CKestravoModalDialog::OnReactivateTimer);
}

CKestravoModalDialog::NestedWindow::NestedWindow(CKestravoModalDialog *dialog)
    : owner(dialog)
{
    owner->ReactivateEnabled = false;
}

CKestravoModalDialog::NestedWindow::~NestedWindow()
{
    // Sets the flag to true whatever it held before the guard was made.
    owner->ReactivateEnabled = true;
}

QFont CKestravoModalDialog::PromptFont()
{
    return QFont(QStringLiteral("Segoe UI"), 12);
}

QFont CKestravoModalDialog::EditFont()
{
    return QFont(QStringLiteral("Segoe UI"), 9);
}

QColor CKestravoModalDialog::BackgroundColor() const
{
    return palette().color(QPalette::HighlightedText);
}

bool CKestravoModalDialog::OnInitDialog()
{
    // The flag starts false, so activation changes before initialisation never trigger the
    // hand-off.
    ReactivateEnabled = true;
    if (dialogLook == Look::Prompt)
        ApplyPromptLook();
    return true;
}

void CKestravoModalDialog::ApplyPromptLook()
{
    // The palette is copied, changed and set back; autofill makes the Window colour paint behind
    // the children.
    QPalette face = palette();
    face.setColor(QPalette::Window, BackgroundColor());
    setPalette(face);
    setAutoFillBackground(true);
    // When the template has no item 1031 only the face changes.
    if (QWidget *heading = GetDlgItem(HeadingId)) {
        QPalette p = heading->palette();
        p.setColor(QPalette::WindowText, HeadingColor);
        heading->setPalette(p);
        heading->setFont(PromptFont());
    }
}

void CKestravoModalDialog::SetErrorBox(QWidget *errorBox)
{
    if (!errorBox)
        return;
    QPalette p = errorBox->palette();
    p.setColor(QPalette::Text, ErrorTextColor);
    p.setColor(QPalette::Base, Qt::white);
    // A read-only box keeps its colours when it is disabled or inactive.
    for (QPalette::ColorGroup group :
        { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        p.setColor(group, QPalette::Text, ErrorTextColor);
        p.setColor(group, QPalette::Base, Qt::white);
    }
    errorBox->setPalette(p);
}

void CKestravoModalDialog::SetRequestIcon(const QString &resourcePath)
{
    // A missing picture leaves the corner empty.
    requestIcon = QImage(resourcePath);
    update();
}

QRect CKestravoModalDialog::ButtonBandRect() const
{
    const QRect c = rect();
    // Example: a client 300 pixels high has bottom 299, so the band starts at 299 + 1 - 42 = 258
    // and covers rows 258 to 299.
    return QRect(c.left(), c.bottom() + 1 - ButtonBandHeight, c.width(), ButtonBandHeight);
}

QRect CKestravoModalDialog::RequestIconRect() const
{
    // Example: width 400 puts the top-left corner at (340, 10); a null image gives an empty rect.
    return QRect(QPoint(width() - RequestIconRightOffset, RequestIconTop), requestIcon.size());
}

void CKestravoModalDialog::paintEvent(QPaintEvent *event)
{
    // The base paints first so the band and icon land on top; the icon comes after the band for
    // the same reason.
    TemplateDialog::paintEvent(event);
    QPainter painter(this);
    if (dialogLook == Look::Prompt) {
        const QRect band = ButtonBandRect();
        painter.fillRect(band, palette().color(QPalette::Button));
        painter.setPen(QPen(palette().color(QPalette::Light), 1));
        painter.drawLine(band.left(), band.top(), band.right(), band.top());
    }
    if (!requestIcon.isNull())
        painter.drawImage(RequestIconRect().topLeft(), requestIcon);
}

void CKestravoModalDialog::SetMainWindow(QWidget *window)
{
    MainWindowPointer() = window;
}

QWidget *CKestravoModalDialog::MainWindow() const
{
    return MainWindowPointer().data();
}

void CKestravoModalDialog::changeEvent(QEvent *event)
{
    TemplateDialog::changeEvent(event);
    // ActivationChange comes on both gain and loss; isActiveWindow after the base handler tells
    // which one it was.
    if (event->type() == QEvent::ActivationChange)
        OnNcActivate(isActiveWindow());
}

void CKestravoModalDialog::OnNcActivate(bool active)
{
    // A dialog that is closing or hidden has nothing to take back.
    if (active || !ReactivateEnabled || !isVisible())
        return;
    // Disarmed first, so further activation changes are ignored until the timer fires: one
    // hand-off per 500 ms.
    ReactivateEnabled = false;
    // With no main window, or when it is this dialog or hidden, nothing is activated, but the
    // flash and the timer still happen.
    if (QWidget *main = MainWindow(); main && main != this && main->isVisible())
        main->activateWindow();
    ++flashes;
    // A zero duration makes the alert last until the window is activated.
    QApplication::alert(this, 0);
    reactivateTimer.start();
}

void CKestravoModalDialog::OnReactivateTimer()
{
    reactivateTimer.stop();
    if (isVisible()) {
        activateWindow();
        raise();
        // The window system may refuse the activation; the flash then stays the only
        // sign, and the rule is armed again all the same.
        if (!isActiveWindow()) {
            ++flashes;
            QApplication::alert(this, 0);
        }
    }
    // Armed again even when the dialog is no longer visible.
    ReactivateEnabled = true;
}

void CKestravoModalDialog::done(int result)
{
    // Stopped so a pending take-back cannot activate or flash a dialog that is closing.
    reactivateTimer.stop();
    TemplateDialog::done(result);
}
