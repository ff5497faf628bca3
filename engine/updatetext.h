#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "gnmi/gnmi.pb.h"

namespace kestravo {

// The opening part of an update text (names, list keys, opening brackets) and the closing
// brackets that match it, innermost first.
struct UpdatePathParts
{
    std::string head;
    std::string tail;
};

// Writes the text of a value: strings bare and unescaped, numbers in decimal, floating
// values in the stream's notation, bytes as their count, JSON unchanged, leaf lists as a JSON
// array of their elements' texts (strings in double quotes, escaped). Kinds without a text
// form write nothing.
void FormatTypedValue(const gnmi::TypedValue &value, std::ostream &out);

// What FormatTypedValue writes into a fresh stream with default formatting (six significant
// digits, general notation, '.' as decimal point); empty when the update has no value.
std::string UpdateValueText(const gnmi::Update &update);

// The path of an update as nested JSON-like objects. With a non-empty value text the last
// element's keys and bracket are left out: the value takes their place.
UpdatePathParts UpdatePathText(const gnmi::Update &update);

// Puts path parts and a value text together into one update text.
std::string ComposeUpdateText(const UpdatePathParts &parts, std::string_view valueText);

// ComposeUpdateText(UpdatePathText(update), UpdateValueText(update)), built in one buffer:
// a large Get answer turns into texts through this.
std::string UpdateText(const gnmi::Update &update);

// One update text per update of the answer, notifications and their updates in answer
// order. Timestamps, prefixes, deletes and the answer's error play no part.
std::vector<std::string> UpdateTexts(const gnmi::GetResponse &response);

} // namespace kestravo
