#include "ckestravopreferencesnetwork.h"

#include "preferencesettings.h"
#include "updowncontrol.h"

#include <QLineEdit>

QLineEdit *CKestravoPreferencesNetwork::TimeoutEdit() const
{
    return Item<QLineEdit>(TimeoutEditId);
}

kestravo::platform::UpDownControl *CKestravoPreferencesNetwork::TimeoutSpin() const
{
    return Item<kestravo::platform::UpDownControl>(TimeoutSpinId);
}

void CKestravoPreferencesNetwork::OnInitDialog(const PreferenceSettings &settings)
{
    auto *spin = TimeoutSpin();
    if (spin)
        spin->SetRange(SpinLower, SpinUpper);
    // The range binds only the arrows: a stored value outside it (0 from an empty edit,
    // more than 10000 typed) is shown as it is, so that OK without a change keeps it.
    if (spin && settings.ConnectTimeout >= SpinLower && settings.ConnectTimeout <= SpinUpper)
        spin->SetPos(settings.ConnectTimeout);
    else if (QLineEdit *edit = TimeoutEdit())
        edit->setText(QString::number(settings.ConnectTimeout));
}
