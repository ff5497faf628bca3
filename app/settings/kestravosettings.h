#pragma once

#include <cstdint>

// The six numeric settings, with their defaults. They are stored as DWORD values and taken
// as stored: nothing is validated on load or save.
struct KestravoSettings
{
    std::int32_t SelectedSite = 0; // index in Sites selected last; -1 = "New Site"
    std::int32_t ConnectTimeout = 20; // seconds given to every new client at login
    std::int32_t StartReboot = 0; // not 0: start at logon
    std::int32_t MinimizeTray = 0; // not 0: minimising hides the window in the tray
    std::int32_t SitesSession = 1; // not 0: Site Manager opens when the last tab closes
    std::int32_t SitesStartup = 1; // not 0: Site Manager opens at start-up
};
