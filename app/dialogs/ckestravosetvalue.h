#pragma once

#include "ckestravorequestdialog.h"
#include "treeitem.h"

#include <QPointer>
#include <QString>

#include <string>

class CTreeControl;
class QAbstractButton;
class QLineEdit;
class QPushButton;

namespace kestravo {
class gNMIClient;
}

// "Set Value" (dialog 107): deletes, replaces or updates the configuration leaf of a result
// tree item. Nothing is read back: on success the item's text becomes the leaf with its new
// value ("leaf":value) and the dialog closes; a failure stays in the red error box.
class CKestravoSetValue : public CKestravoRequestDialog
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 107;
    static constexpr int ValueEditId = 1012;
    static constexpr int DeleteRadioId = 1009;
    static constexpr int ReplaceRadioId = 1010;
    static constexpr int UpdateRadioId = 1011;
    static constexpr int SetButtonId = 1013;
    static constexpr int ErrorBoxId = 1014;

    // What one request sends, read from the controls when Set is clicked (UTF-8).
    struct Request
    {
        std::string operation; // "DELETE", "REPLACE" or "UPDATE"
        std::string path; // the item's path
        std::string value; // as typed; empty under Delete
    };

    // The item is the caret item of resultTree when the dialog is made (the one that was
    // right-clicked); a successful Set replaces its text.
    CKestravoSetValue(QString siteName, QString itemPath, kestravo::gNMIClient *client,
        CTreeControl *resultTree, QWidget *parent = nullptr);

    QString ItemPath;
    // The outcome: the item's new text after a successful Set, else empty.
    QString ResultText;

    Request ControlRequest() const;

    // Handlers.
    void OnDeleteRadio();
    void OnReplaceUpdateRadio();
    void OnValueChange();
    void OnSetValueButton();

protected:
    bool OnInitDialog() override;
    void ReadRequest() override;
    void RequestThreadProc() override;
    bool ApplyOutcome() override;

private:
    void UpdateWidgets();

    Request request;
    QPointer<CTreeControl> tree;
    TreeItem item;
    QLineEdit *valueEdit = nullptr;
    QAbstractButton *deleteRadio = nullptr;
    QAbstractButton *replaceRadio = nullptr;
    QAbstractButton *updateRadio = nullptr;
    QPushButton *setButton = nullptr;
};
