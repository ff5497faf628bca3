#include "isliteralvalue.h"

#include <clocale>
#include <cwchar>
#include <locale.h>
#include <string>

namespace {

// QApplication switches LC_NUMERIC to the user's locale; the rule wants the period as the
// decimal point whatever the user's locale is.
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

bool IsLiteralValue(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QString lower = text.toLower();
    if (lower == QLatin1String("true") || lower == QLatin1String("false"))
        return true;
    const std::wstring wide = text.toStdWString();
    const wchar_t *begin = wide.c_str();
    wchar_t *end = nullptr;
    wcstod_l(begin, &end, CLocale());
    // A NUL inside the text stops the conversion early, so it never counts as the end.
    return end != begin && end == begin + wide.size();
}
