/*
 * Collects pointers to the element's key entries, in spill when there are more than eight, and
 * sorts them by name.
 */
#include "pathelemkeys.h"

#include <algorithm>

namespace kestravo {

PathElemKeys::PathElemKeys(const gnmi::PathElem &elem)
{
    if (static_cast<size_t>(elem.key().size()) > fixed.size()) {
        spill.resize(static_cast<size_t>(elem.key().size()));
        first = spill.data();
    }
    for (const Entry &entry : elem.key())
        first[count++] = &entry;
    // Map keys are unique, so no two names tie.
    std::sort(
        first, first + count, [](const Entry *a, const Entry *b) { return a->first < b->first; });
}

} // namespace kestravo
