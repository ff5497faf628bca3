/*
 * Turns gNMI updates into text: values into plain text, and paths into nested JSON-like objects
 * with the value in the innermost place. AppendValueText builds values in a buffer, and
 * FormatTypedValue writes the same forms to a stream. A path is split into a head of names, keys
 * and opening brackets, and a tail of matching closing brackets. UpdateText builds in one buffer
 * what ComposeUpdateText assembles from UpdatePathText and UpdateValueText. For example, path
 * a[k=v]/b with int 5 gives {"a":[{"k":"v","b":5}]}.
 */
#include "updatetext.h"

#include "pathelemkeys.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kestravo {

namespace {

// float_val and decimal_val are deprecated in the schema, yet devices still send them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

double DecimalValue(const gnmi::Decimal64 &decimal)
{
    // Digits scaled down by ten to the precision, e.g. digits 12345 with precision 2 gives 123.45.
    return static_cast<double>(decimal.digits()) / std::pow(10.0, decimal.precision());
}

template <typename Number> void AppendNumber(std::string &out, Number number)
{
    // 32 chars hold any 64-bit integer: at most 20 digits plus a sign.
    std::array<char, 32> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    // result.ptr marks the end of what to_chars wrote; no terminator is written or needed.
    out.append(buffer.data(), result.ptr);
}

// Same text as a default-formatted stream: printf's %g, six significant digits.
void AppendDouble(std::string &out, double number)
{
    std::array<char, 32> buffer;
    // General notation with precision 6 matches %g and ignores the locale, e.g. 1234567.0 gives
    // "1.23457e+06" and 0.5 gives "0.5".
    const auto result = std::to_chars(
        buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::general, 6);
    out.append(buffer.data(), result.ptr);
}

// Declared ahead because AppendLeafList and AppendValueText call each other for nested leaf lists.
void AppendValueText(std::string &out, const gnmi::TypedValue &value);

// any_val, ascii_val, proto_bytes and no value have no text form.
bool HasTextForm(const gnmi::TypedValue &value)
{
    switch (value.value_case()) {
    case gnmi::TypedValue::kAnyVal:
    case gnmi::TypedValue::kAsciiVal:
    case gnmi::TypedValue::kProtoBytes:
    case gnmi::TypedValue::VALUE_NOT_SET:
        return false;
    default:
        return true;
    }
}

// A string inside an array, where it stands beside others: in double quotes, with '"', '\\'
// and the control characters escaped as JSON writes them.
void AppendJsonString(std::string &out, const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Cast so UTF-8 bytes of 0x80 and above stay large and pass through, instead of going
        // negative and being taken as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

// A leaf list as a JSON array, so that its elements stay apart and the text can be set back
// as it is: strings quoted and escaped, every other element as its own text. Elements of a
// kind without a text form are left out.
void AppendLeafList(std::string &out, const gnmi::ScalarArray &list)
{
    out += '[';
    // Cleared only after an element is kept, so skipped elements leave no leading or doubled
    // comma.
    bool first = true;
    for (const gnmi::TypedValue &element : list.element()) {
        if (!HasTextForm(element))
            continue;
        if (!first)
            out += ',';
        first = false;
        // Only elements are quoted; a top-level string stays bare in AppendValueText.
        if (element.value_case() == gnmi::TypedValue::kStringVal)
            AppendJsonString(out, element.string_val());
        else
            AppendValueText(out, element);
    }
    out += ']';
}

// The appending twin of FormatTypedValue: streams cost an allocation and a locale lookup
// per value, which dominates the texts of a large answer.
void AppendValueText(std::string &out, const gnmi::TypedValue &value)
{
    // Strings and both JSON kinds are appended unchanged; bytes give only their length, e.g. three
    // bytes give "3".
    switch (value.value_case()) {
    case gnmi::TypedValue::kStringVal:
        out += value.string_val();
        break;
    case gnmi::TypedValue::kIntVal:
        AppendNumber(out, value.int_val());
        break;
    case gnmi::TypedValue::kUintVal:
        AppendNumber(out, value.uint_val());
        break;
    case gnmi::TypedValue::kBoolVal:
        out += value.bool_val() ? "true" : "false";
        break;
    case gnmi::TypedValue::kBytesVal:
        AppendNumber(out, value.bytes_val().size());
        break;
    case gnmi::TypedValue::kFloatVal:
        AppendDouble(out, value.float_val());
        break;
    case gnmi::TypedValue::kDoubleVal:
        AppendDouble(out, value.double_val());
        break;
    case gnmi::TypedValue::kDecimalVal:
        AppendDouble(out, DecimalValue(value.decimal_val()));
        break;
    case gnmi::TypedValue::kLeaflistVal:
        AppendLeafList(out, value.leaflist_val());
        break;
    case gnmi::TypedValue::kJsonVal:
        out += value.json_val();
        break;
    case gnmi::TypedValue::kJsonIetfVal:
        out += value.json_ietf_val();
        break;
    default:
        // any_val, ascii_val, proto_bytes and no value have no text form.
        break;
    }
}

#pragma GCC diagnostic pop

bool IsDigitsOnly(std::string_view text)
{
    // Values of digits only, such as 10, go into the key object as JSON numbers.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsQuoted(std::string_view text)
{
    // A value that already starts and ends with a double quote is written as it stands.
    return !text.empty() && text.front() == '"' && text.back() == '"';
}

// Keys of one element in ascending name order: the map's own order is unspecified.
void AppendKeys(std::string &head, const gnmi::PathElem &elem)
{
    // Each key is written as "name":value followed by a comma, e.g. {index: 3, name: eth0} gives
    // "index":3,"name":"eth0",.
    for (const PathElemKeys::Entry *entry : PathElemKeys(elem)) {
        const std::string &key = entry->first;
        const std::string &value = entry->second;
        head += '"';
        head += key;
        head += "\":";
        // Other values are wrapped in quotes with no escaping.
        if (IsDigitsOnly(value) || IsQuoted(value)) {
            head += value;
        } else {
            head += '"';
            head += value;
            head += '"';
        }
        // The comma separates the keys from the next element's name, which goes inside the same
        // object.
        head += ',';
    }
}

// Appends the head to `head` and the closing brackets, outermost first, to
// `reversedTail`; the caller reverses them. The path must have elements.
void AppendPathParts(
    const gnmi::Path &path, bool hasValue, std::string &head, std::string &reversedTail)
{
    const size_t headStart = head.size();
    // The origin joins the first name inside its quotes, e.g. origin oc and name a give "oc:a":.
    if (!path.origin().empty()) {
        head += '"';
        head += path.origin();
        head += ':';
    }
    const int count = path.elem_size();
    for (int i = 0; i < count; ++i) {
        const gnmi::PathElem &elem = path.elem(i);
        // The origin has opened the first name's quote already.
        if (i > 0 || path.origin().empty())
            head += '"';
        head += elem.name();
        head += "\":";
        // With a value, the last element keeps only its name: the value takes its keys' and
        // bracket's place.
        if (i == count - 1 && hasValue)
            break;
        if (elem.key_size() > 0) {
            head += "[{";
            AppendKeys(head, elem);
            // Pairs are written mirrored, so one reversal of the whole tail fixes both the order
            // within each pair and the order of elements, e.g. "]}" then "}" becomes "}}]".
            reversedTail += "]}";
        } else {
            head += '{';
            reversedTail += '}';
        }
    }
    // Drops the comma after the last element's keys when no value follows; headStart keeps it from
    // touching text that was there before.
    if (!hasValue && head.size() > headStart && head.back() == ',')
        head.pop_back();
}

// A value text exactly equal to this is written as an empty object.
constexpr std::string_view NullValue = R"({"value":"null"})";

std::string_view ComposedValue(std::string_view valueText)
{
    return valueText == NullValue ? std::string_view("{}") : valueText;
}

} // namespace

// The stream twin of AppendValueText; floating values follow the stream's own formatting flags.
void FormatTypedValue(const gnmi::TypedValue &value, std::ostream &out)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    switch (value.value_case()) {
    case gnmi::TypedValue::kStringVal:
        out << value.string_val();
        break;
    case gnmi::TypedValue::kIntVal:
        out << value.int_val();
        break;
    case gnmi::TypedValue::kUintVal:
        out << value.uint_val();
        break;
    case gnmi::TypedValue::kBoolVal:
        out << (value.bool_val() ? "true" : "false");
        break;
    case gnmi::TypedValue::kBytesVal:
        out << value.bytes_val().size();
        break;
    case gnmi::TypedValue::kFloatVal:
        out << value.float_val();
        break;
    case gnmi::TypedValue::kDoubleVal:
        out << value.double_val();
        break;
    case gnmi::TypedValue::kDecimalVal:
        out << DecimalValue(value.decimal_val());
        break;
    case gnmi::TypedValue::kLeaflistVal: {
        out << '[';
        bool first = true;
        for (const gnmi::TypedValue &element : value.leaflist_val().element()) {
            if (!HasTextForm(element))
                continue;
            if (!first)
                out << ',';
            first = false;
            if (element.value_case() == gnmi::TypedValue::kStringVal) {
                // Leaf-list strings go through AppendJsonString so both formatters escape them
                // alike.
                std::string quoted;
                AppendJsonString(quoted, element.string_val());
                out << quoted;
            } else {
                FormatTypedValue(element, out);
            }
        }
        out << ']';
        break;
    }
    case gnmi::TypedValue::kJsonVal:
        out << value.json_val();
        break;
    case gnmi::TypedValue::kJsonIetfVal:
        out << value.json_ietf_val();
        break;
    default:
        break;
    }
#pragma GCC diagnostic pop
}

std::string UpdateValueText(const gnmi::Update &update)
{
    std::string text;
    // A missing value gives empty text, which callers take as no value.
    if (update.has_val())
        AppendValueText(text, update.val());
    return text;
}

UpdatePathParts UpdatePathText(const gnmi::Update &update)
{
    UpdatePathParts parts;
    // Without path elements both parts stay empty, and ComposeUpdateText works from the value
    // alone.
    if (!update.has_path() || update.path().elem_size() == 0)
        return parts;
    // The value text is built only for its emptiness, the same test UpdateText makes.
    const bool hasValue = !UpdateValueText(update).empty();
    AppendPathParts(update.path(), hasValue, parts.head, parts.tail);
    std::reverse(parts.tail.begin(), parts.tail.end());
    return parts;
}

std::string ComposeUpdateText(const UpdatePathParts &parts, std::string_view valueText)
{
    const std::string_view value = ComposedValue(valueText);
    // With no path, a value that is already an object is returned bare; any other value is put
    // between braces.
    if (parts.head.empty() && value.starts_with('{'))
        return std::string(value);
    std::string text;
    // The 2 covers the outer braces.
    text.reserve(parts.head.size() + value.size() + parts.tail.size() + 2);
    text += '{';
    text += parts.head;
    text += value;
    text += parts.tail;
    text += '}';
    return text;
}

std::string UpdateText(const gnmi::Update &update)
{
    // Built once and used for both the composed value and the emptiness test.
    const std::string valueText = UpdateValueText(update);
    const std::string_view value = ComposedValue(valueText);
    const bool hasPath = update.has_path() && update.path().elem_size() > 0;
    // Mirrors ComposeUpdateText so both routes give the same text.
    if (!hasPath && value.starts_with('{'))
        return std::string(value);

    std::string text;
    std::string reversedTail;
    text += '{';
    if (hasPath)
        AppendPathParts(update.path(), !valueText.empty(), text, reversedTail);
    text += value;
    // Reverse iterators append the tail in order without a separate reversal.
    text.append(reversedTail.rbegin(), reversedTail.rend());
    text += '}';
    return text;
}

std::vector<std::string> UpdateTexts(const gnmi::GetResponse &response)
{
    // A first pass counts updates so the vector allocates once.
    size_t count = 0;
    for (const gnmi::Notification &notification : response.notification())
        count += static_cast<size_t>(notification.update_size());
    std::vector<std::string> texts;
    texts.reserve(count);
    for (const gnmi::Notification &notification : response.notification())
        for (const gnmi::Update &update : notification.update())
            texts.push_back(UpdateText(update));
    return texts;
}

} // namespace kestravo
