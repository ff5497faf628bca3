#pragma once

#include <functional>

// What a blocking request shows while its call runs on a worker (the Wait dialog in the
// program), kept apart so that the request need not know the dialog.
class RequestWait
{
public:
    // What the worker calls, from its own thread, once the call has returned. A close that
    // comes before the wait shows ends it as soon as it shows.
    virtual std::function<void()> WorkerCloser() const = 0;
    // Runs on the UI thread until the worker's close (true) or a cancel by the user (false).
    virtual bool WaitForClose() = 0;

protected:
    ~RequestWait() = default;
};
