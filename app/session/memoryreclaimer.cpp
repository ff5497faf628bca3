/*
 * Frees handed-over data on one worker thread, which starts lazily, and under glibc trims the heap
 * after large batches. Free queues work and wakes the worker. Run calls FreeSome on each queued
 * item, with a pause between parts, until it reports done, then destroys the item; once the queue
 * is empty it marks itself idle. lock guards the queue, busy and stopping, and changed wakes both
 * the worker and WaitUntilIdle. The destructor sets stopping and hurry so that the remaining work
 * is freed without pauses and the thread returns.
 */
#include "memoryreclaimer.h"

#include <system_error>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

MemoryReclaimer::MemoryReclaimer() = default;

MemoryReclaimer::~MemoryReclaimer()
{
    {
        std::lock_guard guard(lock);
        stopping = true;
        hurry = true;
    }
    changed.notify_all();
    if (worker.joinable())
        worker.join();
}

void MemoryReclaimer::Free(std::unique_ptr<Held> data, size_t items)
{
    {
        std::lock_guard guard(lock);
        // The thread starts with the first handover and is never started once stopping is set.
        if (!worker.joinable() && !stopping) {
            try {
                worker = std::thread([this] { Run(); });
            } catch (const std::system_error &) {
                // Freed below, on this thread.
            }
        }
        if (worker.joinable()) {
            waiting.push_back({ std::move(data), items });
            changed.notify_all();
            return;
        }
    }
    // The thread could not be started, or stopping is set, so the data is freed on the caller's
    // thread.
    data.reset();
}

void MemoryReclaimer::WaitUntilIdle()
{
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return waiting.empty() && !busy; });
}

void MemoryReclaimer::Run()
{
    std::unique_lock guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return stopping || !waiting.empty(); });
        // The wait ends with nothing queued only when stopping is set, and the thread then ends.
        if (waiting.empty())
            return;
        busy = true;
        // Everything waiting is freed before one trim serves it all.
        size_t items = 0;
        while (!waiting.empty()) {
            Work work = std::move(waiting.front());
            waiting.pop_front();
            items += work.items;
            // Freeing runs without the lock so that Free can queue more work meanwhile.
            guard.unlock();
            while (!work.data->FreeSome()) {
                if (!hurry)
                    std::this_thread::sleep_for(PauseBetweenParts);
            }
            work.data.reset();
            guard.lock();
        }
#ifdef __GLIBC__
        // At the program's exit the heap goes with the process.
        if (items >= TrimAfterItems && !stopping) {
            guard.unlock();
            malloc_trim(0);
            guard.lock();
        }
#endif
        busy = false;
        // Wakes WaitUntilIdle, which waits for an empty queue and busy being false.
        changed.notify_all();
    }
}
