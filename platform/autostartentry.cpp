/*
 * Builds, writes and removes a per-user desktop entry that starts a program at logon. `entryPath`
 * checks the name and places it under the user's config folder. `contents` renders the key-file
 * text, and `enable` writes that text through `AtomicFile`. `disable` unlinks the same path. Each
 * call derives the path from the name again, so the methods share no state and need no order of
 * calls.
 */
#include "autostartentry.h"

#include "atomicfile.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <unistd.h>

namespace kestravo::platform {

namespace {

// The key-file escapes for string values: applied last, over the whole value.
QString escapeString(const QString &value)
{
    // Each special character becomes a backslash pair. For example, a value holding `a`, a line
    // break and `b` becomes the four characters a, backslash, n, b, and so stays on one line of
    // the file.
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One quoted Exec argument: '"', '`', '$' and '\' are escaped inside the quotes, and '%'
// is doubled so that it is never taken for a field code.
QString quoteArgument(const QString &argument)
{
    // For example, `/opt/my $app%x` becomes `"/opt/my \$app%%x"`. Blanks need no escape because
    // the quotes keep them inside one argument.
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        switch (c.unicode()) {
        case '"':
        case '`':
        case '$':
        case '\\':
            out += QLatin1Char('\\');
            out += c;
            break;
        case '%':
            out += QLatin1String("%%");
            break;
        default:
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace

QString AutostartEntry::entryPath(const QString &name)
{
    // These names would leave the autostart folder or cannot be file names, so the empty result
    // makes `enable` and `disable` refuse them.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return {};
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

QByteArray AutostartEntry::contents(const QString &name, const QString &programPath)
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n")
                             .arg(escapeString(name), escapeString(quoteArgument(programPath)));
    return text.toUtf8();
}

bool AutostartEntry::enable(const QString &name, const QString &programPath, QString *errorText)
{
    const QString path = entryPath(name);
    if (path.isEmpty() || programPath.isEmpty()) {
        if (errorText) {
            *errorText = path.isEmpty()
                ? QStringLiteral("\"%1\" cannot name a start-at-logon entry.").arg(name)
                : QStringLiteral("The program's path is not known.");
        }
        return false;
    }
    // This is everything before the last '/', that is the autostart folder itself, which may not
    // exist yet on a new account.
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    if (!AtomicFile::makeFolder(folder, false, errorText))
        return false;
    return AtomicFile::write(path, contents(name, programPath), 0600, errorText);
}

bool AutostartEntry::disable(const QString &name, QString *errorText)
{
    const QString path = entryPath(name);
    if (path.isEmpty()) {
        if (errorText)
            *errorText = QStringLiteral("\"%1\" cannot name a start-at-logon entry.").arg(name);
        return false;
    }
    // `errno` is read straight after the failed unlink. ENOENT means the entry is already gone,
    // which counts as disabled.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        if (errorText) {
            *errorText = QStringLiteral("Cannot remove the start-at-logon entry %1: %2")
                             .arg(path, qt_error_string(errno));
        }
        return false;
    }
    return true;
}

} // namespace kestravo::platform
