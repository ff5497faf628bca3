// The whole path of a subscription stream with a real event loop: the in-process fake target
// streams, gNMIClient::Subscribe reads on the session's stream thread, the hand-off queues each
// response and the UI thread draws it into the session's tree. Two streams are run, each in a
// session of its own:
// - paced: 10,000 updates/s (one notification of eight counters every 800 us) for 30 s, the
//   rate of a busy device;
// - unpaced: 20,000 notifications of eight counters with new values, as fast as the target
//   can send them, so that the UI thread falls behind and the stream has to wait for it.
// For each: the UI thread's event-loop latency (a 5 ms timer that records its lateness), the
// most the queue held, the peak memory, what was sent against what was drawn, the stream's
// own pace, and the heap the session holds before and after its tab is closed. The heap held
// per drawn update (tree items, texts, index entries) is the unpaced stream's figure.
//
//     build/bench/streampathbench [--seconds N] [--responses N]
#include "ckestravoresults.h"
#include "ctreecontrol.h"
#include "faketarget.h"
#include "gnmiclient.h"
#include "responsequeue.h"
#include "resultsession.h"
#include "siterecord.h"
#include "subscribehandoff.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <malloc.h>

using kestravo::gNMIClient;
using kestravo::testsupport::FakeTarget;
using kestravo::testsupport::SubscribeScript;

namespace {

constexpr int UpdatesPerResponse = 8;
constexpr int TimerMs = 5;

// A results pane that never opens the Site Manager when its last tab closes.
class BenchResults : public CKestravoResults
{
protected:
    void OpenSiteManager() override { }
    bool isSitesSession() const override { return false; }
};

// One notification of eight interface counters; seed varies the values.
gnmi::SubscribeResponse Counters(int64_t timestamp, uint64_t seed)
{
    static const char *const counters[] = { "in-octets", "out-octets", "in-unicast-pkts",
        "out-unicast-pkts", "in-errors", "out-errors", "in-discards", "out-discards" };
    gnmi::SubscribeResponse response;
    gnmi::Notification *notification = response.mutable_update();
    notification->set_timestamp(timestamp);
    uint64_t value = seed * 2654435761u + 123456789;
    for (const char *name : counters) {
        gnmi::Update *update = notification->add_update();
        gnmi::Path *path = update->mutable_path();
        path->add_elem()->set_name("interfaces");
        gnmi::PathElem *interface = path->add_elem();
        interface->set_name("interface");
        (*interface->mutable_key())["name"] = "Ethernet1/1";
        path->add_elem()->set_name("state");
        path->add_elem()->set_name("counters");
        path->add_elem()->set_name(name);
        value = value * 7 + 13;
        update->mutable_val()->set_uint_val(value % 1000000007);
    }
    return response;
}

size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

// VmRSS or VmHWM of this process, in bytes.
size_t StatusBytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0)
            return size_t(std::strtoull(line.c_str() + length + 1, nullptr, 10)) * 1024;
    }
    return 0;
}

void ResetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

