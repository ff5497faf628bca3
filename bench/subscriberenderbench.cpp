// A sampled subscription stream drawn into a result tree: after the first response and its
// sync response, every response is one notification of the eight counters of one interface
// with new values (the interfaces take their turns), so every response adds a timestamp root
// and eight leaves, each a new sibling of the values its leaf showed before.
//
// The figure that matters is the cost per response late in a long stream against the cost
// early in it: over the last quarter of the stream (16,000 responses unless --responses says
// otherwise) against the first 1,000 (1.0 would be a cost that does not grow with the tree), for
// one and for 100 interfaces, in the UI thread's own CPU time beside the wall-clock time.
//
//     build-release/bench/subscriberenderbench [--responses N] [--passes N]
#include "counterupdates.h"
#include "ctreecontrol.h"
#include "ratioreporter.h"
#include "rendersubscriberesponse.h"
#include "resultpathindex.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

int StreamLength = 16000;
int Passes = 7;
constexpr int EarlyResponses = 1000;
// The responses are made a batch at a time between the timed spans (a long stream would not
// fit in memory whole); the first 1,000 are one batch.
constexpr int BatchLength = EarlyResponses;

int LateStart()
{
    return StreamLength - StreamLength / 4;
}

// The responses of the stream in order: the first one, its sync response, then one per
// notification.
class Stream
{
public:
    explicit Stream(int interfaceCount)
        : interfaces(interfaceCount)
    {
    }

    // The next responses up to the notification at streamIndex (not included).
    std::vector<gnmi::SubscribeResponse> Until(int streamIndex)
    {
        std::vector<gnmi::SubscribeResponse> responses;
        for (; next < streamIndex; ++next) {
            gnmi::SubscribeResponse response;
            gnmi::Notification *notification = response.mutable_update();
            notification->set_timestamp(1700000000000000000 + next);
            const std::string interfaceName = "Ethernet1/" + std::to_string(next % interfaces + 1);
            for (const char *name : CounterNames) {
                value = value * 7 + 13;
                AddCounterUpdate(notification, interfaceName, name, value % 1000000007);
            }
            responses.push_back(std::move(response));
            if (next == 0) {
                gnmi::SubscribeResponse sync;
                sync.set_sync_response(true);
                responses.push_back(sync);
            }
        }
        return responses;
    }

private:
    int interfaces;
    int next = 0;
    uint64_t value = 123456789;
};

// Wall-clock and this thread's CPU time.
struct Times
{
    std::chrono::nanoseconds wall { 0 };
    std::chrono::nanoseconds cpu { 0 };
};

std::chrono::nanoseconds ThreadCpu()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The time per response of the first responses and of those from lateStart to the end, in
// milliseconds, wall-clock and thread CPU.
void ReportPerResponse(benchmark::State &state, const Times &early, const Times &late, int lateStart)
{
    const auto perResponse = [&](std::chrono::nanoseconds time, int count) {
        return std::chrono::duration<double, std::milli>(time).count() / count;
    };
    const int lateCount = std::max(1, StreamLength - lateStart);
    state.counters["first_ms"] = perResponse(early.wall, EarlyResponses);
    state.counters["last_quarter_ms"] = perResponse(late.wall, lateCount);
    state.counters["first_cpu_ms"] = perResponse(early.cpu, EarlyResponses);
    state.counters["last_quarter_cpu_ms"] = perResponse(late.cpu, lateCount);
}

// Draws the whole stream into a new tree per iteration and times, in the same pass, the
// first 1,000 responses after the first one and its sync response, and the last quarter. Each
// figure is the fastest of the passes: a shared host's load, which varies from second to
// second, only ever adds to a time. The first response and its sync response are drawn first
// and the event loop then runs once, so that the tree is shown to its view as in the program.
void Render(benchmark::State &state, int interfaces)
{
    using Clock = std::chrono::steady_clock;
    Times early { std::chrono::nanoseconds::max(), std::chrono::nanoseconds::max() };
    Times late = early;
    for (auto _ : state) {
        Stream stream(interfaces);
        auto *tree = new CTreeControl;
        new ResultPathIndex(tree);
        const std::vector<gnmi::SubscribeResponse> first = stream.Until(1);
        for (size_t i = 0; i < first.size(); ++i)
            RenderSubscribeResponse(tree, first[i], i == 0);
        QCoreApplication::processEvents();
        // Draws the notifications up to until, timing those from timedFrom on into spent.
        const auto draw = [&](int from, int until, int timedFrom, Times &spent) {
            for (int batchStart = from; batchStart < until; batchStart += BatchLength) {
                const std::vector<gnmi::SubscribeResponse> batch
                    = stream.Until(std::min(until, batchStart + BatchLength));
                const bool timed = batchStart >= timedFrom;
                const Clock::time_point wall = Clock::now();
                const std::chrono::nanoseconds cpu = ThreadCpu();
                for (const gnmi::SubscribeResponse &response : batch)
                    RenderSubscribeResponse(tree, response, false);
                if (timed) {
                    spent.cpu += ThreadCpu() - cpu;
                    spent.wall += Clock::now() - wall;
                }
            }
        };
        Times pass;
        draw(1, EarlyResponses + 1, 1, pass);
        early.wall = std::min(early.wall, pass.wall);
        early.cpu = std::min(early.cpu, pass.cpu);
        pass = {};
        draw(EarlyResponses + 1, StreamLength, LateStart(), pass);
        late.wall = std::min(late.wall, pass.wall);
        late.cpu = std::min(late.cpu, pass.cpu);
        benchmark::DoNotOptimize(tree->GetCount());
        delete tree;
    }
    // The late span starts at a batch's start at or after LateStart.
    const int lateStart = 1 + ((LateStart() - 1 + BatchLength - 1) / BatchLength) * BatchLength;
    ReportPerResponse(state, early, late, lateStart);
}

