#pragma once

#include "ckestravorequestdialog.h"

#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

// "Get Request" (dialog 113): reads data of the selected session's device. The operator
// picks the data type and types a path or picks one of the device's models; Get runs
// gNMIClient::Get on the request worker. The answer replaces the session's tree, or, with
// the output redirected, goes to the file as one text dump of the whole answer; the dialog
// then closes. A failure text stays in the error box.
class CKestravoGet : public CKestravoRequestDialog
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 113;
    static constexpr int PathEditId = 1012;
    static constexpr int AllRadioId = 1009;
    static constexpr int OperationalRadioId = 1010;
    static constexpr int StateRadioId = 1011;
    static constexpr int PathRadioId = 1035;
    static constexpr int ModelRadioId = 1036;
    static constexpr int ModelListId = 1040;
    static constexpr int GetButtonId = 1013;
    static constexpr int ErrorBoxId = 1014;
    static constexpr int Picture = 179;

    CKestravoGet(kestravo::gNMIClient *client, QString siteName,
        const std::vector<std::string> &models, QWidget *parent = nullptr);

    // The one-element path that stands for a model of the device's list: lower-cased, with
    // the usual organisation prefixes taken off ("openconfig-interfaces" reads "interfaces").
    static QString ModelPath(const QString &modelName);

    std::vector<std::string> Models;
    // The outcome of the last request.
    std::vector<std::string> Results;

    QLineEdit *PathEdit() const;
    QComboBox *ModelList() const;
    QPushButton *GetButton() const;

    void OnPathRadio();
    void OnModelRadio();
    void OnPathChange();
    void OnModelChoice();
    void OnGetButton();

    // The inputs of the request in progress, as the client takes them.
    std::string requestType;
    std::string requestPath;
    bool requestRaw = false;

protected:
    bool OnInitDialog() override;

    void ReadRequest() override;
    void RequestThreadProc() override;
    bool ApplyOutcome() override;

    void GetThreadProc();

    // Where the answer goes: the operations pane's renderer into the session's tree, or the
    // output file with a status node in the selected tree.
    virtual void RenderResults(std::vector<std::string> results);
    virtual void WriteOutput(const std::string &path, const std::string &text);

private:
    // The Get button's state from the current inputs.
    void UpdateWidgets();
};
