#pragma once

#include "ckestravoprompt.h"

// "Site Password": asks the password of a site that asks for it at each login. The
// edit starts empty and shows password characters.
class CKestravoPassword : public CKestravoPrompt
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 114;

    explicit CKestravoPassword(QWidget *parent = nullptr);
};
