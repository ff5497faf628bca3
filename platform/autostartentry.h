#pragma once

#include <QByteArray>
#include <QString>

namespace kestravo::platform {

// Start at logon: a desktop entry $XDG_CONFIG_HOME/autostart/<name>.desktop that the
// session starts the program from. Only that one file is ever written or removed.
class AutostartEntry
{
public:
    // Empty when name cannot be a file name (empty, ".", "..", or holding '/' or NUL).
    static QString entryPath(const QString &name);

    // Writes the entry (atomically) with Exec = the program's path as one quoted argument.
    static bool enable(
        const QString &name, const QString &programPath, QString *errorText = nullptr);
    // Removes the entry; an entry that is not there is no failure.
    static bool disable(const QString &name, QString *errorText = nullptr);

    // The entry's text. Exec holds programPath quoted and escaped by the desktop-entry
    // rules, so any path (blanks, quotes, '$', '%', backslashes, line breaks) stays one
    // argument and is never expanded.
    static QByteArray contents(const QString &name, const QString &programPath);
};

} // namespace kestravo::platform
