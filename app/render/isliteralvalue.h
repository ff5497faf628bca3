#pragma once

#include <QString>

// True when the text is a whole number as wcstod reads it in the "C" locale (leading
// blanks, sign, decimal or hexadecimal digits, exponent, inf, infinity, nan), or the word
// true or false in any case. Such values are drawn without quotes; a Set sends a typed value
// by JSON's own rules instead (QuoteValueText).
bool IsLiteralValue(const QString &text);
