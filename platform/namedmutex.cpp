/*
 * Keeps a per-user named lock. Create opens a lock file whose name is derived from the mutex name
 * in the runtime folder. It then tries for an exclusive flock on that file without waiting and
 * keeps the descriptor only while the lock is held. Release and the destructor unlock and close
 * it.
 */
#include "namedmutex.h"

#include "runtimefolder.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestravo::platform {

NamedMutex::~NamedMutex()
{
    Release();
}

QString NamedMutex::LockPath(const QString &name)
{
    return RuntimeFolder::FileFor(QStringLiteral("mutex"), name) + QStringLiteral(".lock");
}

NamedMutex::Result NamedMutex::Create(const QString &name)
{
    // Any lock this object already holds is dropped first, so calling Create again takes the lock
    // afresh instead of leaking a descriptor.
    Release();
    error.clear();
    const QByteArray path = LockPath(name).toLocal8Bit();
    // O_NOFOLLOW: the fallback folder is shared, so a planted symlink must not make us
    // create or lock a file elsewhere.
    const int f = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return Result::Failed;
    }
    if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(f);
        // EWOULDBLOCK means another open file description holds the lock. The error text stays
        // empty in that case.
        if (e == EWOULDBLOCK)
            return Result::AlreadyExists;
        error = QString::fromLocal8Bit(std::strerror(e));
        return Result::Failed;
    }
    // The descriptor is stored only on success, so fd ≥ 0 means exactly that the lock is held.
    fd = f;
    return Result::Created;
}

void NamedMutex::Release()
{
    if (fd >= 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        fd = -1;
    }
}

} // namespace kestravo::platform
