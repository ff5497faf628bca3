/*
 * Fetches the Window page's tray and start check boxes by id and checks each when its stored
 * setting is nonzero, skipping any box the template lacks.
 */
#include "ckestravopreferenceswindow.h"

#include "preferencesettings.h"

#include <QCheckBox>

QCheckBox *CKestravoPreferencesWindow::TrayBox() const
{
    return Item<QCheckBox>(TrayId);
}

QCheckBox *CKestravoPreferencesWindow::StartBox() const
{
    return Item<QCheckBox>(StartId);
}

void CKestravoPreferencesWindow::OnInitDialog(const PreferenceSettings &settings)
{
    if (QCheckBox *box = TrayBox())
        box->setChecked(settings.MinimizeTray != 0);
    if (QCheckBox *box = StartBox())
        box->setChecked(settings.StartReboot != 0);
}
