#pragma once

#include <QString>

namespace kestravo::platform {

// A named mutex shared by all processes of the user: an advisory lock (flock) on a
// file in the runtime folder. Creating it tells in the same call whether a process
// already holds one of that name; the lock is held until the object is destroyed or
// the process ends, and the kernel drops it when the process dies.
class NamedMutex
{
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    enum class Result { Created, AlreadyExists, Failed };

    // Takes the mutex `name`. Created: this object now holds it. AlreadyExists:
    // another holder exists (this object holds nothing). Failed: the lock file could
    // not be opened; `errorText` says why.
    Result Create(const QString &name);
    bool isHeld() const { return fd >= 0; }
    QString errorText() const { return error; }
    void Release();

    // The lock file used for `name` (tests look at it).
    static QString LockPath(const QString &name);

private:
    int fd = -1;
    QString error;
};

} // namespace kestravo::platform
