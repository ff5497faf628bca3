#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "gnmi/gnmi.pb.h"

namespace kestravo {

// The keys of one path element in ascending order of their names (bytes of the UTF-8 names
// by value). The key map's own iteration order is unspecified and changes from run to run,
// so every text or node built from an element's keys takes them in this order. Refers to the
// element's map: valid while the element is unchanged.
class PathElemKeys
{
public:
    using Entry = google::protobuf::Map<std::string, std::string>::value_type;

    explicit PathElemKeys(const gnmi::PathElem &elem);
    PathElemKeys(const PathElemKeys &) = delete;
    PathElemKeys &operator=(const PathElemKeys &) = delete;

    const Entry *const *begin() const { return first; }
    const Entry *const *end() const { return first + count; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }

private:
    // Elements rarely have more than a few keys: those need no allocation.
    std::array<const Entry *, 8> fixed {};
    std::vector<const Entry *> spill;
    const Entry **first = fixed.data();
    size_t count = 0;
};

} // namespace kestravo
