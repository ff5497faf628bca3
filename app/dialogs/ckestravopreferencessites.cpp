/*
 * Fetches the Sites page's two check boxes by id and sets each from the stored settings, where any
 * nonzero value checks the box; a box the template lacks is skipped.
 */
#include "ckestravopreferencessites.h"

#include "preferencesettings.h"

#include <QCheckBox>

QCheckBox *CKestravoPreferencesSites::StartupBox() const
{
    return Item<QCheckBox>(StartupId);
}

QCheckBox *CKestravoPreferencesSites::SessionBox() const
{
    return Item<QCheckBox>(SessionId);
}

void CKestravoPreferencesSites::OnInitDialog(const PreferenceSettings &settings)
{
    if (QCheckBox *box = StartupBox())
        box->setChecked(settings.SitesStartup != 0);
    if (QCheckBox *box = SessionBox())
        box->setChecked(settings.SitesSession != 0);
}
