/*
 * Builds a Get request from the dialog's radio buttons, path edit and model list, runs it on the
 * request dialog's worker and applies the answer. ReadRequest copies the inputs into requestType,
 * requestPath and requestRaw. RequestThreadProc calls the client's Get with only those copies.
 * ApplyOutcome then either renders Results into the selected tree or writes the first result to
 * OutputPath. The path and model radios choose between two modes: picking one clears and disables
 * the other's control, and UpdateWidgets enables Get only when the active mode has an input.
 */
#include "ckestravoget.h"

#include "getresultrenderer.h"
#include "gnmiclient.h"
#include "resourcepaths.h"
#include "resultpathindex.h"
#include "writeoutputtofile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

CKestravoGet::CKestravoGet(kestravo::gNMIClient *client, QString siteName,
    const std::vector<std::string> &models, QWidget *parent)
    : CKestravoRequestDialog(TemplateId, ErrorBoxId, client, std::move(siteName), parent)
    , Models(models)
{
    if (auto *radio = Item<QRadioButton>(PathRadioId))
        connect(radio, &QRadioButton::clicked, this, &CKestravoGet::OnPathRadio);
    if (auto *radio = Item<QRadioButton>(ModelRadioId))
        connect(radio, &QRadioButton::clicked, this, &CKestravoGet::OnModelRadio);
    if (QLineEdit *path = PathEdit())
        connect(path, &QLineEdit::textChanged, this, &CKestravoGet::OnPathChange);
    if (QComboBox *list = ModelList())
        connect(list, &QComboBox::activated, this, &CKestravoGet::OnModelChoice);
    if (QPushButton *get = GetButton())
        connect(get, &QPushButton::clicked, this, &CKestravoGet::OnGetButton);
}

QLineEdit *CKestravoGet::PathEdit() const
{
    return Item<QLineEdit>(PathEditId);
}

QComboBox *CKestravoGet::ModelList() const
{
    return Item<QComboBox>(ModelListId);
}

QPushButton *CKestravoGet::GetButton() const
{
    return Item<QPushButton>(GetButtonId);
}

QString CKestravoGet::ModelPath(const QString &modelName)
{
    // Order matters: the network-instance name is replaced before the general prefix is removed,
    // or the result would be "network-instance". For example, "OpenConfig-Network-Instance" gives
    // "network-instances" and "ietf-interfaces" gives "interfaces". remove takes out every
    // occurrence, not only a leading one.
    QString path = modelName.toLower();
    path.replace(
        QStringLiteral("openconfig-network-instance"), QStringLiteral("network-instances"));
    path.remove(QStringLiteral("openconfig-"));
    path.remove(QStringLiteral("ietf-"));
    path.remove(QStringLiteral("iana-"));
    return path;
}

bool CKestravoGet::OnInitDialog()
{
    CKestravoRequestDialog::OnInitDialog();
    // All and Path start checked. setChecked does not emit clicked, so OnPathRadio does not run
    // here, and the edit and list keep the state they were given until a radio is clicked.
    if (auto *all = Item<QRadioButton>(AllRadioId))
        all->setChecked(true);
    if (auto *path = Item<QRadioButton>(PathRadioId))
        path->setChecked(true);
    if (QComboBox *list = ModelList()) {
        // Its edit field only shows the choice. It stays white while the list is enabled;
        // disabled, it takes the usual disabled face.
        if (QLineEdit *field = list->lineEdit())
            field->setReadOnly(true);
        QPalette white = list->palette();
        white.setColor(QPalette::Active, QPalette::Base, Qt::white);
        white.setColor(QPalette::Inactive, QPalette::Base, Qt::white);
        list->setPalette(white);
    }
    SetRequestIcon(PngResourcePath(Picture));
    UpdateWidgets();
    return true;
}

