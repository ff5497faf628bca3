/*
 * A modal prompt where the operator types or browses for a file path; OK hands the path back in
 * FilePath. OnInitDialog loads FilePath into the edit and sets the question icon and the browse
 * picture. A left release over the browse label is caught by the dialog's event filter and runs
 * OnBrowse, whose file dialog only rewrites the edit. OK and Cancel both turn off the reactivation
 * rule before the base closes the dialog.
 */
#include "ckestravofile.h"

#include "resourcepaths.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>

namespace {
// Falls back from the given parent to the active modal window, and then to the active window, so
// the prompt is owned by whatever is on top when it is made; the last fallback can still be null.
QWidget *Owner(QWidget *parent)
{
    if (parent)
        return parent;
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}
} // namespace

CKestravoFile::CKestravoFile(QWidget *parent)
    : CKestravoModalDialog(TemplateId, Look::Prompt, Owner(parent))
{
    if (QLabel *browse = BrowsePictureControl())
        browse->installEventFilter(this);
}

QLineEdit *CKestravoFile::Edit() const
{
    return Item<QLineEdit>(EditId);
}

QLabel *CKestravoFile::BrowsePictureControl() const
{
    return Item<QLabel>(BrowseId);
}

bool CKestravoFile::OnInitDialog()
{
    // The base arms the reactivation rule and gives the heading its font and colour.
    CKestravoModalDialog::OnInitDialog();
    if (QLineEdit *edit = Edit()) {
        edit->setText(FilePath);
        edit->setFont(EditFont());
    }
    if (auto *icon = Item<QLabel>(IconId)) {
        // The smaller side keeps a square icon inside the label; for example, a 32 by 40 label
        // gets a 32-pixel icon.
        const int side = qMin(icon->width(), icon->height());
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(side, side));
    }
    if (QLabel *browse = BrowsePictureControl()) {
        browse->setCursor(Qt::PointingHandCursor);
        // A missing picture leaves the control empty; it still opens the browser.
        const QPixmap picture(PngResourcePath(BrowsePicture));
        if (!picture.isNull())
            browse->setPixmap(picture);
    }
    return true;
}

bool CKestravoFile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == BrowsePictureControl() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton
            && BrowsePictureControl()->rect().contains(mouse->position().toPoint())) {
            OnBrowse();
            return true;
        }
    }
    return CKestravoModalDialog::eventFilter(watched, event);
}

void CKestravoFile::OnBrowse()
{
    NestedWindow nested(this);
    // Our own dialog rather than the desktop's, so that it behaves the same everywhere and
    // stays modal to this one.
    QFileDialog browser(this, QStringLiteral("Select file:"));
    browser.setOption(QFileDialog::DontUseNativeDialog);
    browser.setFileMode(QFileDialog::ExistingFile);
    if (browser.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = browser.selectedFiles();
    // An empty selection, or an empty first path, leaves the edit as it was.
    if (!chosen.isEmpty() && !chosen.front().isEmpty()) {
        if (QLineEdit *edit = Edit())
            edit->setText(QDir::toNativeSeparators(chosen.front()));
    }
}

void CKestravoFile::OnOK()
{
    ReactivateEnabled = false;
    if (QLineEdit *edit = Edit())
        FilePath = edit->text();
    CKestravoModalDialog::OnOK();
}

void CKestravoFile::OnCancel()
{
    ReactivateEnabled = false;
    CKestravoModalDialog::OnCancel();
}
