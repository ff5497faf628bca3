#pragma once

#include "ckestravomodaldialog.h"
#include "ckestravopreferencesnetwork.h"
#include "ckestravopreferencessites.h"
#include "ckestravopreferenceswindow.h"
#include "preferencesettings.h"
#include "treeitem.h"

#include <QFont>
#include <QIcon>
#include <QList>
#include <QString>

#include <cstdint>

class CTreeControl;

// The Preferences dialog: a tree of three pages (Network, Sites, Window) that edit five
// of the main window's settings. OK copies every page's controls into the settings,
// Cancel copies nothing; nothing is saved here (the main window saves at its close).
class CKestravoPreferences : public CKestravoModalDialog
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 115;
    static constexpr int PageTreeId = 1003;
    static constexpr int PageImagesId = 190;

    CKestravoPreferences(PreferenceSettings settings, QWidget *parent = nullptr);

    // The number in the timeout edit: its leading digits after any blanks, 0 when there
    // are none; a number beyond the setting's range is kept as the largest it can hold.
    static std::int32_t TimeoutFromText(const QString &text);

    CTreeControl *PageTree() const;
    CKestravoPreferencesNetwork &NetworkPage() { return Network; }
    CKestravoPreferencesSites &SitesPage() { return Sites; }
    CKestravoPreferencesWindow &WindowPage() { return Window; }
    QWidget *CurrentPage() const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void resizeEvent(QResizeEvent *event) override;

    void OnPageSelChanged();
    void OnPreferencesOK();

private:
    static QWidget *MakePageTree(const kestravo::platform::DialogItem &item, QWidget *parent);
    void PlacePages();

    PreferenceSettings settings;
    QFont treeFont;
    TreeItem SitesItem;
    TreeItem WindowItem;
    TreeItem NetworkItem;
    QList<QIcon> pageImages;
    CKestravoPreferencesSites Sites;
    CKestravoPreferencesWindow Window;
    CKestravoPreferencesNetwork Network;
};
