#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QToolButton;

namespace kestravo::platform {

// Up and down arrows beside an edit (its "buddy"): the arrows, and the Up and Down keys
// in the edit, step the number within the range and write it into the edit as plain
// digits. The edit itself still takes whatever digits are typed.
class UpDownControl : public QWidget
{
    Q_OBJECT
public:
    explicit UpDownControl(QWidget *parent = nullptr);

    void SetBuddy(QLineEdit *edit);
    QLineEdit *Buddy() const { return buddy; }
    void SetRange(int lower, int upper);
    int lower() const { return rangeLower; }
    int upper() const { return rangeUpper; }
    // Sets the position (clamped to the range) and writes it into the buddy.
    void SetPos(int value);
    // The buddy's number when it has one, else the last position set.
    int Pos() const;
    void StepBy(int steps);

signals:
    void positionChanged(int value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QLineEdit> buddy;
    QToolButton *upButton = nullptr;
    QToolButton *downButton = nullptr;
    int rangeLower = 0;
    int rangeUpper = 100;
    int position = 0;
};

} // namespace kestravo::platform
