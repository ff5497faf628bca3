// The path text parser takes any text; the bytes of the elements it makes all come from it.
#include "pathtext.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    gnmi::Path path;
    kestravo::ParsePathString(path, text);
    size_t copied = 0;
    for (const gnmi::PathElem &elem : path.elem()) {
        copied += elem.name().size();
        for (const auto &[name, value] : elem.key())
            copied += name.size() + value.size();
    }
    if (copied > size)
        std::abort();
    // Parsing appends: a second parse of the same text doubles the elements.
    const int first = path.elem_size();
    kestravo::ParsePathString(path, text);
    if (path.elem_size() != 2 * first)
        std::abort();
    return 0;
}
