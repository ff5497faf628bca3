#include "pathtext.h"

#include <string>

namespace kestravo {

namespace {

constexpr auto npos = std::string_view::npos;

// The first position at or after from that holds c, or the end of the text.
size_t Next(std::string_view text, char c, size_t from)
{
    const size_t found = text.find(c, from);
    return found == npos ? text.size() : found;
}

// Adds the key of the group text (what lies between '[' and ']') when it is key=value with
// both sides non-empty; the value runs to the group's end and may hold '=' itself. A key
// already given keeps its first value.
void AddKey(gnmi::PathElem &elem, std::string_view group)
{
    const size_t equals = group.find('=');
    if (equals == npos || equals == 0 || equals + 1 == group.size())
        return;
    elem.mutable_key()->insert(
        { std::string(group.substr(0, equals)), std::string(group.substr(equals + 1)) });
}

// One segment gives at most one element: its name is the text before the first '[', and
// each bracket group from there on, as long as the groups follow one another directly
// (a[k=v][j=w]), gives a key. Whatever follows the last such group is ignored.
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
    // An '=' or a ']' in front of the first '[' (a=b[c=d], a]b[c=d]) leaves the element
    // without a key: such a text is not of the element[key=value] form at all.
    if (name.find_first_of("=]") != npos)
        return;
    for (size_t start = open; start < segment.size() && segment[start] == '[';) {
        const size_t close = segment.find(']', start + 1);
        if (close == npos)
            break;
        AddKey(*elem, segment.substr(start + 1, close - start - 1));
        start = close + 1;
    }
}

} // namespace

// One scan from left to right: the searches below run over the bytes from p to the end of
// the segment they find, and p then moves past that end, so each byte is looked at a fixed
// number of times. A text of megabytes (a pasted path, a device's name) must not cost the
// square of its length.
void ParsePathString(gnmi::Path &path, std::string_view text)
{
    const size_t size = text.size();
    // Where the last ']' is tells at once whether any bracket ahead can still be closed.
    const size_t lastClose = text.rfind(']');
    size_t p = 0;
    while (p < size) {
        // The stretch up to the first '/' or '[', noting the first ']' on the way.
        size_t i = p;
        size_t firstClose = npos;
        while (i < size && text[i] != '/' && text[i] != '[') {
            if (text[i] == ']' && firstClose == npos)
                firstClose = i;
            ++i;
        }
        if (i == size || text[i] == '/') {
            AppendElement(path, text.substr(p, i - p));
            p = i + 1;
            continue;
        }
        if (lastClose == npos || lastClose < p) {
            // No ']' anywhere ahead: up to the next '/', each '[' starts the text afresh,
            // so only what follows the last '[' of the stretch can name an element
            // (a/b[c gives a and c, a[k=v gives k=v).
            const size_t end = Next(text, '/', i);
            const size_t last = text.rfind('[', end - 1);
            AppendElement(path, text.substr(last + 1, end - last - 1));
            p = end + 1;
            continue;
        }
        size_t end;
        if (firstClose != npos) {
            // A ']' in front of the '[' (a]b[c=d]): the segment is the stretch to the next
            // '/', brackets and all.
            end = Next(text, '/', i);
        } else {
            // A '/' inside the brackets belongs to the key value (Ethernet1/1), so the
            // segment ends at the first '/' after the last of the groups that follow one
            // another directly.
            size_t close = Next(text, ']', i + 1);
            while (close + 1 < size && text[close + 1] == '[' && close + 1 < lastClose)
                close = Next(text, ']', close + 2);
            end = Next(text, '/', close);
        }
        AppendElement(path, text.substr(p, end - p));
        p = end + 1;
    }
}

} // namespace kestravo
