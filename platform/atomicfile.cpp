/*
 * Replaces files through a temporary made by mkostemp beside the target. The temporary is written,
 * flushed, closed and renamed over the target, and then the folder is flushed. The rename step
 * goes through one replaceable function shared by rename() and write(). removeLeftovers deletes
 * regular files whose names match the temporary pattern. makeFolder creates each ancestor from the
 * root down with 0700, and can also tighten the final folder.
 */
#include "atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestravo::platform {

namespace {

// mkostemp replaces the six X; removeLeftovers() knows the names it makes.
constexpr char TemporarySuffix[] = ".XXXXXX";

AtomicFile::RenameFunction &renameFunction()
{
    // One function for the whole process, empty until setRenameFunction; renameStep falls back to
    // rename(2) while it is empty.
    static AtomicFile::RenameFunction function;
    return function;
}

QString errnoText(int error)
{
    return qt_error_string(error);
}

void setError(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
}

// Makes a completed rename durable; a failure here cannot be undone and changes nothing
// a reader would see, so it is not reported.
void syncFolder(const QByteArray &folder)
{
    // The folder is opened read-only so fsync can make the renamed entry durable.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        // Short writes advance the pointer and loop; EINTR retries; any other error returns false
        // with errno kept for the caller.
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

int renameStep(const char *from, const char *to)
{
    const AtomicFile::RenameFunction &function = renameFunction();
    return function ? function(from, to) : ::rename(from, to);
}

} // namespace

void AtomicFile::setRenameFunction(RenameFunction function)
{
    renameFunction() = std::move(function);
}

bool AtomicFile::rename(const QString &from, const QString &to, QString *errorText)
{
    // errno is read right after the failed step, before other calls can change it.
    if (renameStep(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        setError(errorText,
            QStringLiteral("Cannot rename %1 to %2: %3").arg(from, to, errnoText(errno)));
        return false;
    }
    return true;
}

int AtomicFile::removeLeftovers(const QString &path)
{
    const QFileInfo target(path);
    // The names mkostemp makes from TemporarySuffix: six of [A-Za-z0-9].
    const QRegularExpression own(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(target.fileName()) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    const QDir folder = target.absoluteDir();
    int removed = 0;
    // Hidden is needed so targets whose names begin with a dot are found.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString candidate = folder.filePath(name);
        const QByteArray encoded = QFile::encodeName(candidate);
        struct stat status
        {
        };
        // Only plain files: a link of that name is not one of ours.
        if (!own.match(name).hasMatch() || ::lstat(encoded.constData(), &status) != 0
            || !S_ISREG(status.st_mode))
            continue;
        // Only successful unlinks are counted.
        if (::unlink(encoded.constData()) == 0)
            ++removed;
    }
    return removed;
}

bool AtomicFile::write(const QString &path, const QByteArray &data, mode_t mode, QString *errorText)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // mkostemp rewrites the X in place, so afterwards temporary holds the real name.
    QByteArray temporary = target + TemporarySuffix;

    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(errorText,
            QStringLiteral("Cannot create a temporary file beside %1: %2")
                .arg(path, errnoText(errno)));
        return false;
    }

    // errno is saved first because unlink may change it; the temporary is removed so none is left
    // behind.
    auto fail = [&](const QString &what) {
        const int error = errno;
        ::unlink(temporary.constData());
        setError(errorText, QStringLiteral("%1 %2: %3").arg(what, path, errnoText(error)));
        return false;
    };

    // mkostemp creates the file 0600; the requested mode is set before any data goes in.
    if (::fchmod(fd, mode) != 0) {
        ::close(fd);
        return fail(QStringLiteral("Cannot set the permissions for"));
    }
    if (!writeAll(fd, data.constData(), data.size()) || ::fsync(fd) != 0) {
        ::close(fd);
        return fail(QStringLiteral("Cannot write"));
    }
    // Close can report delayed write errors, so its failure counts as a failed write.
    if (::close(fd) != 0)
        return fail(QStringLiteral("Cannot write"));

    if (renameStep(temporary.constData(), target.constData()) != 0)
        return fail(QStringLiteral("Cannot replace"));

    // The folder is flushed only after the rename succeeds.
    syncFolder(folder);
    return true;
}

bool AtomicFile::makeFolder(const QString &path, bool ownerOnly, QString *errorText)
{
    // cleanPath removes "." and ".." and doubled slashes, so each prefix up to a slash is a real
    // ancestor.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Walk down from the root so that every folder made on the way gets 0700, as the
    // base-directory rules ask for the user's configuration and data folders.
    qsizetype from = 1;
    while (true) {
        // The search starts past the root slash, e.g. /home/u/.config tries /home, then /home/u,
        // then the whole path.
        const qsizetype slash = absolute.indexOf(QLatin1Char('/'), from);
        const QString part = slash < 0 ? absolute : absolute.left(slash);
        const QByteArray encoded = QFile::encodeName(part);
        // EEXIST is accepted, so existing folders keep their modes; new ones get 0700 less the
        // umask.
        if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
            setError(errorText,
                QStringLiteral("Cannot create the folder %1: %2").arg(part, errnoText(errno)));
            return false;
        }
        if (slash < 0)
            break;
        from = slash + 1;
    }

    const QByteArray encoded = QFile::encodeName(absolute);
    struct stat status
    {
    };
    // EEXIST also covers a file of that name, so the result is checked to be a folder.
    if (::stat(encoded.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        setError(errorText, QStringLiteral("%1 is not a folder").arg(absolute));
        return false;
    }
    // 07777 takes in the setuid, setgid and sticky bits, so any of them set also forces chmod to
    // 0700.
    if (ownerOnly && (status.st_mode & 07777) != 0700 && ::chmod(encoded.constData(), 0700) != 0) {
        setError(errorText,
            QStringLiteral("Cannot make the folder %1 private: %2")
                .arg(absolute, errnoText(errno)));
        return false;
    }
    return true;
}

} // namespace kestravo::platform
