#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Polls cond without running the event loop, so that nothing queued for the UI thread is
// drained meanwhile; false when timeoutMs passed first.
inline bool WaitWithoutDraining(const std::function<bool()> &cond, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
