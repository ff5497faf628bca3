#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// Frees what a closed tab held (its tree's store and index: millions of blocks after a large
// answer) on a thread of its own, and then hands the freed heap back to the system, so that
// the UI thread waits for neither. Only plain data may be handed over: nothing that a thread
// other than the freeing one may still read, no object of the UI thread (QObject), no data
// shared by reference counts with what stays behind.
//
// Data of millions of small blocks is freed in parts with a pause between them: the heap
// gathers freed small blocks up until an allocation merges them, and that allocation may be
// the UI thread's, which would then merge a whole tree's worth at once.
//
// The destructor frees whatever is still waiting (at once, without the pauses) before it
// returns, so the program's exit leaves nothing behind.
class MemoryReclaimer
{
public:
    // Data handed over; destroying it frees what is left of it.
    class Held
    {
    public:
        virtual ~Held() = default;
        // Frees a part of the data; true once only the rest that the destructor frees is left.
        virtual bool FreeSome() { return true; }
    };

    template <typename T> static std::unique_ptr<Held> Hold(std::unique_ptr<T> data)
    {
        struct Whole : Held
        {
            explicit Whole(std::unique_ptr<T> owned)
                : data(std::move(owned))
            {
            }
            std::unique_ptr<T> data;
        };
        return std::make_unique<Whole>(std::move(data));
    }

    // The heap is handed back once the freed data held this many items or more; below that
    // there is little to return for the walk of the whole heap that it takes.
    static constexpr size_t TrimAfterItems = 50'000;
    static constexpr std::chrono::milliseconds PauseBetweenParts { 1 };

    MemoryReclaimer();
    ~MemoryReclaimer();
    MemoryReclaimer(const MemoryReclaimer &) = delete;
    MemoryReclaimer &operator=(const MemoryReclaimer &) = delete;

    // Frees data on the reclaimer's thread; items is how many tree items it held. When the
    // thread cannot be started, data is freed here.
    void Free(std::unique_ptr<Held> data, size_t items);
    // Waits until everything handed over so far has been freed (and the heap handed back).
    void WaitUntilIdle();

private:
    struct Work
    {
        std::unique_ptr<Held> data;
        size_t items = 0;
    };

    void Run();

    std::mutex lock;
    std::condition_variable changed; // work queued, stopping set or the thread idle
    std::deque<Work> waiting;
    bool busy = false;
    bool stopping = false;
    std::atomic<bool> hurry = false; // stopping: no more pauses
    std::thread worker;
};