void CKestravoGet::UpdateWidgets()
{
    QPushButton *get = GetButton();
    if (!get)
        return;
    const auto *modelRadio = Item<QRadioButton>(ModelRadioId);
    bool ready = false;
    if (modelRadio && modelRadio->isChecked()) {
        const QComboBox *list = ModelList();
        // With the model radio on, only a selected entry counts. Otherwise any non-empty path
        // text, even blanks only, enables Get.
        ready = list && list->currentIndex() != -1;
    } else {
        const QLineEdit *path = PathEdit();
        ready = path && !path->text().isEmpty();
    }
    get->setEnabled(ready);
}

void CKestravoGet::OnPathRadio()
{
    if (QComboBox *list = ModelList()) {
        list->clear();
        list->setEnabled(false);
    }
    if (QLineEdit *path = PathEdit()) {
        path->setEnabled(true);
        path->setFocus(Qt::OtherFocusReason);
    }
    UpdateWidgets();
}

void CKestravoGet::OnModelRadio()
{
    if (QLineEdit *path = PathEdit()) {
        // Clearing the path matters, because ReadRequest takes a non-empty path text before the
        // model choice.
        path->clear();
        path->setEnabled(false);
    }
    QComboBox *list = ModelList();
    if (!list)
        return;
    list->setEnabled(true);
    list->clear();
    // Appended in the device's order.
    for (const std::string &model : Models)
        list->addItem(QString::fromStdString(model));
    // An empty model list leaves the index at -1, which keeps Get disabled.
    list->setCurrentIndex(list->count() > 0 ? 0 : -1);
    UpdateWidgets();
    if (QPushButton *get = GetButton(); get && get->isEnabled())
        get->setFocus(Qt::OtherFocusReason);
}

void CKestravoGet::OnPathChange()
{
    UpdateWidgets();
}

void CKestravoGet::OnModelChoice()
{
    UpdateWidgets();
    if (QPushButton *get = GetButton(); get && get->isEnabled())
        get->setFocus(Qt::OtherFocusReason);
}

void CKestravoGet::OnGetButton()
{
    RunRequest();
}

void CKestravoGet::ReadRequest()
{
    requestType = "ALL";
    if (auto *radio = Item<QRadioButton>(OperationalRadioId); radio && radio->isChecked())
        requestType = "OPERATIONAL";
    else if (auto *state = Item<QRadioButton>(StateRadioId); state && state->isChecked())
        requestType = "STATE";
    // The path edit wins when it has text; the model's derived path is used only when the edit is
    // empty.
    QString path = PathEdit() ? PathEdit()->text() : QString();
    if (path.isEmpty() && ModelList() && ModelList()->currentIndex() != -1)
        path = ModelPath(ModelList()->currentText());
    requestPath = path.toStdString();
    // requestRaw is true exactly when the output is redirected to a file.
    requestRaw = !OutputPath.isEmpty();
    // Cleared on the dialog side before the worker runs, so Results is still empty afterwards when
    // the request fails or is cancelled.
    Results.clear();
}

void CKestravoGet::RequestThreadProc()
{
    GetThreadProc();
}

void CKestravoGet::GetThreadProc()
{
    // Checked both before and after the blocking call. A cancel that arrives during Get drops the
    // answer and leaves Results empty.
    if (RequestCancelled)
        return;
    std::vector<std::string> answer = Client->Get(requestType, requestPath, requestRaw);
    if (!RequestCancelled)
        Results = std::move(answer);
}

bool CKestravoGet::ApplyOutcome()
{
    // An empty answer is treated as a failure: the last error is shown and the outcome is false.
    if (Results.empty()) {
        ShowLastError();
        return false;
    }
    if (OutputPath.isEmpty())
        RenderResults(Results);
    else
        WriteOutput(OutputPath.toStdString(), Results.front());
    return true;
}

void CKestravoGet::RenderResults(std::vector<std::string> results)
{
    CTreeControl *tree = SelectedResultTree();
    GetResultRenderer(tree, ResultPathIndex::Of(tree)).Render(results);
}

void CKestravoGet::WriteOutput(const std::string &path, const std::string &text)
{
    WriteOutputToFile(SelectedResultTree(), path, text, true);
}
