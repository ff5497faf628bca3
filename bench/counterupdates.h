#pragma once

#include "gnmi/gnmi.pb.h"

#include <cstdint>
#include <string>

// The workload the benchmarks share: the eight counters of an interface's state, each
// sent as its own update with the whole path, as a device's sampled stream or a Get of
// interface state gives them.
inline const char *const CounterNames[] = { "in-octets", "out-octets", "in-unicast-pkts",
    "out-unicast-pkts", "in-discards", "out-discards", "in-errors", "out-errors" };

// Adds interfaces/interface[name=interfaceName]/state/counters/counter = value.
inline void AddCounterUpdate(gnmi::Notification *notification, const std::string &interfaceName,
    const char *counter, uint64_t value)
{
    gnmi::Update *update = notification->add_update();
    gnmi::Path *path = update->mutable_path();
    path->add_elem()->set_name("interfaces");
    gnmi::PathElem *interface = path->add_elem();
    interface->set_name("interface");
    (*interface->mutable_key())["name"] = interfaceName;
    path->add_elem()->set_name("state");
    path->add_elem()->set_name("counters");
    path->add_elem()->set_name(counter);
    update->mutable_val()->set_uint_val(value);
}
