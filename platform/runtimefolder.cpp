#include "runtimefolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace kestravo::platform {

QString RuntimeFolder::Path()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QFileInfo info(runtime);
        if (info.isDir() && info.isWritable())
            return QDir::cleanPath(runtime);
    }
    return QDir::cleanPath(QDir::tempPath());
}

QString RuntimeFolder::FileFor(const QString &kind, const QString &name)
{
    // Unix socket paths are limited to about 100 bytes, so the name is hashed rather
    // than escaped.
    const QByteArray digest
        = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return Path()
        + QStringLiteral("/kestravo-%1-%2-%3")
              .arg(kind, QString::number(getuid()), QString::fromLatin1(digest));
}

} // namespace kestravo::platform
