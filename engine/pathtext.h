#pragma once

#include <string_view>

#include "gnmi/gnmi.pb.h"

namespace kestravo {

// Appends the elements of a path text such as interfaces/interface[name=eth0]/state to
// path's elem list, in text order. Each bracket group of an element gives it a key, so
// protocol[identifier=BGP][name=bgp2] names the entry of a list with two keys. Every text
// is accepted: empty segments give no element, and a bracket group that is not of the form
// [key=value] gives no key. Bytes are copied unchanged (no trimming, unescaping or origin
// handling); origin, target and the old element list of path are left alone. Linear in the
// length of the text.
void ParsePathString(gnmi::Path &path, std::string_view text);

} // namespace kestravo
