// A sampled subscription stream drawn into a result tree: after the first response and its
// sync response, every response is one notification of eight interface counters with new
// values, so every response adds a timestamp root and eight leaves. The same stream is drawn
// with 500 and with 2,000 responses; the figure that matters is the cost per response of
// the long stream against the short one (1.0 would be a cost that does not grow with the
// tree).
#include "ctreecontrol.h"
#include "ratioreporter.h"
#include "rendersubscriberesponse.h"
#include "resultpathindex.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <vector>

namespace {

constexpr int ShortStream = 500;
constexpr int LongStream = 2000;

std::vector<gnmi::SubscribeResponse> Stream(int count)
{
    static const char *const counters[] = { "in-octets", "out-octets", "in-unicast-pkts",
        "out-unicast-pkts", "in-errors", "out-errors", "in-discards", "out-discards" };
    std::vector<gnmi::SubscribeResponse> responses;
    uint64_t value = 123456789;
    for (int i = 0; i < count; ++i) {
        gnmi::SubscribeResponse response;
        gnmi::Notification *notification = response.mutable_update();
        notification->set_timestamp(1700000000000000000 + i);
        for (const char *name : counters) {
            gnmi::Path *path = notification->add_update()->mutable_path();
            path->add_elem()->set_name("interfaces");
            gnmi::PathElem *interface = path->add_elem();
            interface->set_name("interface");
            (*interface->mutable_key())["name"] = "Ethernet1/1";
            path->add_elem()->set_name("state");
            path->add_elem()->set_name("counters");
            path->add_elem()->set_name(name);
            value = value * 7 + 13;
            notification->mutable_update(notification->update_size() - 1)
                ->mutable_val()
                ->set_uint_val(value % 1000000007);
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

void Render(benchmark::State &state, int count)
{
    const std::vector<gnmi::SubscribeResponse> responses = Stream(count);
    for (auto _ : state) {
        CTreeControl tree;
        new ResultPathIndex(&tree);
        bool first = true;
        for (const gnmi::SubscribeResponse &response : responses) {
            RenderSubscribeResponse(&tree, response, first);
            first = false;
        }
        benchmark::DoNotOptimize(tree.GetCount());
    }
    state.counters["responses"] = double(responses.size());
}

void BM_RenderShortStream(benchmark::State &state)
{
    Render(state, ShortStream);
}
BENCHMARK(BM_RenderShortStream)->Unit(benchmark::kMillisecond);

void BM_RenderLongStream(benchmark::State &state)
{
    Render(state, LongStream);
}
BENCHMARK(BM_RenderLongStream)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RatioReporter::Main(argc, argv, [](const RatioReporter &times) {
        const double shortTime = times.Time("BM_RenderShortStream");
        const double longTime = times.Time("BM_RenderLongStream");
        if (shortTime > 0 && longTime > 0) {
            std::printf("cost per response, %d against %d responses: %.2f\n", LongStream,
                ShortStream, (longTime / LongStream) / (shortTime / ShortStream));
        }
    });
}
