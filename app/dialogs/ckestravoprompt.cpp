#include "ckestravoprompt.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

namespace {
QWidget *Owner(QWidget *parent)
{
    if (parent)
        return parent;
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}
} // namespace

CKestravoPrompt::CKestravoPrompt(int templateId, QWidget *parent)
    : CKestravoModalDialog(templateId, Look::Prompt, Owner(parent))
{
}

QLineEdit *CKestravoPrompt::Edit() const
{
    return Item<QLineEdit>(EditId);
}

bool CKestravoPrompt::OnInitDialog()
{
    // The base arms the reactivation rule and gives the heading its font and colour.
    CKestravoModalDialog::OnInitDialog();
    if (auto *icon = Item<QLabel>(IconId)) {
        const int side = qMin(icon->width(), icon->height());
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(side, side));
    }
    if (QLineEdit *edit = Edit())
        edit->setFont(EditFont());
    // The focus goes to the edit, the first tab stop, with its whole text selected.
    return true;
}

void CKestravoPrompt::OnOK()
{
    OnSaveSiteOK();
}

void CKestravoPrompt::OnSaveSiteOK()
{
    ReactivateEnabled = false;
    if (QLineEdit *edit = Edit())
        PromptText = edit->text();
    CKestravoModalDialog::OnOK();
}

void CKestravoPrompt::OnCancel()
{
    ReactivateEnabled = false;
    CKestravoModalDialog::OnCancel();
}
