#pragma once

#include <QStringView>

#include <algorithm>
#include <bit>
#include <cstring>

// How many code units a and b have in common from their start. Keys and the texts of one
// answer share long prefixes, so the units are compared four at a time.
inline qsizetype CommonPrefixLength(QStringView a, QStringView b)
{
    const qsizetype length = std::min(a.size(), b.size());
    const char16_t *x = a.utf16();
    const char16_t *y = b.utf16();
    qsizetype i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= length; i += 4) {
            quint64 u;
            quint64 v;
            std::memcpy(&u, x + i, sizeof u);
            std::memcpy(&v, y + i, sizeof v);
            if (u != v)
                return i + std::countr_zero(u ^ v) / 16;
        }
    }
    while (i < length && x[i] == y[i])
        ++i;
    return i;
}
