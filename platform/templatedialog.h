#pragma once

#include "dialogbuilder.h"
#include "dialogcontrols.h"
#include "dialogtemplate.h"

#include <QDialog>

namespace kestravo::platform {

// A modal dialog built from its template: the controls are made by DialogBuilder and
// found by id with GetDlgItem. As in the original's dialogs:
// - button 1 runs OnOK and button 2 (also Esc and the close box) runs OnCancel; the
//   defaults end the dialog with IdOk (1) or IdCancel (2), which DoModal returns;
// - Enter presses the focused push button, else the default push button, else button 1;
// - when the dialog opens, the first enabled tab stop (in template order) gets the
//   focus, and an edit getting it this way has its whole text selected.
// Subclasses connect the signals of their controls to their handlers in their own
// constructor, and do their set-up in OnInitDialog, which runs once, before the dialog
// is first shown.
class TemplateDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int IdOk = 1;
    static constexpr int IdCancel = 2;

    TemplateDialog(
        int templateId, QWidget *parent = nullptr, const DialogBuilder::Factory &factory = {});
    TemplateDialog(const DialogTemplate &dialogTemplate, QWidget *parent = nullptr,
        const DialogBuilder::Factory &factory = {});

    // Runs the dialog modally: IdOk, IdCancel or the code given to EndDialog.
    int DoModal();
    void EndDialog(int result);

    QWidget *GetDlgItem(int id) const { return controls.item(id); }
    template <class T> T *Item(int id) const { return controls.item<T>(id); }
    DialogControls &Controls() { return controls; }
    const DialogTemplate &Template() const { return dialogTemplate; }
    DialogUnits Units() const { return units; }
    // Empty unless the template could not be loaded (the dialog is then empty).
    QString buildError() const { return error; }

    void reject() override;

protected:
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK();
    virtual void OnCancel();

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Build(const DialogBuilder::Factory &factory);
    void SetInitialFocus();

    DialogTemplate dialogTemplate;
    DialogControls controls;
    DialogUnits units;
    QString error;
    bool initialised = false;
};

} // namespace kestravo::platform