double MiB(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

struct Stream
{
    const char *name;
    SubscribeScript script;
    size_t responses; // that the target sends, sync response included
    size_t updates;
};

void Run(FakeTarget &target, const Stream &stream)
{
    target.SetSubscribe(stream.script);
    BenchResults pane;
    pane.resize(900, 700);
    pane.show();
    auto *site = new SiteRecord;
    site->Name = stream.name;
    site->Client = new gNMIClient("127.0.0.1", target.Port(), 20, "", "", "", "", "");
    if (!site->Client->Connect()) {
        std::printf("%s: cannot connect to the fake target\n", stream.name);
        return;
    }
    const quint64 id = pane.AddSessionTab(site);
    ResultSession *session = pane.SessionById(id);
    CTreeControl *tree = session->ResultTree();
    QElapsedTimer wait;
    wait.start();
    while (tree->GetCount() == 0 && wait.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();

    ResponseQueue *queue = ResponseQueue::Of(&pane);
    auto feed = queue->OpenFeed();
    std::atomic<size_t> handed = 0;
    std::atomic<size_t> mostPending = 0;
    const kestravo::SubscribeResponseCallback handOff = ResponseHandOff(feed, &pane, id);
    const auto counting
        = [&, handOff](gNMIClient *client, gnmi::SubscribeResponse response, bool first) {
              handOff(client, std::move(response), first);
              ++handed;
              const size_t pending = queue->Pending();
              if (pending > mostPending)
                  mostPending = pending;
          };

    const size_t heapBefore = HeapInUse();
    ResetPeakRss();
    std::vector<double> lateness;
    lateness.reserve(size_t(1) << 20);
    QElapsedTimer clock;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    qint64 previous = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        lateness.push_back(std::max(0.0, double(now - previous) / 1e6 - TimerMs));
        previous = now;
    });
    size_t peakRss = 0;
    QTimer watch;
    QEventLoop loop;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        peakRss = std::max(peakRss, StatusBytes("VmRSS:"));
        if (!session->isStreamThreadRunning() && queue->Pending() == 0)
            loop.quit();
    });

    clock.start();
    previous = clock.nsecsElapsed();
    probe.start(TimerMs);
    watch.start(50);
    session->StartStreamThread(
        [client = session->Client(), counting] {
            client->Subscribe("STREAM", "interfaces", "SAMPLE", 1, counting, nullptr, "");
        },
        feed);
    loop.exec();
    probe.stop();
    watch.stop();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    QApplication::processEvents();
    peakRss = std::max({ peakRss, StatusBytes("VmHWM:"), StatusBytes("VmRSS:") });

    // Every timestamp root is one notification drawn.
    size_t drawn = 0;
    for (TreeItem root = tree->GetRootItem(); root; root = tree->GetNextSiblingItem(root)) {
        if (tree->GetItemText(root).startsWith(QStringLiteral("\"timestamp\"")))
            ++drawn;
    }
    const auto calls = target.Calls("Subscribe");
    const size_t sent = calls.empty() ? 0 : calls.back().responses;
    const size_t items = size_t(tree->GetCount());
    const size_t heapHeld = HeapInUse() - heapBefore;

    pane.TabControl()->HotCloseBoxIndex = 0;
    pane.OnTabCloseClick();
    QApplication::processEvents();
    const size_t heapAfterClose = HeapInUse();
    const size_t rssAfterClose = StatusBytes("VmRSS:");

    std::printf("\n%s stream: %zu responses of %d updates sent in %.1f s (%.0f updates/s)\n",
        stream.name, sent, UpdatesPerResponse, seconds,
        double(sent) * UpdatesPerResponse / seconds);
    std::printf("  handed over %zu, notifications drawn %zu (of %zu with updates): %s\n",
        handed.load(), drawn, stream.responses - 1,
        handed == sent && drawn == stream.responses - 1 ? "nothing dropped" : "LOST");
    std::printf("  UI event-loop latency over %zu ticks: p50 %.2f ms, p99 %.2f ms, max %.2f ms "
                "(goal: p99 < 50 ms)\n",
        lateness.size(), Percentile(lateness, 0.5), Percentile(lateness, 0.99),
        Percentile(lateness, 1.0));
    std::printf("  queue: at most %zu responses (bound %zu)\n", mostPending.load(),
        ResponseQueue::DefaultItemCapacity);
    std::printf("  tree: %zu items; heap held by the session after the stream: %.1f MiB "
                "(%.0f bytes per update drawn, %.0f per tree item)\n",
        items, MiB(double(heapHeld)),
        double(heapHeld) / double(std::max<size_t>(stream.updates, 1)),
        double(heapHeld) / double(std::max<size_t>(items, 1)));
    std::printf("  peak RSS %.1f MiB; after the tab closed: heap %+.1f MiB against before the "
                "stream, RSS %.1f MiB\n",
        MiB(double(peakRss)), MiB(double(heapAfterClose) - double(heapBefore)),
        MiB(double(rssAfterClose)));
}

size_t Argument(int argc, char **argv, const char *name, size_t fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return size_t(std::strtoull(argv[i + 1], nullptr, 10));
    }
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const size_t seconds = Argument(argc, argv, "--seconds", 30);
    const size_t unpaced = Argument(argc, argv, "--responses", 20000);

    FakeTarget target;
    gnmi::CapabilityResponse capabilities;
    capabilities.set_gnmi_version("0.10.0");
    capabilities.add_supported_encodings(gnmi::JSON_IETF);
    target.SetCapabilities(capabilities);

    // 10,000 updates/s: a notification of eight every 800 us. A device sampling unchanged
    // counters sends the same values, so the leaves are drawn once and every notification
    // adds its timestamp root.
    Stream paced { "paced", {}, 0, 0 };
    paced.script.responses = { Counters(1700000000000000000, 0) };
    paced.script.streamResponse = Counters(1700000000000000001, 0);
    paced.script.interval = std::chrono::microseconds(800);
    paced.script.streamCount = seconds * 10000 / UpdatesPerResponse;
    paced.responses = 1 + 1 + paced.script.streamCount;
    paced.updates = UpdatesPerResponse;

    // New values in every notification: each is eight new leaves, sent without a pause.
    Stream fast { "unpaced", {}, 0, 0 };
    for (size_t i = 0; i < unpaced; ++i)
        fast.script.responses.push_back(Counters(1700000000000000000 + int64_t(i), i));
    fast.script.streamResponse = Counters(1700000000000000000 + int64_t(unpaced), unpaced);
    fast.script.streamCount = 1;
    fast.script.interval = std::chrono::microseconds(0);
    fast.responses = unpaced + 1 + 1;
    fast.updates = (unpaced + 1) * UpdatesPerResponse;

    Run(target, paced);
    Run(target, fast);
    return 0;
}
