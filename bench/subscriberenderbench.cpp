// A sampled subscription stream drawn into a result tree: after the first response and its
// sync response, every response is one notification of the eight counters of one interface
// with new values (the interfaces take their turns), so every response adds a timestamp root
// and eight leaves, each a new sibling of the values its leaf showed before.
//
// The figure that matters is the cost per response late in a long stream against the cost
// early in it: over the last quarter of a 16,000-response stream against the first 1,000
// (1.0 would be a cost that does not grow with the tree), for one and for 100 interfaces.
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
#include <string>
#include <vector>

namespace {

constexpr int StreamLength = 16000;
constexpr int EarlyResponses = 1000;
constexpr int LateStart = StreamLength - StreamLength / 4;

std::vector<gnmi::SubscribeResponse> Stream(int interfaces)
{
    std::vector<gnmi::SubscribeResponse> responses;
    uint64_t value = 123456789;
    for (int i = 0; i < StreamLength; ++i) {
        gnmi::SubscribeResponse response;
        gnmi::Notification *notification = response.mutable_update();
        notification->set_timestamp(1700000000000000000 + i);
        const std::string interfaceName = "Ethernet1/" + std::to_string(i % interfaces + 1);
        for (const char *name : CounterNames) {
            value = value * 7 + 13;
            AddCounterUpdate(notification, interfaceName, name, value % 1000000007);
        }
        responses.push_back(std::move(response));
        if (i == 0) {
            gnmi::SubscribeResponse sync;
            sync.set_sync_response(true);
            responses.push_back(sync);
        }
    }
    return responses;
}

// Draws the whole stream into a new tree per iteration and times, in the same pass, the
// first 1,000 responses after the first one and its sync response, and the last quarter. Each
// figure is the fastest of the passes: a shared host's load, which varies from second to
// second, only ever adds to a time. The first response and its sync response are drawn first
// and the event loop then runs once, so that the tree is shown to its view as in the program.
void Render(benchmark::State &state, int interfaces)
{
    using Clock = std::chrono::steady_clock;
    const std::vector<gnmi::SubscribeResponse> responses = Stream(interfaces);
    // Stream positions to response positions: the sync response follows the first one.
    const auto position = [](int streamIndex) { return size_t(streamIndex) + 1; };
    Clock::duration early = Clock::duration::max();
    Clock::duration late = Clock::duration::max();
    const auto draw = [&](CTreeControl *tree, size_t &i, int until) {
        for (; i < position(until); ++i)
            RenderSubscribeResponse(tree, responses[i], false);
    };
    for (auto _ : state) {
        auto *tree = new CTreeControl;
        new ResultPathIndex(tree);
        size_t i = 0;
        for (; i < position(1); ++i)
            RenderSubscribeResponse(tree, responses[i], i == 0);
        QCoreApplication::processEvents();
        Clock::time_point begin = Clock::now();
        draw(tree, i, EarlyResponses + 1);
        early = std::min(early, Clock::now() - begin);
        draw(tree, i, LateStart);
        begin = Clock::now();
        draw(tree, i, StreamLength);
        late = std::min(late, Clock::now() - begin);
        benchmark::DoNotOptimize(tree->GetCount());
        delete tree;
    }
    const auto perResponse = [&](Clock::duration time, int count) {
        return std::chrono::duration<double, std::milli>(time).count() / count;
    };
    state.counters["first_ms"] = perResponse(early, EarlyResponses);
    state.counters["last_quarter_ms"] = perResponse(late, StreamLength - LateStart);
}

void BM_StreamOneInterface(benchmark::State &state)
{
    Render(state, 1);
}
void BM_StreamHundredInterfaces(benchmark::State &state)
{
    Render(state, 100);
}
BENCHMARK(BM_StreamOneInterface)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_StreamHundredInterfaces)->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RatioReporter::Main(argc, argv, [](const RatioReporter &times) {
        const auto ratio = [&](const char *benchmark, const char *what) {
            const double earlyTime = times.Counter(benchmark, "first_ms");
            const double lateTime = times.Counter(benchmark, "last_quarter_ms");
            if (earlyTime > 0 && lateTime > 0) {
                std::printf("%s: %.4f ms per response over the first %d, %.4f ms over the last "
                            "quarter of %d: ratio %.2f (goal: at most 1.3)\n",
                    what, earlyTime, EarlyResponses, lateTime, StreamLength, lateTime / earlyTime);
            }
        };
        ratio("BM_StreamOneInterface", "one interface");
        ratio("BM_StreamHundredInterfaces", "100 interfaces");
    });
}
