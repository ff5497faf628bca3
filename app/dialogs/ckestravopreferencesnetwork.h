/*
 * Declares the Network preferences page, built from template 118, whose connection timeout is
 * shown through the spin control when it lies within SpinLower..SpinUpper and otherwise written
 * straight into the edit.
 */
#pragma once

#include "ckestravopreferencespage.h"

class QLineEdit;

namespace kestravo::platform {
class UpDownControl;
}

// Network page: the connection timeout in seconds.
class CKestravoPreferencesNetwork : public CKestravoPreferencesPage
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 118;
    static constexpr int TimeoutEditId = 1012;
    static constexpr int TimeoutSpinId = 1039;
    static constexpr int SpinLower = 1;
    static constexpr int SpinUpper = 10000;

    CKestravoPreferencesNetwork()
        : CKestravoPreferencesPage(TemplateId)
    {
    }

    void OnInitDialog(const PreferenceSettings &settings) override;

    QLineEdit *TimeoutEdit() const;
    kestravo::platform::UpDownControl *TimeoutSpin() const;
};
