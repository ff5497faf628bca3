#pragma once

#include "ckestravoprompt.h"

// "Save Site": asks the name of a new site. The caller sets `PromptText` (host:port)
// before the modal run; the edit shows it selected, so typing replaces it.
class CKestravoSave : public CKestravoPrompt
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 109;

    explicit CKestravoSave(QWidget *parent = nullptr);

protected:
    bool OnInitDialog() override;
};
