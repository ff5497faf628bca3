#pragma once

#include <QString>

namespace kestravo::platform {

// Opens a web address in the user's browser, in place of the shell's "open" of a URL.
class WebAddress
{
public:
    // Only http and https addresses are handed on; anything else (a local file, a
    // program, a custom scheme) is refused, so a link can never start something else.
    // False when refused or when the desktop could not open it.
    static bool Open(const QString &address);
};

} // namespace kestravo::platform
