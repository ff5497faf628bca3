#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/types.h>

namespace kestravo::platform {

// Whole-file replacement that a crash cannot tear: the new contents go to a temporary file
// beside the target, are flushed to disk, and only then renamed over the target. A reader
// (or the next start) sees either the previous file whole or the new one whole.
class AtomicFile
{
public:
    // Writes data to path with the given mode (applied before the first byte is written).
    // On failure the previous file, if any, is left untouched, no temporary file is left
    // behind, and errorText (when given) says why.
    static bool write(
        const QString &path, const QByteArray &data, mode_t mode, QString *errorText = nullptr);

    // Removes the temporary files that write() left beside path when the process was killed
    // between making one and renaming it into place: regular files named path + "." + six
    // letters or digits, in path's own folder. Returns how many were removed.
    static int removeLeftovers(const QString &path);

    // Creates path and any missing parent folders with mode 0700. With ownerOnly, an
    // existing path is also set to 0700: for folders that belong to this program alone.
    static bool makeFolder(const QString &path, bool ownerOnly, QString *errorText = nullptr);

    // Renames a file within its file system (rename(2)); the step that puts a written file
    // in place.
    static bool rename(const QString &from, const QString &to, QString *errorText = nullptr);

    // The step behind rename() and write(). Tests replace it to act out a crash or a full
    // disk at the moment a file is to be put in place; an empty function restores
    // rename(2). Returns 0, or -1 with errno set, as rename(2) does.
    using RenameFunction = std::function<int(const char *from, const char *to)>;
    static void setRenameFunction(RenameFunction function);
};

} // namespace kestravo::platform
