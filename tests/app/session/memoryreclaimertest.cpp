#include "memoryreclaimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records where and in which turn it was freed; the first one can be held until a gate opens,
// so that what is handed over after it waits.
struct Freed
{
    std::mutex lock;
    std::condition_variable opened;
    bool gateOpen = true;
    std::vector<int> order;
    std::vector<std::thread::id> threads;

    void Open()
    {
        {
            std::lock_guard guard(lock);
            gateOpen = true;
        }
        opened.notify_all();
    }
};

struct Tracked
{
    Tracked(Freed &record, int tag)
        : freed(record)
        , number(tag)
    {
    }
    ~Tracked()
    {
        std::unique_lock guard(freed.lock);
        freed.opened.wait_for(guard, std::chrono::seconds(10), [this] { return freed.gateOpen; });
        freed.order.push_back(number);
        freed.threads.push_back(std::this_thread::get_id());
    }
    Freed &freed;
    int number;
};

TEST(MemoryReclaimerTest, FreesInOrderOnItsOwnThreadAndTellsWhenDone)
{
    Freed freed;
    MemoryReclaimer reclaimer;
    for (int i = 0; i < 5; ++i) {
        reclaimer.Free(MemoryReclaimer::Hold(std::make_unique<Tracked>(freed, i)),
            MemoryReclaimer::TrimAfterItems);
    }
    reclaimer.WaitUntilIdle();
    std::lock_guard guard(freed.lock);
    EXPECT_EQ(freed.order, std::vector<int>({ 0, 1, 2, 3, 4 }));
    for (const std::thread::id thread : freed.threads)
        EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(MemoryReclaimerTest, ItsEndFreesWhatIsStillWaiting)
{
    Freed freed;
    freed.gateOpen = false;
    std::thread opener;
    {
        MemoryReclaimer reclaimer;
        reclaimer.Free(MemoryReclaimer::Hold(std::make_unique<Tracked>(freed, 0)), 1);
        // The first is being freed and waits at the gate while the rest queue up behind it.
        for (int i = 1; i < 4; ++i)
            reclaimer.Free(MemoryReclaimer::Hold(std::make_unique<Tracked>(freed, i)), 1);
        opener = std::thread([&freed] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            freed.Open();
        });
    }
    opener.join();
    std::lock_guard guard(freed.lock);
    EXPECT_EQ(freed.order, std::vector<int>({ 0, 1, 2, 3 }));
}

// Data freed in parts: every part is freed, on the reclaimer's thread, before the rest.
TEST(MemoryReclaimerTest, DataInPartsIsFreedPartByPart)
{
    struct Record
    {
        std::atomic<int> parts = 0;
        std::atomic<bool> partOnCaller = false;
        std::atomic<int> partsBeforeTheRest = -1;
    };
    struct Parts : MemoryReclaimer::Held
    {
        explicit Parts(Record &into)
            : record(into)
        {
        }
        ~Parts() override { record.partsBeforeTheRest = record.parts.load(); }
        bool FreeSome() override
        {
            if (std::this_thread::get_id() == caller)
                record.partOnCaller = true;
            return ++record.parts == 3;
        }
        Record &record;
        const std::thread::id caller = std::this_thread::get_id();
    };
    Record record;
    MemoryReclaimer reclaimer;
    reclaimer.Free(std::make_unique<Parts>(record), 1);
    reclaimer.WaitUntilIdle();
    EXPECT_EQ(record.parts, 3);
    EXPECT_EQ(record.partsBeforeTheRest, 3);
    EXPECT_FALSE(record.partOnCaller);
}

} // namespace
