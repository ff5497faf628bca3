#pragma once

#include <QString>

namespace kestravo::platform {

// The per-user folder for locks and sockets: $XDG_RUNTIME_DIR when it is set and
// usable, else the temporary folder (names made there carry the user id, since that
// folder is shared).
class RuntimeFolder
{
public:
    // The folder path, without a trailing slash.
    static QString Path();
    // A file name in that folder for `name`, unique per user and safe as one path
    // component whatever characters `name` holds (it is hashed).
    static QString FileFor(const QString &kind, const QString &name);
};

} // namespace kestravo::platform
