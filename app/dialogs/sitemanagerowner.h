#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class ConnectAttempt;
struct SiteRecord;

// What the Site Manager edits and where it sends a connected session: the saved sites and
// settings of the main window, and its results pane.
class SiteManagerOwner
{
public:
    // The saved sites; the owner owns the records, the Site Manager adds and removes them.
    virtual std::vector<SiteRecord *> &SavedSites() = 0;
    // The saved site selected when the Site Manager opens; -1 for "New Site".
    virtual std::int32_t &SelectedSiteIndex() = 0;
    virtual std::int32_t ConnectTimeoutSeconds() const = 0;
    // False when nothing could be written (lastSaveError says why).
    virtual bool SaveSettings() = 0;
    virtual QString lastSaveError() const = 0;
    // Takes the connected site of the attempt into a new session tab; false, and the attempt
    // keeps its site, when there is no results pane to show it.
    virtual bool AddSessionTab(ConnectAttempt &attempt) = 0;

protected:
    ~SiteManagerOwner() = default;
};