void BM_StreamOneInterface(benchmark::State &state)
{
    Render(state, 1);
}
void BM_StreamHundredInterfaces(benchmark::State &state)
{
    Render(state, 100);
}

// The baseline: the same items inserted at the same rows in the same order through the handle
// API alone (InsertItemAt), without the renderer, the index or the keys, timed over the same
// responses. Where its cost per response grows as the render's does, the growth is that of
// the tree's memory, not of the renderer's work.
struct Insert
{
    qint32 parent; // the place of the parent among the inserts, -1 for a root
    qint32 row; // the row it was inserted at
    QString text;
};

struct Replay
{
    std::vector<Insert> inserts;
    // For each notification of the stream, the place of its first insert (its timestamp root).
    std::vector<size_t> notificationStarts;
};

// Counts of marks at or before a place, over a fixed number of places.
class Marks
{
public:
    explicit Marks(size_t places)
        : sums(places + 1, 0)
    {
    }
    int Before(size_t place) const
    {
        int marked = 0;
        for (size_t k = place; k > 0; k &= k - 1)
            marked += sums[k];
        return marked;
    }
    void Mark(size_t place)
    {
        for (size_t k = place + 1; k < sums.size(); k += k & (0 - k))
            ++sums[k];
    }

private:
    std::vector<int> sums;
};

// Draws the stream once and recovers the order of its inserts from the items' generations
// (handed out in the order the items were made; nothing is deleted in this stream) and each
// one's row at its insertion from the rows of its siblings made before it.
Replay Record(int interfaces)
{
    Stream stream(interfaces);
    CTreeControl tree;
    new ResultPathIndex(&tree);
    bool first = true;
    for (int from = 0; from < StreamLength; from += BatchLength) {
        for (const gnmi::SubscribeResponse &response :
            stream.Until(std::min(StreamLength, from + BatchLength))) {
            RenderSubscribeResponse(&tree, response, first);
            first = false;
        }
    }
    struct Made
    {
        quint32 generation;
        quint32 parentGeneration; // 0 for a root
        qint32 finalRow;
        TreeItem item;
    };
    std::vector<Made> made;
    made.reserve(size_t(tree.GetCount()));
    std::vector<TreeItem> pending;
    const auto generationOf = [](TreeItem item) { return quint32(item.toId() >> 32); };
    const auto visitChildren = [&](TreeItem parent) {
        const int count = tree.GetChildCount(parent);
        TreeItem child = tree.GetChildItem(parent);
        for (int row = 0; row < count; ++row, child = tree.GetNextSiblingItem(child)) {
            made.push_back({ generationOf(child), parent ? generationOf(parent) : 0, row, child });
            pending.push_back(child);
        }
    };
    visitChildren(TreeItem());
    while (!pending.empty()) {
        const TreeItem item = pending.back();
        pending.pop_back();
        if (tree.ItemHasChildren(item))
            visitChildren(item);
    }
    std::sort(made.begin(), made.end(),
        [](const Made &a, const Made &b) { return a.generation < b.generation; });
    std::unordered_map<quint32, qint32> placeOfGeneration;
    std::unordered_map<quint32, Marks> siblings; // by the parent's generation
    Replay replay;
    replay.inserts.reserve(made.size());
    for (const Made &m : made) {
        const quint32 parent = m.parentGeneration;
        auto marks = siblings.find(parent);
        if (marks == siblings.end()) {
            const TreeItem parentItem
                = parent ? made[size_t(placeOfGeneration.at(parent))].item : TreeItem();
            marks = siblings.emplace(parent, Marks(size_t(tree.GetChildCount(parentItem)))).first;
        }
        const int row = marks->second.Before(size_t(m.finalRow));
        marks->second.Mark(size_t(m.finalRow));
        const qint32 place = qint32(replay.inserts.size());
        placeOfGeneration.emplace(m.generation, place);
        if (!parent && tree.GetItemText(m.item).startsWith(QStringLiteral("\"timestamp\"")))
            replay.notificationStarts.push_back(size_t(place));
        replay.inserts.push_back(
            { parent ? placeOfGeneration.at(parent) : -1, row, tree.GetItemText(m.item) });
    }
    return replay;
}

