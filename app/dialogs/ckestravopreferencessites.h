/*
 * Declares the Sites page, built from template 116, with startup and session check boxes found by
 * control id; the ids equal the Window page's but are looked up in this page's own controls.
 */
#pragma once

#include "ckestravopreferencespage.h"

class QCheckBox;

// Sites page: when the Site Manager opens by itself.
class CKestravoPreferencesSites : public CKestravoPreferencesPage
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 116;
    static constexpr int StartupId = 1017;
    static constexpr int SessionId = 1043;

    CKestravoPreferencesSites()
        : CKestravoPreferencesPage(TemplateId)
    {
    }

    void OnInitDialog(const PreferenceSettings &settings) override;

    QCheckBox *StartupBox() const;
    QCheckBox *SessionBox() const;
};
