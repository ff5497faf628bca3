#pragma once

#include <cstdint>

// The five settings the Preferences dialog edits, bound to their owner's members (the
// main window's): OK writes them, Cancel leaves them.
struct PreferenceSettings
{
    std::int32_t &ConnectTimeout;
    std::int32_t &StartReboot;
    std::int32_t &MinimizeTray;
    std::int32_t &SitesSession;
    std::int32_t &SitesStartup;
};
