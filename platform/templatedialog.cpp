/*
 * Turns a dialog template into a QDialog. The constructor loads or takes the template, and Build
 * creates the controls, window flags and size, and wires buttons IdOk and IdCancel to OnOK and
 * OnCancel. showEvent runs OnInitDialog once and then focuses the first tab stop. keyPressEvent
 * routes Enter and Escape to the buttons, and every way of closing ends in EndDialog, whose code
 * DoModal returns.
 */
#include "templatedialog.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace kestravo::platform {

TemplateDialog::TemplateDialog(
    int templateId, QWidget *parent, const DialogBuilder::Factory &factory)
    : QDialog(parent)
{
    // On a failed load, error keeps the reason and the template holds only its id, so Build makes
    // an empty dialog.
    if (std::optional<DialogTemplate> t = DialogTemplate::Load(templateId, &error))
        dialogTemplate = std::move(*t);
    else
        dialogTemplate.id = templateId;
    Build(factory);
}

TemplateDialog::TemplateDialog(
    const DialogTemplate &t, QWidget *parent, const DialogBuilder::Factory &factory)
    : QDialog(parent)
    , dialogTemplate(t)
{
    Build(factory);
}

void TemplateDialog::Build(const DialogBuilder::Factory &factory)
{
    units = DialogBuilder::UnitsFor(dialogTemplate);
    controls = DialogBuilder::Build(dialogTemplate, this, factory);
    // CustomizeWindowHint drops the default title-bar buttons, so only the styles checked below
    // add the system menu, close, minimize or maximize.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (dialogTemplate.hasStyle(QStringLiteral("sysmenu")))
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (dialogTemplate.hasStyle(QStringLiteral("minimizebox")))
        flags |= Qt::WindowMinimizeButtonHint;
    if (dialogTemplate.hasStyle(QStringLiteral("maximizebox")))
        flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
    // Without a thickframe style the dialog cannot be resized; its pixel size is the template size
    // converted from dialog units.
    if (!dialogTemplate.hasStyle(QStringLiteral("thickframe")))
        setFixedSize(units.ToPixels(dialogTemplate.size));
    setSizeGripEnabled(false);
    for (int id : { IdOk, IdCancel }) {
        if (auto *button = controls.item<QAbstractButton>(id)) {
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                if (id == IdOk)
                    OnOK();
                else
                    OnCancel();
            });
        }
    }
}

int TemplateDialog::DoModal()
{
    return exec();
}

void TemplateDialog::EndDialog(int result)
{
    done(result);
}

void TemplateDialog::OnOK()
{
    EndDialog(IdOk);
}

void TemplateDialog::OnCancel()
{
    EndDialog(IdCancel);
}

void TemplateDialog::reject()
{
    // Esc and the close box come here; a Cancel button decides as if it was pressed.
    OnCancel();
}

void TemplateDialog::showEvent(QShowEvent *event)
{
    if (!initialised) {
        initialised = true;
        // Focus is placed only when OnInitDialog returns true, so a subclass that sets the focus
        // itself returns false.
        if (OnInitDialog())
            SetInitialFocus();
    }
    QDialog::showEvent(event);
}

void TemplateDialog::SetInitialFocus()
{
    for (QWidget *w : controls.InOrder()) {
        // isHidden is checked rather than isVisible because the dialog is not shown yet when this
        // runs.
        if (w->focusPolicy() & Qt::TabFocus && w->isEnabled() && !w->isHidden()) {
            w->setFocus(Qt::OtherFocusReason);
            if (auto *edit = qobject_cast<QLineEdit *>(w))
                edit->selectAll();
            return;
        }
    }
}

void TemplateDialog::keyPressEvent(QKeyEvent *event)
{
    // Any modifier other than the keypad one, such as Ctrl or Alt, leaves the key to QDialog.
    if (event->modifiers() & ~(Qt::KeypadModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        QPushButton *target = qobject_cast<QPushButton *>(focusWidget());
        if (!target) {
            // With no push button focused, the first default push button in template order is
            // taken.
            for (QWidget *w : controls.InOrder()) {
                auto *b = qobject_cast<QPushButton *>(w);
                if (b && b->isDefault()) {
                    target = b;
                    break;
                }
            }
        }
        if (!target)
            target = controls.item<QPushButton>(IdOk);
        if (target) {
            if (target->isEnabled() && target->isVisible())
                target->click();
        } else {
            OnOK();
        }
        event->accept();
        return;
    }
    case Qt::Key_Escape:
        if (auto *cancel = controls.item<QPushButton>(IdCancel)) {
            if (cancel->isEnabled())
                cancel->click();
        } else {
            OnCancel();
        }
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace kestravo::platform
