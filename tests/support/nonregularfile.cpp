/*
 * Helps tests check that code given a path copes with things other than regular files without
 * hanging. PlantNonRegular makes a named pipe, a symbolic link to /dev/zero or a directory at a
 * path, and reports a failure through gtest without stopping the test. ReturnsWithin runs a call
 * on its own thread and, when it overruns, opens the named pipes it was given at both ends so that
 * blocked opens and reads return, then waits for the call before reporting false.
 */
#include "nonregularfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestravo::testsupport {

const char *NonRegularName(NonRegular kind)
{
    switch (kind) {
    case NonRegular::NamedPipe:
        return "NamedPipe";
    case NonRegular::LinkToDevZero:
        return "LinkToDevZero";
    case NonRegular::Folder:
        return "Folder";
    }
    // Reached only for a value outside the enum's named ones.
    return "?";
}

void PlantNonRegular(NonRegular kind, const std::string &path)
{
    int result = -1;
    switch (kind) {
    case NonRegular::NamedPipe:
        result = ::mkfifo(path.c_str(), 0600);
        break;
    case NonRegular::LinkToDevZero:
        result = ::symlink("/dev/zero", path.c_str());
        break;
    case NonRegular::Folder:
        result = ::mkdir(path.c_str(), 0700);
        break;
    }
    // ADD_FAILURE lets the test go on; errno is read right after the failing call, before anything
    // else can change it.
    if (result != 0)
        ADD_FAILURE() << "cannot make " << NonRegularName(kind) << " at " << path << ": errno "
                      << errno;
}

bool ReturnsWithin(std::chrono::milliseconds timeout, const std::vector<std::string> &pipes,
    const std::function<void()> &call)
{
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    // The lambda holds call and returned by reference; every path that returns joins runner first,
    // so both outlive it.
    std::thread runner([&] {
        call();
        returned.set_value();
    });
    if (done.wait_for(timeout) == std::future_status::ready) {
        runner.join();
        return true;
    }
    std::vector<int> held;
    for (const std::string &pipe : pipes) {
        struct stat status
        {
        };
        // Paths that are missing or are not named pipes are skipped.
        if (::stat(pipe.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode))
            continue;
        // The reader first (a writer's open fails while there is none), held until the call
        // returns, so that a blocked writer goes on; the writer lets a blocked reader's open
        // go and is closed again, so that the reader then sees the pipe's end.
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader < 0)
            continue;
        held.push_back(reader);
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // The pause gives an open blocked on the other end time to complete while this writer
        // exists.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (writer >= 0)
            ::close(writer);
    }
    // Aborting here avoids destroying a still-joinable thread, which would terminate anyway, and
    // returning while runner still refers to locals of this frame.
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "a call that hangs could not be let go; ending the run\n");
        std::abort();
    }
    runner.join();
    // Readers are closed only after the call has returned, so a writer it unblocked never loses
    // its reader midway.
    for (const int fd : held)
        ::close(fd);
    return false;
}

} // namespace kestravo::testsupport
