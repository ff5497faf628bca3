/*
 * Builds a QMessageBox on the stack from the caller's title, texts, icon and buttons, runs it
 * modally and returns the chosen button; the box lasts only for the call.
 */
#include "taskdialog.h"

#include <QTextDocument>

namespace kestravo::platform {

QMessageBox::StandardButton TaskDialog::Show(QWidget *parent, const QString &title,
    const QString &mainInstruction, const QString &content, Icon icon,
    QMessageBox::StandardButtons buttons)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    // Plain-text format keeps a main instruction that holds tags from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setText(mainInstruction);
    // Device failure texts may hold markup-like characters; they are shown as typed.
    if (!content.isEmpty())
        box.setInformativeText(Qt::convertFromPlainText(content, Qt::WhiteSpaceNormal));
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    box.setStandardButtons(buttons);
    // With standard buttons, exec() returns the pressed button's StandardButton value, so the cast
    // passes it through.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace kestravo::platform
