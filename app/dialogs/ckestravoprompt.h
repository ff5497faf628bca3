#pragma once

#include "ckestravomodaldialog.h"

#include <QString>

class QLineEdit;

// The one-line prompts (site name, site password): the system's question-mark icon, a
// heading in the prompt look and one edit. OK takes the edit's text into `PromptText`,
// Cancel leaves it; both disarm the reactivation rule first, so that the deactivation
// closing causes does not set it off. Nothing typed is checked: an empty text is a
// valid answer.
class CKestravoPrompt : public CKestravoModalDialog
{
    Q_OBJECT
public:
    static constexpr int EditId = 1012;
    static constexpr int IconId = 1032;

    // Without a parent the prompt is owned by the modal window active when it is made
    // (the Site Manager), so that it opens over it.
    CKestravoPrompt(int templateId, QWidget *parent = nullptr);

    // The name prompt: the text shown when it opens. Both: the edit's text after OK.
    QString PromptText;

    QLineEdit *Edit() const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    void OnSaveSiteOK();
};
