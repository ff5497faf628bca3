/*
 * Builds a preferences page as a hidden child of its parent, loading its dialog template by id and
 * creating the controls that later Item lookups search.
 */
#include "ckestravopreferencespage.h"

#include "dialogbuilder.h"
#include "dialogtemplate.h"

CKestravoPreferencesPage::CKestravoPreferencesPage(int id)
    : templateId(id)
{
}

bool CKestravoPreferencesPage::Create(QWidget *parent)
{
    setParent(parent);
    hide();
    const std::optional<kestravo::platform::DialogTemplate> t
        = kestravo::platform::DialogTemplate::Load(templateId);
    if (!t)
        return false;
    controls = kestravo::platform::DialogBuilder::Build(*t, this);
    return true;
}
