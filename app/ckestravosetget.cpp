/*
 * Dialog that gathers a Set request (Delete, Replace or Update of a path, with a value except
 * under Delete) and plans the call it makes. The constructor finds the controls by id and wires
 * their signals, each of which ends in UpdateWidgets to keep the value box and Set button in step
 * with the choice. ReadRequest turns the controls into a Request, and PlanSetCall turns a Request
 * into the path to set, the member text to send and the path to read back.
 */
#include "ckestravosetget.h"

#include "gnmiclient.h"
#include "leafvaluetext.h"
#include "resourcepaths.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using kestravo::gNMIClient;

CKestravoSetGet::CKestravoSetGet(QString siteName, gNMIClient *client, QWidget *parent)
    : CKestravoModalDialog(TemplateId, Look::Request, parent)
    , SiteName(std::move(siteName))
    , Client(client)
{
    // Any control not found stays null; every later use checks for it.
    pathEdit = Item<QLineEdit>(PathEditId);
    valueEdit = Item<QLineEdit>(ValueEditId);
    deleteRadio = Item<QAbstractButton>(DeleteRadioId);
    replaceRadio = Item<QAbstractButton>(ReplaceRadioId);
    updateRadio = Item<QAbstractButton>(UpdateRadioId);
    redirectCheck = Item<QAbstractButton>(RedirectCheckId);
    setButton = Item<QPushButton>(SetButtonId);
    errorBox = Item<QPlainTextEdit>(ErrorBoxId);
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
    if (redirectCheck)
        connect(redirectCheck, &QAbstractButton::clicked, this, &CKestravoSetGet::OnRedirectCheck);
    if (setButton)
        connect(setButton, &QPushButton::clicked, this, &CKestravoSetGet::OnSetButton);
}

CKestravoSetGet::~CKestravoSetGet() = default;

bool CKestravoSetGet::OnInitDialog()
{
    CKestravoModalDialog::OnInitDialog();
    // Update is the starting operation.
    if (updateRadio)
        updateRadio->setChecked(true);
    SetErrorBox(errorBox);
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
    if (setButton)
        setButton->setEnabled(havePath && (deleting || haveValue));
}

void CKestravoSetGet::OnDeleteRadio()
{
    // Delete sends no value, so the box is emptied as well as disabled.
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

CKestravoSetGet::Request CKestravoSetGet::ReadRequest() const
{
    Request request;
    if (deleteRadio && deleteRadio->isChecked())
        request.operation = "DELETE";
    else if (replaceRadio && replaceRadio->isChecked())
        request.operation = "REPLACE";
    else
        request.operation = "UPDATE";
    if (pathEdit)
        request.path = pathEdit->text().toStdString();
    if (valueEdit && request.operation != "DELETE")
        request.value = valueEdit->text().toStdString();
    // The read-back goes to the output file whenever an output path is set.
    request.raw = !OutputPath.isEmpty();
    return request;
}

CKestravoSetGet::SetCall CKestravoSetGet::PlanSetCall(const Request &request)
{
    const QString path = QString::fromStdString(request.path);
    const LeafPath split = SplitLeafPath(path);
    SetCall call;
    // The member text is built from the leaf name and the typed value.
    call.valueText = LeafValueText(split.leaf, QString::fromStdString(request.value)).toStdString();
    if (request.operation == "DELETE") {
        // Only the typed element goes: deleting its container would take every sibling
        // with it. The read-back is one level above what is gone.
        call.setPath = request.path;
        call.readBackPath
            = path.contains(QLatin1Char('/')) ? split.parent.toStdString() : request.path;
    } else {
        // Replace and Update write the leaf's parent and read that same path back.
        call.setPath = split.parent.toStdString();
        call.readBackPath = call.setPath;
    }
    return call;
}

void CKestravoSetGet::OnRedirectCheck() { }

void CKestravoSetGet::OnSetButton() { }

void CKestravoSetGet::SetErrorText(const QString &text)
{
    if (errorBox)
        errorBox->setPlainText(text);
}
