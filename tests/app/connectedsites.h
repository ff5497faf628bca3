#pragma once

#include "gnmiclient.h"
#include "siterecord.h"

#include <future>
#include <initializer_list>
#include <vector>

// Sites of the given names on one local target, connected at the same time so that their
// connect deadlines overlap. Empty when any of them could not connect; the caller owns the
// records (a session tab takes one over).
inline std::vector<SiteRecord *> ConnectedSites(int port, std::initializer_list<const char *> names)
{
    std::vector<SiteRecord *> sites;
    std::vector<std::future<bool>> connected;
    for (const char *name : names) {
        auto *site = new SiteRecord;
        site->Name = name;
        site->Client = new kestravo::gNMIClient("127.0.0.1", port, 20, "", "", "", "", "");
        connected.push_back(
            std::async(std::launch::async, [site] { return site->Client->Connect(); }));
        sites.push_back(site);
    }
    bool all = true;
    for (auto &result : connected)
        all = result.get() && all;
    if (!all) {
        for (SiteRecord *site : sites) {
            delete site->Client;
            delete site;
        }
        sites.clear();
    }
    return sites;
}
