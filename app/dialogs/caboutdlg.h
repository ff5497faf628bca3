#pragma once

#include "ckestravomodaldialog.h"

#include <QFont>
#include <QString>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QTextEdit;

// The About box: program icon, "Information Details", the version and the warranty
// disclaimer, the warning notice in a small rich-text box, and a link that opens the
// maker's web site. Prompt look and reactivation rule of the modal dialogs.
class CAboutDlg : public CKestravoModalDialog
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 100;
    static constexpr int InformationId = 1012;
    static constexpr int LinkId = 1054;
    static const QColor TextColor;
    // The warning box: its left, right and bottom margins and its top, in pixels from
    // the client area's edges (it ends just above the 42-pixel button band).
    static constexpr int WarningSideMargin = 10;
    static constexpr int WarningTopFromBottom = 95;
    static constexpr int WarningBottomFromBottom = 50;

    // Shows productVersion (the application object's, in the program).
    explicit CAboutDlg(QWidget *parent = nullptr, QString productVersion = QString());

    // The maker's web site, a setting of the build.
    static QString WebAddress();
    // The information text for a product version.
    static QString InformationText(const QString &productVersion);
    static QString WarningText();

    QTextEdit *WarningBox() const { return warningBox; }

    // Opens the web address; the link's click calls it. Tests put a recorder here.
    std::function<bool(const QString &address)> OpenAddress;

protected:
    bool OnInitDialog() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    void OnLinkClicked();

private:
    QString productVersion;
    QTextEdit *warningBox = nullptr;
    QFont linkFont;
};
