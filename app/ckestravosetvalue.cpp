/*
 * Dialog that sets, replaces or deletes the one result-tree item that was right-clicked, with its
 * path handed in ready-made. The item is captured from the tree's selection at construction; each
 * control change runs UpdateWidgets, which keeps Set enabled only for Delete or a non-empty value.
 * ReadRequest reads the operation and value, and ApplyResultText writes ResultText into the
 * captured item only while it still exists and is still selected.
 */
#include "ckestravosetvalue.h"

#include "ctreecontrol.h"
#include "gnmiclient.h"
#include "leafvaluetext.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using kestravo::gNMIClient;

CKestravoSetValue::CKestravoSetValue(QString siteName, QString itemPath, gNMIClient *client,
    CTreeControl *resultTree, QWidget *parent)
    : CKestravoModalDialog(TemplateId, Look::Request, parent)
    , SiteName(std::move(siteName))
    , ItemPath(std::move(itemPath))
    , Client(client)
    , tree(resultTree)
{
    if (tree)
        item = tree->GetSelectedItem();
    valueEdit = Item<QLineEdit>(ValueEditId);
    deleteRadio = Item<QAbstractButton>(DeleteRadioId);
    replaceRadio = Item<QAbstractButton>(ReplaceRadioId);
    updateRadio = Item<QAbstractButton>(UpdateRadioId);
    setButton = Item<QPushButton>(SetButtonId);
    errorBox = Item<QPlainTextEdit>(ErrorBoxId);
    if (deleteRadio)
        connect(deleteRadio, &QAbstractButton::clicked, this, &CKestravoSetValue::OnDeleteRadio);
    for (QAbstractButton *radio : { replaceRadio, updateRadio }) {
        if (radio) {
            connect(
                radio, &QAbstractButton::clicked, this, &CKestravoSetValue::OnReplaceUpdateRadio);
        }
    }
    if (valueEdit)
        connect(valueEdit, &QLineEdit::textChanged, this, &CKestravoSetValue::OnValueChange);
    if (setButton)
        connect(setButton, &QPushButton::clicked, this, &CKestravoSetValue::OnSetValueButton);
}

CKestravoSetValue::~CKestravoSetValue() = default;

bool CKestravoSetValue::OnInitDialog()
{
    CKestravoModalDialog::OnInitDialog();
    if (updateRadio)
        updateRadio->setChecked(true);
    SetErrorBox(errorBox);
    UpdateWidgets();
    return true;
}

void CKestravoSetValue::UpdateWidgets()
{
    const bool deleting = deleteRadio && deleteRadio->isChecked();
    if (valueEdit)
        valueEdit->setEnabled(!deleting);
    if (setButton)
        setButton->setEnabled(deleting || (valueEdit && !valueEdit->text().isEmpty()));
}

void CKestravoSetValue::OnDeleteRadio()
{
    if (valueEdit)
        valueEdit->clear();
    UpdateWidgets();
    // With the value box disabled, focus goes to Set.
    if (setButton)
        setButton->setFocus();
}

void CKestravoSetValue::OnReplaceUpdateRadio()
{
    // Switching between Replace and Update also empties the value, and focus returns to the value
    // box.
    if (valueEdit)
        valueEdit->clear();
    UpdateWidgets();
    if (valueEdit)
        valueEdit->setFocus();
}

void CKestravoSetValue::OnValueChange()
{
    UpdateWidgets();
}

CKestravoSetValue::Request CKestravoSetValue::ReadRequest() const
{
    Request request;
    if (deleteRadio && deleteRadio->isChecked())
        request.operation = "DELETE";
    else if (replaceRadio && replaceRadio->isChecked())
        request.operation = "REPLACE";
    else
        request.operation = "UPDATE";
    if (valueEdit && request.operation != "DELETE")
        request.value = valueEdit->text().toStdString();
    return request;
}

void CKestravoSetValue::OnSetValueButton() { }

void CKestravoSetValue::ApplyResultText()
{
    // Only the item that was right-clicked takes the new text: if a stream's renderer has
    // deleted it meanwhile, the caret has moved to a neighbour that was never set.
    if (tree && tree->IsValidItem(item) && tree->GetSelectedItem() == item)
        tree->SetItemText(item, ResultText);
}

void CKestravoSetValue::SetErrorText(const QString &text)
{
    if (errorBox)
        errorBox->setPlainText(text);
}
