/*
 * Opens paths without blocking and uses them only when fstat on the descriptor shows a regular
 * file. OpenToRead also checks the size against a limit and returns that size to the header's Read
 * template, which loops over ReadSome and closes through CloseQuietly. OpenToAppend, WriteAll and
 * Close serve writers. Each failure sets a short reason, either the system's text for errno or a
 * fixed phrase, and every failed open closes what it opened.
 */
#include "regularfile.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestravo::platform {

namespace {

std::string SystemText(int number)
{
    // Turns an errno value into the system's message text for it.
    return std::error_code(number, std::generic_category()).message();
}

// The open descriptor is a regular file; otherwise the reason, and fd is closed.
bool CheckRegular(int fd, struct stat &status, std::string &error)
{
    // Checking the descriptor, not the path, examines the very object that was opened, so a path
    // changed after the open cannot pass.
    if (::fstat(fd, &status) != 0) {
        error = SystemText(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "it is not a regular file";
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

std::string RegularFile::TooLargeText(std::size_t maxBytes)
{
    constexpr std::size_t MiB = std::size_t(1) << 20;
    // Whole mebibyte limits are written in MiB. For example, 8388608 gives "8 MiB", while 1000
    // gives "1000 bytes".
    if (maxBytes >= MiB && maxBytes % MiB == 0)
        return "it is larger than " + std::to_string(maxBytes / MiB) + " MiB";
    return "it is larger than " + std::to_string(maxBytes) + " bytes";
}

int RegularFile::OpenToRead(
    const std::string &path, std::size_t maxBytes, std::size_t &size, std::string &error)
{
    // O_NONBLOCK keeps the open from waiting on a named pipe with no writer. The check that
    // follows then rejects the pipe as not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = SystemText(errno);
        return -1;
    }
    struct stat status
    {
    };
    if (!CheckRegular(fd, status, error))
        return -1;
    // This compares the size at the open only. A file that grows afterwards is caught by Read's
    // own bound.
    if (std::size_t(status.st_size) > maxBytes) {
        error = TooLargeText(maxBytes);
        ::close(fd);
        return -1;
    }
    size = std::size_t(status.st_size);
    return fd;
}

long RegularFile::ReadSome(int fd, char *into, std::size_t room, std::string &error)
{
    for (;;) {
        const ssize_t got = ::read(fd, into, room);
        if (got >= 0)
            return long(got);
        // EINTR means a signal interrupted the read before any data came, so the same read is
        // retried. Any other error ends it.
        if (errno != EINTR) {
            error = SystemText(errno);
            return -1;
        }
    }
}

void RegularFile::CloseQuietly(int fd)
{
    ::close(fd);
}

int RegularFile::OpenToAppend(const std::string &path, std::string &error)
{
    const int fd
        = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int number = errno;
        struct stat status
        {
        };
        // A named pipe without a reader (or a socket) refuses a writer that does not wait
        // with "No such device or address"; what it is tells more.
        if (number == ENXIO && ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            error = "it is not a regular file";
        else
            error = SystemText(number);
        return -1;
    }
    struct stat status
    {
    };
    // A terminal or other device can open for writing. The same descriptor check rejects it and
    // closes the descriptor.
    if (!CheckRegular(fd, status, error))
        return -1;
    return fd;
}

bool RegularFile::WriteAll(int fd, const char *data, std::size_t size, std::string &error)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, data + done, size - done);
        // An interrupted write retries the same remainder. A short write advances done, and the
        // loop sends the rest.
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            error = SystemText(errno);
            return false;
        }
        done += std::size_t(put);
    }
    return true;
}

bool RegularFile::Close(int fd, std::string &error)
{
    // An EINTR from close is not reported as a failure. The descriptor is not closed a second time
    // either way.
    if (::close(fd) != 0 && errno != EINTR) {
        error = SystemText(errno);
        return false;
    }
    return true;
}

} // namespace kestravo::platform
