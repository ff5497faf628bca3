/*
 * Declares the Window page, built from template 117, with two check boxes found by control id;
 * since each page keeps its own controls, the ids shared with the Sites page do not clash.
 */
#pragma once

#include "ckestravopreferencespage.h"

class QCheckBox;

// Window page: the notification area and start at logon.
class CKestravoPreferencesWindow : public CKestravoPreferencesPage
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 117;
    static constexpr int TrayId = 1017;
    static constexpr int StartId = 1043;

    CKestravoPreferencesWindow()
        : CKestravoPreferencesPage(TemplateId)
    {
    }

    void OnInitDialog(const PreferenceSettings &settings) override;

    QCheckBox *TrayBox() const;
    QCheckBox *StartBox() const;
};
