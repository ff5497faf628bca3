#include "ckestravosave.h"

#include <QLineEdit>

CKestravoSave::CKestravoSave(QWidget *parent)
    : CKestravoPrompt(TemplateId, parent)
{
}

bool CKestravoSave::OnInitDialog()
{
    const bool result = CKestravoPrompt::OnInitDialog();
    if (QLineEdit *edit = Edit())
        edit->setText(PromptText);
    return result;
}
