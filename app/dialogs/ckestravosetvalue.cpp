/*
 * Runs the Set Value dialog for one result-tree item. The item path is fixed at construction, the
 * radios and the value edit choose the operation and value, and Set sends a single leaf Set on the
 * worker with no read-back. The caret item is remembered at construction, so ApplyOutcome writes
 * the new leaf text into that item only, after checking through the guarded tree pointer that both
 * the tree and the item still exist.
 */
#include "ckestravosetvalue.h"

#include "ctreecontrol.h"
#include "gnmiclient.h"
#include "leafvaluetext.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>

using kestravo::gNMIClient;

CKestravoSetValue::CKestravoSetValue(QString siteName, QString itemPath, gNMIClient *client,
    CTreeControl *resultTree, QWidget *parent)
    : CKestravoRequestDialog(TemplateId, ErrorBoxId, client, std::move(siteName), parent)
    , ItemPath(std::move(itemPath))
    , tree(resultTree)
{
    // Captured now, while the right-clicked item is the caret; later selection changes do not move
    // it.
    if (tree)
        item = tree->GetSelectedItem();
    valueEdit = Item<QLineEdit>(ValueEditId);
    deleteRadio = Item<QAbstractButton>(DeleteRadioId);
    replaceRadio = Item<QAbstractButton>(ReplaceRadioId);
    updateRadio = Item<QAbstractButton>(UpdateRadioId);
    setButton = Item<QPushButton>(SetButtonId);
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

bool CKestravoSetValue::OnInitDialog()
{
    CKestravoRequestDialog::OnInitDialog();
    if (updateRadio)
        updateRadio->setChecked(true);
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
    // Focus moves to Set, since Delete needs no value.
    if (setButton)
        setButton->setFocus();
}

void CKestravoSetValue::OnReplaceUpdateRadio()
{
    // Switching between Replace and Update clears the value and returns focus to the edit for a
    // new entry.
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

void CKestravoSetValue::OnSetValueButton()
{
    RunRequest();
}

CKestravoSetValue::Request CKestravoSetValue::ControlRequest() const
{
    Request r;
    r.operation = SetOperationText(
        deleteRadio && deleteRadio->isChecked(), replaceRadio && replaceRadio->isChecked());
    r.path = ItemPath.toStdString();
    if (valueEdit && r.operation != "DELETE")
        r.value = valueEdit->text().toStdString();
    return r;
}

void CKestravoSetValue::ReadRequest()
{
    request = ControlRequest();
    // Cleared before the worker starts, so a failed or cancelled Set leaves it empty.
    ResultText.clear();
}

void CKestravoSetValue::RequestThreadProc()
{
    const std::optional<LeafSet> set
        = SendLeafSet(Client, request.operation, request.path, request.value, RequestCancelled);
    // The text is stored only when the Set succeeded and no cancel has come.
    if (set && !RequestCancelled)
        ResultText = set->valueText;
}

bool CKestravoSetValue::ApplyOutcome()
{
    // An empty ResultText stands for failure: the last error is shown and the dialog stays open.
    if (ResultText.isEmpty()) {
        ShowLastError();
        return false;
    }
    // Only the item that was right-clicked takes the new text. A stream of the same session
    // may have redrawn the tree meanwhile: if that item is gone, the caret has moved to a
    // neighbour whose value was never set, and nothing is changed.
    if (tree && tree->IsValidItem(item) && tree->GetSelectedItem() == item)
        tree->SetItemText(item, ResultText);
    // True even when the item was left alone, because the Set itself succeeded and the dialog
    // should close.
    return true;
}
