#pragma once

#include <QStringView>

#include <string_view>

// The order of key texts: UTF-16 code units by value, case-sensitive, a text that is a prefix
// of a longer one first. Negative, zero or positive as a sorts before, with or after b.
inline int OrdinalCompare(QStringView a, QStringView b)
{
    const std::u16string_view left(a.utf16(), size_t(a.size()));
    const std::u16string_view right(b.utf16(), size_t(b.size()));
    return left.compare(right);
}
