#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace kestravo::platform {

// The task dialog: a modal message box with a title, a main instruction, a content
// text, an icon and its buttons.
class TaskDialog
{
public:
    enum class Icon { None, Information, Warning, Error, Question };

    // Runs the box modally over `parent` and returns the button pressed
    // (QMessageBox::StandardButton).
    static QMessageBox::StandardButton Show(QWidget *parent, const QString &title,
        const QString &mainInstruction, const QString &content, Icon icon,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok);

    // The usual error report: OK button and error icon.
    static void Error(QWidget *parent, const QString &title, const QString &mainInstruction,
        const QString &content)
    {
        Show(parent, title, mainInstruction, content, Icon::Error, QMessageBox::Ok);
    }
};

} // namespace kestravo::platform
