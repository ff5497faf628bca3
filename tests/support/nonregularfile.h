#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kestravo::testsupport {

// What a path that the program is given may name besides a regular file: each hangs or
// floods a reader or writer that does not check what it opened.
enum class NonRegular { NamedPipe, LinkToDevZero, Folder };

inline const NonRegular AllNonRegular[]
    = { NonRegular::NamedPipe, NonRegular::LinkToDevZero, NonRegular::Folder };

const char *NonRegularName(NonRegular kind);

// Makes path name that kind of thing; a test failure when it cannot.
void PlantNonRegular(NonRegular kind, const std::string &path);

// Runs call on a thread of its own and waits at most timeout for it; false when it did not
// return in time. A call that hangs is then let go, so that the test fails instead of the
// run stopping: every named pipe among pipes is opened at both ends (an open blocked on it
// returns; a reader sees the pipe's end) and held open until the call returns. A call that
// still does not return ends the run.
bool ReturnsWithin(std::chrono::milliseconds timeout, const std::vector<std::string> &pipes,
    const std::function<void()> &call);

} // namespace kestravo::testsupport