void BareInserts(benchmark::State &state, int interfaces)
{
    using Clock = std::chrono::steady_clock;
    const Replay replay = Record(interfaces);
    const std::vector<size_t> &starts = replay.notificationStarts;
    if (starts.size() != size_t(StreamLength)) {
        state.SkipWithError("the recorded stream lost its notifications");
        return;
    }
    // The inserts of the notifications from..until.
    const auto end = [&](int notification) {
        return notification < StreamLength ? starts[size_t(notification)] : replay.inserts.size();
    };
    const int lateStart = 1 + ((LateStart() - 1 + BatchLength - 1) / BatchLength) * BatchLength;
    Times early { std::chrono::nanoseconds::max(), std::chrono::nanoseconds::max() };
    Times late = early;
    for (auto _ : state) {
        auto *tree = new CTreeControl;
        std::vector<TreeItem> handles(replay.inserts.size());
        const auto insert = [&](size_t from, size_t until) {
            for (size_t i = from; i < until; ++i) {
                const Insert &in = replay.inserts[i];
                handles[i] = tree->InsertItemAt(
                    in.text, in.parent < 0 ? TreeItem() : handles[size_t(in.parent)], in.row);
            }
        };
        const auto timed = [&](size_t from, size_t until, Times &best) {
            const Clock::time_point wall = Clock::now();
            const std::chrono::nanoseconds cpu = ThreadCpu();
            insert(from, until);
            best.cpu = std::min(best.cpu, ThreadCpu() - cpu);
            best.wall = std::min<std::chrono::nanoseconds>(best.wall, Clock::now() - wall);
        };
        insert(0, end(1));
        QCoreApplication::processEvents();
        timed(end(1), end(EarlyResponses + 1), early);
        insert(end(EarlyResponses + 1), end(lateStart));
        timed(end(lateStart), end(StreamLength), late);
        benchmark::DoNotOptimize(tree->GetCount());
        delete tree;
    }
    ReportPerResponse(state, early, late, lateStart);
}

void BM_BareInsertsOneInterface(benchmark::State &state)
{
    BareInserts(state, 1);
}
void BM_BareInsertsHundredInterfaces(benchmark::State &state)
{
    BareInserts(state, 100);
}

// The value of --name N, taken out of the arguments; fallback when it is not given.
int TakeArgument(int &argc, char **argv, const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            const int value = std::max(1, std::atoi(argv[i + 1]));
            std::memmove(argv + i, argv + i + 2, size_t(argc - i - 2) * sizeof(char *));
            argc -= 2;
            argv[argc] = nullptr;
            return value;
        }
    }
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    StreamLength
        = std::max(4 * EarlyResponses, TakeArgument(argc, argv, "--responses", StreamLength));
    Passes = TakeArgument(argc, argv, "--passes", Passes);
    benchmark::RegisterBenchmark("BM_StreamOneInterface", BM_StreamOneInterface)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(Passes);
    benchmark::RegisterBenchmark("BM_StreamHundredInterfaces", BM_StreamHundredInterfaces)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(Passes);
    benchmark::RegisterBenchmark("BM_BareInsertsOneInterface", BM_BareInsertsOneInterface)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(Passes);
    benchmark::RegisterBenchmark("BM_BareInsertsHundredInterfaces", BM_BareInsertsHundredInterfaces)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(Passes);
    return RatioReporter::Main(argc, argv, [](const RatioReporter &times) {
        const auto ratio = [&](const char *benchmark, const char *what) {
            const double earlyTime = times.Counter(benchmark, "first_ms");
            const double lateTime = times.Counter(benchmark, "last_quarter_ms");
            const double earlyCpu = times.Counter(benchmark, "first_cpu_ms");
            const double lateCpu = times.Counter(benchmark, "last_quarter_cpu_ms");
            if (earlyTime > 0 && lateTime > 0 && earlyCpu > 0 && lateCpu > 0) {
                std::printf("%s: %.4f ms per response over the first %d, %.4f ms over the last "
                            "quarter of %d: ratio %.2f; thread CPU %.4f and %.4f ms: ratio %.2f "
                            "(goal: at most 1.3)\n",
                    what, earlyTime, EarlyResponses, lateTime, StreamLength, lateTime / earlyTime,
                    earlyCpu, lateCpu, lateCpu / earlyCpu);
            }
        };
        ratio("BM_StreamOneInterface", "one interface");
        ratio("BM_StreamHundredInterfaces", "100 interfaces");
        ratio("BM_BareInsertsOneInterface", "one interface, the same inserts alone");
        ratio("BM_BareInsertsHundredInterfaces", "100 interfaces, the same inserts alone");
    });
}
