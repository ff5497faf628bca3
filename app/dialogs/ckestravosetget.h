#pragma once

#include "ckestravorequestdialog.h"

#include <QString>

#include <atomic>
#include <string>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QPushButton;

namespace kestravo {
class gNMIClient;
}

// "Set Request" (dialog 112): deletes, replaces or updates one leaf of the selected session's
// device and reads its container back. The read-back is drawn into the session's tree by the
// operations pane (the dialog's parent), or appended to the output file while output is
// redirected, and the dialog then closes. A failure stays in the red error box.
class CKestravoSetGet : public CKestravoRequestDialog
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
    static constexpr int PictureId = 178;

    // What one request sends, read from the controls when Set is clicked (UTF-8).
    struct Request
    {
        std::string operation; // "DELETE", "REPLACE" or "UPDATE"
        std::string path; // as typed
        std::string value; // as typed; empty under Delete
        bool raw = false; // the read-back goes to the output file
    };

    CKestravoSetGet(QString siteName, kestravo::gNMIClient *client, QWidget *parent = nullptr);

    // The outcome: the read-back Get's result strings; empty after any failure.
    std::vector<std::string> Results;

    // The request the controls describe now.
    Request ControlRequest() const;

    // The worker's calls: the Set and, when it succeeded and no cancel has come, the Get
    // that reads the container back. Empty when either failed (lastError tells) or the
    // request was cancelled.
    static std::vector<std::string> SetThenGet(
        kestravo::gNMIClient *client, const Request &request, const std::atomic<bool> &cancelled);

    // Handlers.
    void OnDeleteRadio();
    void OnReplaceUpdateRadio();
    void OnPathValueChange();
    void OnSetButton();

protected:
    bool OnInitDialog() override;
    void ReadRequest() override;
    void RequestThreadProc() override;
    bool ApplyOutcome() override;

private:
    void UpdateWidgets();

    Request request;
    QLineEdit *pathEdit = nullptr;
    QLineEdit *valueEdit = nullptr;
    QAbstractButton *deleteRadio = nullptr;
    QAbstractButton *replaceRadio = nullptr;
    QAbstractButton *updateRadio = nullptr;
    QPushButton *setButton = nullptr;
};
