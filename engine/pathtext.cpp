#include "pathtext.h"

#include <string>

namespace kestravo {

namespace {

constexpr auto npos = std::string_view::npos;

// One segment gives at most one element; only its first bracket group can give a key.
void AppendElement(gnmi::Path &path, std::string_view segment)
{
    if (segment.empty())
        return;
    const size_t open = segment.find('[');
    if (open == npos) {
        path.add_elem()->set_name(std::string(segment));
        return;
    }
    const std::string_view name = segment.substr(0, open);
    if (name.empty())
        return;
    gnmi::PathElem *elem = path.add_elem();
    elem->set_name(std::string(name));

    // The key runs from the '[' to the segment's first '=', the value from there to the
    // segment's first ']'. Groups in any other shape ([b], a=b[c], a]b[c=d]) carry no key.
    const size_t equals = segment.find('=');
    const size_t close = segment.find(']');
    if (equals == npos || close == npos || equals < open || close < equals)
        return;
    const std::string_view key = segment.substr(open + 1, equals - open - 1);
    const std::string_view value = segment.substr(equals + 1, close - equals - 1);
    if (key.empty() || value.empty())
        return;
    (*elem->mutable_key())[std::string(key)] = std::string(value);
}

} // namespace

void ParsePathString(gnmi::Path &path, std::string_view text)
{
    size_t p = 0;
    while (p < text.size()) {
        const size_t bracket = text.find('[', p);
        const size_t slash = text.find('/', p);
        size_t end;
        if (bracket != npos && (slash == npos || bracket < slash)) {
            const size_t close = text.find(']', p);
            if (close == npos) {
                // An unclosed '[' ahead: step over one character and look again, so the
                // text after the bracket still yields its plain segments.
                ++p;
                continue;
            }
            // A '/' inside the brackets belongs to the key value (Ethernet1/1), so the
            // segment ends at the first '/' after the ']'. A ']' opening the whole text
            // does not start a bracket group.
            end = text.find('/', close == 0 ? p : close);
        } else {
            end = slash;
        }
        if (end == npos)
            end = text.size();
        AppendElement(path, text.substr(p, end - p));
        p = end + 1;
    }
}

} // namespace kestravo
