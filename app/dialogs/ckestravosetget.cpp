/*
 * Runs the Set Request dialog. The radios and the two edits decide whether Set is enabled, and Set
 * starts a request through the base class. ControlRequest copies the controls on the UI thread,
 * SetThenGet sends the Set and then reads the container back on the worker, and ApplyOutcome draws
 * the read-back into the selected session tree or appends it to the output file.
 */
#include "ckestravosetget.h"

#include "getresultrenderer.h"
#include "gnmiclient.h"
#include "leafvaluetext.h"
#include "resourcepaths.h"
#include "resultpathindex.h"
#include "writeoutputtofile.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>

using kestravo::gNMIClient;

CKestravoSetGet::CKestravoSetGet(QString siteName, gNMIClient *client, QWidget *parent)
    : CKestravoRequestDialog(TemplateId, ErrorBoxId, client, std::move(siteName), parent)
{
    // Each lookup may give null when the template lacks the control; every later use checks for
    // that.
    pathEdit = Item<QLineEdit>(PathEditId);
    valueEdit = Item<QLineEdit>(ValueEditId);
    deleteRadio = Item<QAbstractButton>(DeleteRadioId);
    replaceRadio = Item<QAbstractButton>(ReplaceRadioId);
    updateRadio = Item<QAbstractButton>(UpdateRadioId);
    setButton = Item<QPushButton>(SetButtonId);
    // Delete has its own handler because it also empties the value edit.
    if (deleteRadio)
        connect(deleteRadio, &QAbstractButton::clicked, this, &CKestravoSetGet::OnDeleteRadio);
    for (QAbstractButton *radio : { replaceRadio, updateRadio }) {
        if (radio)
            connect(radio, &QAbstractButton::clicked, this, &CKestravoSetGet::OnReplaceUpdateRadio);
    }
    for (QLineEdit *edit : { pathEdit, valueEdit }) {
        if (edit)
            connect(edit, &QLineEdit::textChanged, this, &CKestravoSetGet::OnPathValueChange);
    }
    if (setButton)
        connect(setButton, &QPushButton::clicked, this, &CKestravoSetGet::OnSetButton);
}

bool CKestravoSetGet::OnInitDialog()
{
    CKestravoRequestDialog::OnInitDialog();
    if (updateRadio)
        updateRadio->setChecked(true);
    SetRequestIcon(PngResourcePath(PictureId));
    UpdateWidgets();
    return true;
}

void CKestravoSetGet::UpdateWidgets()
{
    const bool deleting = deleteRadio && deleteRadio->isChecked();
    if (valueEdit)
        valueEdit->setEnabled(!deleting);
    const bool havePath = pathEdit && !pathEdit->text().isEmpty();
    const bool haveValue = valueEdit && !valueEdit->text().isEmpty();
    // For example, a path with Update and an empty value leaves Set disabled; choosing Delete
    // enables it.
    if (setButton)
        setButton->setEnabled(havePath && (deleting || haveValue));
}

void CKestravoSetGet::OnDeleteRadio()
{
    // Clearing the edit also emits textChanged, which reruns UpdateWidgets.
    if (valueEdit)
        valueEdit->clear();
    UpdateWidgets();
}

void CKestravoSetGet::OnReplaceUpdateRadio()
{
    UpdateWidgets();
}

void CKestravoSetGet::OnPathValueChange()
{
    UpdateWidgets();
}

void CKestravoSetGet::OnSetButton()
{
    RunRequest();
}

CKestravoSetGet::Request CKestravoSetGet::ControlRequest() const
{
    Request r;
    r.operation = SetOperationText(
        deleteRadio && deleteRadio->isChecked(), replaceRadio && replaceRadio->isChecked());
    if (pathEdit)
        r.path = pathEdit->text().toStdString();
    // Under DELETE the value stays empty even if text remains in the edit.
    if (valueEdit && r.operation != "DELETE")
        r.value = valueEdit->text().toStdString();
    // A redirected request asks for the raw answer that goes to the file.
    r.raw = !OutputPath.isEmpty();
    return r;
}

void CKestravoSetGet::ReadRequest()
{
    request = ControlRequest();
    // Cleared before the worker starts, so a failed or cancelled request leaves Results empty.
    Results.clear();
}

std::vector<std::string> CKestravoSetGet::SetThenGet(
    gNMIClient *client, const Request &r, const std::atomic<bool> &cancelled)
{
    const std::optional<LeafSet> set = SendLeafSet(client, r.operation, r.path, r.value, cancelled);
    // A cancel that came while the Set ran leaves the change made but reads nothing back.
    if (!set || cancelled)
        return {};
    // The Get reads type "ALL" at the path the Set reports back, not at the typed path.
    return client->Get("ALL", set->readBackPath.toStdString(), r.raw);
}

void CKestravoSetGet::RequestThreadProc()
{
    std::vector<std::string> answer = SetThenGet(Client, request, RequestCancelled);
    // Nothing is stored once cancelled, so a cancelled request leaves Results empty.
    if (!RequestCancelled)
        Results = std::move(answer);
}

bool CKestravoSetGet::ApplyOutcome()
{
    // No results means the Set or the Get failed; the client's last error is shown and the dialog
    // stays open.
    if (Results.empty()) {
        ShowLastError();
        return false;
    }
    CTreeControl *tree = SelectedResultTree();
    if (OutputPath.isEmpty())
        GetResultRenderer(tree, ResultPathIndex::Of(tree)).Render(Results);
    else
        WriteOutputToFile(tree, OutputPath.toStdString(), Results.front(), true);
    return true;
}
