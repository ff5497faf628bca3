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

// Times the responses [begin, end) of the stream after drawing the ones before them untimed;
// the first response and its sync response are always drawn first, and the event loop then
// runs once, so that the tree is shown to its view as in the program.
void Render(benchmark::State &state, int interfaces, int begin, int end)
{
    const std::vector<gnmi::SubscribeResponse> responses = Stream(interfaces);
    // Stream positions to response positions: the sync response follows the first one.
    const auto position = [](int streamIndex) { return size_t(streamIndex) + 1; };
    for (auto _ : state) {
        state.PauseTiming();
        auto *tree = new CTreeControl;
        new ResultPathIndex(tree);
        size_t i = 0;
        for (; i < position(1); ++i)
            RenderSubscribeResponse(tree, responses[i], i == 0);
        QCoreApplication::processEvents();
        for (; i < position(begin); ++i)
            RenderSubscribeResponse(tree, responses[i], false);
        state.ResumeTiming();
        for (; i < position(end); ++i)
            RenderSubscribeResponse(tree, responses[i], false);
        state.PauseTiming();
        benchmark::DoNotOptimize(tree->GetCount());
        delete tree;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (end - begin));
}

void BM_FirstThousandOneInterface(benchmark::State &state)
{
    Render(state, 1, 1, EarlyResponses + 1);
}
void BM_LastQuarterOneInterface(benchmark::State &state)
{
    Render(state, 1, LateStart, StreamLength);
}
void BM_FirstThousandHundredInterfaces(benchmark::State &state)
{
    Render(state, 100, 1, EarlyResponses + 1);
}
void BM_LastQuarterHundredInterfaces(benchmark::State &state)
{
    Render(state, 100, LateStart, StreamLength);
}
BENCHMARK(BM_FirstThousandOneInterface)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_LastQuarterOneInterface)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstThousandHundredInterfaces)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_LastQuarterHundredInterfaces)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RatioReporter::Main(argc, argv, [](const RatioReporter &times) {
        const auto ratio = [&](const char *early, const char *late, const char *what) {
            const double earlyTime = times.Time(early) / EarlyResponses;
            const double lateTime = times.Time(late) / (StreamLength - LateStart);
            if (earlyTime > 0 && lateTime > 0) {
                std::printf("%s: %.4f ms per response over the first %d, %.4f ms over the last "
                            "quarter of %d: ratio %.2f (goal: at most 1.3)\n",
                    what, earlyTime, EarlyResponses, lateTime, StreamLength, lateTime / earlyTime);
            }
        };
        ratio("BM_FirstThousandOneInterface", "BM_LastQuarterOneInterface", "one interface");
        ratio("BM_FirstThousandHundredInterfaces", "BM_LastQuarterHundredInterfaces",
            "100 interfaces");
    });
}
