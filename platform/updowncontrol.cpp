/*
 * Stacks two auto-repeating arrow buttons in the widget and keeps an integer position within a
 * range. StepBy starts from the buddy's number when it parses, else the stored position. SetPos
 * clamps the result, writes it into the buddy and emits positionChanged. An event filter on the
 * buddy turns the Up and Down keys into steps.
 */
#include "updowncontrol.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

namespace kestravo::platform {

UpDownControl::UpDownControl(QWidget *parent)
    : QWidget(parent)
{
    upButton = new QToolButton(this);
    upButton->setArrowType(Qt::UpArrow);
    upButton->setAutoRepeat(true);
    // NoFocus keeps the focus in the buddy edit while the arrows are clicked.
    upButton->setFocusPolicy(Qt::NoFocus);
    downButton = new QToolButton(this);
    downButton->setArrowType(Qt::DownArrow);
    downButton->setAutoRepeat(true);
    downButton->setFocusPolicy(Qt::NoFocus);
    connect(upButton, &QToolButton::clicked, this, [this] { StepBy(1); });
    connect(downButton, &QToolButton::clicked, this, [this] { StepBy(-1); });
}

void UpDownControl::SetBuddy(QLineEdit *edit)
{
    if (buddy)
        buddy->removeEventFilter(this);
    buddy = edit;
    if (buddy)
        buddy->installEventFilter(this);
}

void UpDownControl::SetRange(int lowerValue, int upperValue)
{
    // Swapped bounds are accepted: SetRange(10, 0) gives the range 0 to 10.
    rangeLower = qMin(lowerValue, upperValue);
    rangeUpper = qMax(lowerValue, upperValue);
}

void UpDownControl::SetPos(int value)
{
    position = qBound(rangeLower, value, rangeUpper);
    if (buddy)
        buddy->setText(QString::number(position));
    emit positionChanged(position);
}

int UpDownControl::Pos() const
{
    if (buddy) {
        bool ok = false;
        const int value = buddy->text().trimmed().toInt(&ok);
        if (ok)
            return value;
    }
    return position;
}

void UpDownControl::StepBy(int steps)
{
    // Clamping before and after the step means that, with a range up to 100 and 150 typed, a step
    // up gives 100.
    SetPos(qBound(rangeLower, Pos(), rangeUpper) + steps);
}

bool UpDownControl::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: the edit also sends events while it is being destroyed, when it is
    // no QLineEdit any more and reading the guarded pointer would be a bad downcast.
    if (event->type() == QEvent::KeyPress && watched == buddy) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            StepBy(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDownControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The down arrow takes the remainder, so a height of 21 gives 10 pixels up and 11 down.
    const int half = height() / 2;
    upButton->setGeometry(0, 0, width(), half);
    downButton->setGeometry(0, half, width(), height() - half);
}

} // namespace kestravo::platform
