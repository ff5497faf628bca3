/*
 * Builds the site password prompt from its own template id.
 */
#include "ckestravopassword.h"

CKestravoPassword::CKestravoPassword(QWidget *parent)
    : CKestravoPrompt(TemplateId, parent)
{
}
