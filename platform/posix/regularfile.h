#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace kestravo::platform {

// Files that a user or a setting names, opened so that whatever the path turns out to name
// never blocks the program: the open does not wait (a named pipe would block it until the
// other end came), and what was opened is checked on its descriptor before it is used, so
// only a regular file (a link is followed to its target) is read or written; a device such
// as /dev/zero never ends. Reasons are short texts that follow "cannot be used: ", such as
// "it is not a regular file" or the system's text for the error.
class RegularFile
{
public:
    // Reads the file whole into data (a std::string or QByteArray). Refused without reading
    // it when it is larger than maxBytes; the bound also holds for a file that grows while
    // it is read. The bytes are read straight into data, with no buffer in between that
    // would keep a copy of a secret (data moves only for a file that grows while it is
    // read); after a failure it holds what was read until then.
    template <typename Bytes>
    static bool Read(const std::string &path, std::size_t maxBytes, Bytes &data,
        std::string &error);

    // Opens the file to append to it, creating it (mode 0666 less the umask) when missing and
    // never truncating it. A named pipe without a reader fails at once. The descriptor, to be
    // closed by the caller, or -1 with the reason.
    static int OpenToAppend(const std::string &path, std::string &error);
    // Writes size bytes at data to fd, however many writes it takes; false with the reason.
    static bool WriteAll(int fd, const char *data, std::size_t size, std::string &error);
    // Closes fd; false with the reason when the close reports an error (a delayed write
    // failure on some file systems).
    static bool Close(int fd, std::string &error);

private:
    static std::string TooLargeText(std::size_t maxBytes);
    // The descriptor of a regular file of at most maxBytes, opened for reading, with its
    // size at the open; or -1 with the reason.
    static int OpenToRead(const std::string &path, std::size_t maxBytes, std::size_t &size,
        std::string &error);
    // What one read gave: the number of bytes, 0 at the end, -1 with the reason.
    static long ReadSome(int fd, char *into, std::size_t room, std::string &error);
    static void CloseQuietly(int fd);
};

template <typename Bytes>
bool RegularFile::Read(const std::string &path, std::size_t maxBytes, Bytes &data,
    std::string &error)
{
    std::size_t size = 0;
    const int fd = OpenToRead(path, maxBytes, size, error);
    if (fd < 0)
        return false;
    struct Closer
    {
        int fd;
        ~Closer() { CloseQuietly(fd); }
    } closer { fd };
    // One byte more than the file held at the open, so that its end is seen without growing:
    // the room grows only for a file that grows while it is read.
    using Size = decltype(data.size());
    data.resize(Size(size + 1));
    std::size_t done = 0;
    for (;;) {
        if (done == std::size_t(data.size())) {
            if (done > maxBytes) {
                data.resize(Size(done));
                error = TooLargeText(maxBytes);
                return false;
            }
            data.resize(Size(std::min(done * 2, maxBytes + 1)));
        }
        const long got = ReadSome(fd, data.data() + done, std::size_t(data.size()) - done, error);
        if (got < 0) {
            data.resize(Size(done));
            return false;
        }
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    data.resize(Size(done));
    return true;
}

} // namespace kestravo::platform
