#pragma once

#include "kestravosettings.h"
#include "siterecord.h"

#include <QString>

#include <vector>

// Loads and saves the six settings and the saved sites in the per-user settings hive:
// "Software\Kestravo" holds the settings, "Software\Kestravo\Sites" one subkey per site,
// and start at logon is an autostart entry named by the main window's caption.
//
// The main window owns the settings and Sites and calls these from its own LoadSettings
// (once, at start-up) and SaveSettings (on close and after each Save, Delete and Rename in
// the Site Manager):
//
//     void CKestravoDlg::LoadSettings()
//     {
//         KestravoSettings settings;
//         SettingsStore::LoadSettings(settings, Sites);
//         SelectedSite = settings.SelectedSite;   // ... and the other five
//     }
//
//     void CKestravoDlg::SaveSettings()
//     {
//         KestravoSettings settings {SelectedSite, ConnectTimeout, StartReboot,
//                                    MinimizeTray, SitesSession, SitesStartup};
//         QString reason;
//         if (!SettingsStore::SaveSettings(settings, Sites, windowTitle(), &reason))
//             ...   // nothing was lost; reason says what could not be written
//     }
//
// Both run on the UI thread and need no window.
class SettingsStore
{
public:
    // Sets every setting to its stored value or its default, and appends one new record per
    // stored site to Sites (the caller owns them). Sites named "Site<number>" come first, by
    // number; sites of other names follow in enumeration order. Missing or unreadable values
    // leave defaults and empty fields; an unreadable settings file is renamed aside and the
    // defaults apply. Nothing is written.
    static void LoadSettings(KestravoSettings &settings, std::vector<SiteRecord *> &Sites);

    // Writes the settings and the whole Sites list (as Site0, Site1, ... in vector order,
    // passwords protected), then creates (StartReboot not 0) or removes the start-at-logon
    // entry named caption. All settings and sites are written at once: when anything cannot
    // be written or a password cannot be protected, the stored settings stay as they were,
    // the entry is not touched, false is returned and errorText says why (never a password).
    static bool SaveSettings(const KestravoSettings &settings,
        const std::vector<SiteRecord *> &Sites, const QString &caption,
        QString *errorText = nullptr);
};
