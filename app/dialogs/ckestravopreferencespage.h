#pragma once

#include "dialogcontrols.h"

#include <QWidget>

struct PreferenceSettings;

// A page of the Preferences dialog: a child window built from its template, hidden
// until its tree item is selected. Its controls exist from Create on, so the dialog
// reads them whether or not the page was ever shown.
class CKestravoPreferencesPage : public QWidget
{
    Q_OBJECT
public:
    explicit CKestravoPreferencesPage(int templateId);

    // Builds the controls as a hidden child of `parent`; false when the template is
    // missing (the page is then empty).
    bool Create(QWidget *parent);
    virtual void OnInitDialog(const PreferenceSettings &settings) = 0;

    QWidget *GetDlgItem(int id) const { return controls.item(id); }
    template <class T> T *Item(int id) const { return controls.item<T>(id); }

private:
    int templateId;
    kestravo::platform::DialogControls controls;
};
