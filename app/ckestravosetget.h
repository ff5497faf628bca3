#pragma once

#include "ckestravomodaldialog.h"

#include <QString>

#include <string>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kestravo {
class gNMIClient;
}

// "Set Request" (dialog 112): deletes, replaces or updates one leaf of the selected session's
// device and reads its container back. The leaf is set by sending its container the member
// "leaf":value; the read-back Get is drawn into the session's tree, or appended to the output
// file while output is redirected, and the dialog then closes. A failure stays in the red
// error box.
class CKestravoSetGet : public CKestravoModalDialog
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 112;
    static constexpr int PathEditId = 1012;
    static constexpr int ValueEditId = 1014;
    static constexpr int DeleteRadioId = 1009;
    static constexpr int ReplaceRadioId = 1010;
    static constexpr int UpdateRadioId = 1011;
    static constexpr int SetButtonId = 1013;
    static constexpr int ErrorBoxId = 1015;
    static constexpr int RedirectCheckId = 1017;
    static constexpr int PictureId = 178;

    // What one request sends, read from the controls when Set is clicked (UTF-8).
    struct Request
    {
        std::string operation; // "DELETE", "REPLACE" or "UPDATE"
        std::string path; // as typed
        std::string value; // as typed; empty under Delete
        bool raw = false; // the read-back goes to the output file
    };

    // The path a request's Set goes to, the member text it sends and the path read back.
    struct SetCall
    {
        std::string setPath;
        std::string valueText;
        std::string readBackPath;
    };
    static SetCall PlanSetCall(const Request &request);

    CKestravoSetGet(QString siteName, kestravo::gNMIClient *client, QWidget *parent = nullptr);
    ~CKestravoSetGet() override;

    QString SiteName;
    QString OutputPath;
    kestravo::gNMIClient *Client = nullptr;
    std::vector<std::string> Results;

    // Handlers.
    void OnDeleteRadio();
    void OnReplaceUpdateRadio();
    void OnPathValueChange();
    void OnRedirectCheck();
    void OnSetButton();

    // The request the controls describe now.
    Request ReadRequest() const;

protected:
    bool OnInitDialog() override;

private:
    void UpdateWidgets();
    void SetErrorText(const QString &text);

    QLineEdit *pathEdit = nullptr;
    QLineEdit *valueEdit = nullptr;
    QAbstractButton *deleteRadio = nullptr;
    QAbstractButton *replaceRadio = nullptr;
    QAbstractButton *updateRadio = nullptr;
    QAbstractButton *redirectCheck = nullptr;
    QPushButton *setButton = nullptr;
    QPlainTextEdit *errorBox = nullptr;
};
