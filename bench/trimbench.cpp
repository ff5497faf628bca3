// What handing freed heap back to the system costs after a result tree is freed, and what it
// returns: malloc_trim(0) timed beside the free of the tree itself.
#include "ratioreporter.h"
#include "treemodel.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int LeavesPerEntry = 99;

double residentMegabytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A tree of entries of one list, each with its leaves, items appended in pre-order: about
// items items, each with its own text as the renderers give them.
std::unique_ptr<TreeModel> buildTree(int items)
{
    auto model = std::make_unique<TreeModel>();
    const TreeItem list = model->insertItem({}, TreeItem::Last(), u"interfaces", -1, -1);
    for (int entry = 0; entry * (LeavesPerEntry + 1) < items; ++entry) {
        const QString name = QStringLiteral("interface[name=Ethernet%1]").arg(entry);
        const TreeItem parent = model->insertItem(list, TreeItem::Last(), name, -1, -1);
        model->setKey(parent, name);
        for (int leaf = 0; leaf < LeavesPerEntry; ++leaf) {
            const QString text
                = QStringLiteral("counter-%1: %2").arg(leaf).arg(entry * 7919 + leaf);
            model->insertItem(parent, TreeItem::Last(), text, -1, -1);
        }
    }
    return model;
}

using Seconds = std::chrono::duration<double>;

constexpr int SmallItems = 10'000;
constexpr int LargeItems = 1'000'000;

// Frees a tree of items and times either the free itself or the trim after it.
void freeAndTrim(benchmark::State &state, int items, bool timeTrim)
{
    double tree = 0;
    double kept = 0;
    double returned = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = residentMegabytes();
        auto model = buildTree(items);
        const double built = residentMegabytes();
        auto start = std::chrono::steady_clock::now();
        model.reset();
        Seconds took = std::chrono::steady_clock::now() - start;
        const double afterFree = residentMegabytes();
        if (timeTrim) {
            start = std::chrono::steady_clock::now();
            malloc_trim(0);
            took = std::chrono::steady_clock::now() - start;
            returned += afterFree - residentMegabytes();
        }
        tree += built - before;
        kept += afterFree - before;
        state.SetIterationTime(took.count());
    }
    const double runs = double(state.iterations());
    state.counters["tree_MB"] = tree / runs;
    state.counters["kept_after_free_MB"] = kept / runs;
    if (timeTrim)
        state.counters["returned_MB"] = returned / runs;
}

void BM_FreeSmallTree(benchmark::State &state)
{
    freeAndTrim(state, SmallItems, false);
}
BENCHMARK(BM_FreeSmallTree)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TrimAfterSmallTree(benchmark::State &state)
{
    freeAndTrim(state, SmallItems, true);
}
BENCHMARK(BM_TrimAfterSmallTree)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FreeLargeTree(benchmark::State &state)
{
    freeAndTrim(state, LargeItems, false);
}
BENCHMARK(BM_FreeLargeTree)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TrimAfterLargeTree(benchmark::State &state)
{
    freeAndTrim(state, LargeItems, true);
}
BENCHMARK(BM_TrimAfterLargeTree)->UseManualTime()->Unit(benchmark::kMillisecond);

// The UI thread keeps allocating while the trim runs on another thread: glibc's trim holds
// each arena's lock while it walks that arena, so an allocation that the thread's cache
// cannot serve waits for it. Each pass frees a large tree, then allocates and frees blocks
// of a few sizes (as painting and event handling do) for as long as a trim beside it takes,
// or for the same time without one; longest_alloc_ms is the longest single allocation.
void allocateBeside(benchmark::State &state, bool trimBeside)
{
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        buildTree(LargeItems).reset();
        state.ResumeTiming();
        std::atomic<bool> done = false;
        std::thread trimmer;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        if (trimBeside) {
            trimmer = std::thread([&done] {
                malloc_trim(0);
                done = true;
            });
        }
        std::vector<void *> live(4096, nullptr);
        size_t next = 0;
        while (trimBeside ? !done.load() : std::chrono::steady_clock::now() < until) {
            const auto start = std::chrono::steady_clock::now();
            std::free(live[next]);
            live[next] = std::malloc(64 + (next * 977) % 4032);
            benchmark::DoNotOptimize(live[next]);
            const Seconds took = std::chrono::steady_clock::now() - start;
            longest = std::max(longest, took.count() * 1000);
            next = (next + 1) % live.size();
        }
        if (trimmer.joinable())
            trimmer.join();
        for (void *block : live)
            std::free(block);
    }
    state.counters["longest_alloc_ms"] = longest;
}

void BM_AllocateAlone(benchmark::State &state)
{
    allocateBeside(state, false);
}
BENCHMARK(BM_AllocateAlone)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_AllocateBesideTrim(benchmark::State &state)
{
    allocateBeside(state, true);
}
BENCHMARK(BM_AllocateBesideTrim)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RatioReporter::Main(argc, argv, [](const RatioReporter &times) {
        for (const char *size : { "Small", "Large" }) {
            const std::string name(size);
            const double free = times.Time("BM_Free" + name + "Tree");
            const double trim = times.Time("BM_TrimAfter" + name + "Tree");
            const double returned = times.Counter("BM_TrimAfter" + name + "Tree", "returned_MB");
            const double tree = times.Counter("BM_TrimAfter" + name + "Tree", "tree_MB");
            if (free > 0 && trim > 0)
                std::printf("%s tree (%.0f MB): trim %.2f ms, %.2f x the free; returns %.1f MB\n",
                    size, tree, trim, trim / free, returned);
        }
        const double alone = times.Counter("BM_AllocateAlone", "longest_alloc_ms");
        const double beside = times.Counter("BM_AllocateBesideTrim", "longest_alloc_ms");
        if (alone > 0 && beside > 0)
            std::printf("longest allocation beside a trim on another thread: %.2f ms, %.1f x "
                        "the longest without one\n",
                beside, beside / alone);
    });
}
