#pragma once

#include "ckestravomodaldialog.h"

#include <QString>

class QLabel;
class QLineEdit;

// "Select File" (dialog 120): the output file of a redirected request, typed or picked with
// the browse picture. OK takes the edit's text into `FilePath` as it stands (an empty text
// included); Cancel leaves it. Nothing is checked here: a path that cannot be written shows
// up as a failed write later.
class CKestravoFile : public CKestravoModalDialog
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 120;
    static constexpr int EditId = 1012;
    static constexpr int IconId = 1032;
    static constexpr int BrowseId = 1055;
    static constexpr int BrowsePicture = 198;

    // Without a parent the dialog is owned by the modal window active when it is made (the
    // request dialog).
    explicit CKestravoFile(QWidget *parent = nullptr);

    QString FilePath;

    QLineEdit *Edit() const;
    QLabel *BrowsePictureControl() const;

    // The click on the browse picture: the chosen file's path replaces the edit's text;
    // a cancelled browse changes nothing.
    void OnBrowse();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
