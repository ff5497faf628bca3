// The whole path of a subscription stream with a real event loop: the in-process fake target
// streams, gNMIClient::Subscribe reads on the session's stream thread, the hand-off queues each
// response and the UI thread draws it into the session's tree. Two streams are run, each in a
// session of its own:
// - paced: 10,000 updates/s (one notification of eight counters every 800 us) for 30 s, the
//   rate of a busy device;
// - unpaced: 100,000 notifications of eight counters with new values, each made as it goes
//   out, as fast as the target can send them, so that the UI thread falls behind and the
//   stream has to wait for it; long enough for well over 1,000 ticks of the latency timer.
// For each: the UI thread's event-loop latency (a 5 ms timer that records its lateness), the
// most the queue held, the peak memory, what was sent against what was drawn, the stream's
// own pace, and the heap the session holds before and after its tab is closed. The unpaced
// stream is run twice, in two sessions one after the other, and once more through a queue
// without bounds as the baseline of the memory figures. Before the streams, the bytes held
// per streamed update are measured on 10,000 notifications and divided up: index, tree items
// and texts, view, and what one queued response holds.
//
//     build/bench/streampathbench [--seconds N] [--responses N]
#include "ckestravoresults.h"
#include "counterupdates.h"
#include "ctreecontrol.h"
#include "faketarget.h"
#include "gnmiclient.h"
#include "rendersubscriberesponse.h"
#include "responsequeue.h"
#include "resultpathindex.h"
#include "resultsession.h"
#include "siterecord.h"
#include "subscribehandoff.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <malloc.h>

// Every allocation of the process is counted where it is made and freed: glibc's allocator
// does the work, these count the bytes each block takes (its usable size and its header, as
// mallinfo2 counts them). The sanitizers bring allocators of their own; there the heap is
// walked as before.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KESTRAVO_COUNTED_HEAP 1
extern "C" {
void *__libc_malloc(size_t size);
void __libc_free(void *block);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void *__libc_valloc(size_t size);
void *__libc_pvalloc(size_t size);
}

namespace {

std::atomic<qint64> HeldHeapBytes = 0;

qint64 BlockBytes(void *block)
{
    return block ? qint64(malloc_usable_size(block) + sizeof(size_t)) : 0;
}

void *Counted(void *block)
{
    HeldHeapBytes.fetch_add(BlockBytes(block), std::memory_order_relaxed);
    return block;
}

} // namespace

extern "C" {
void *malloc(size_t size) noexcept
{
    return Counted(__libc_malloc(size));
}
void free(void *block) noexcept
{
    if (!block)
        return;
    HeldHeapBytes.fetch_sub(BlockBytes(block), std::memory_order_relaxed);
    __libc_free(block);
}
void *calloc(size_t count, size_t size) noexcept
{
    return Counted(__libc_calloc(count, size));
}
void *realloc(void *block, size_t size) noexcept
{
    const qint64 before = BlockBytes(block);
    void *moved = __libc_realloc(block, size);
    // A failed realloc keeps the block; realloc to 0 frees it and gives null.
    if (moved || size == 0)
        HeldHeapBytes.fetch_add(BlockBytes(moved) - before, std::memory_order_relaxed);
    return moved;
}
void *memalign(size_t alignment, size_t size) noexcept
{
    return Counted(__libc_memalign(alignment, size));
}
void *aligned_alloc(size_t alignment, size_t size) noexcept
{
    return Counted(__libc_memalign(alignment, size));
}
int posix_memalign(void **block, size_t alignment, size_t size) noexcept
{
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *made = Counted(__libc_memalign(alignment, size));
    if (!made)
        return ENOMEM;
    *block = made;
    return 0;
}
void *valloc(size_t size) noexcept
{
    return Counted(__libc_valloc(size));
}
void *pvalloc(size_t size) noexcept
{
    return Counted(__libc_pvalloc(size));
}
}
#endif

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
    gnmi::SubscribeResponse response;
    gnmi::Notification *notification = response.mutable_update();
    notification->set_timestamp(timestamp);
    uint64_t value = seed * 2654435761u + 123456789;
    for (const char *name : CounterNames) {
        value = value * 7 + 13;
        AddCounterUpdate(notification, "Ethernet1/1", name, value % 1000000007);
    }
    return response;
}

// The unpaced stream: a first notification and its sync response, then count notifications
// with new values sent without a pause, each made as it goes out (so that the target holds
// no copy of them); every call of the script starts the values afresh.
SubscribeScript UnpacedScript(size_t count)
{
    SubscribeScript script;
    script.responses = { Counters(1700000000000000000, 0) };
    script.streamCount = count;
    script.interval = std::chrono::microseconds(0);
    auto made = std::make_shared<std::atomic<uint64_t>>(0);
    script.makeStreamResponse = [made]() -> std::optional<gnmi::SubscribeResponse> {
        const uint64_t i = ++*made;
        return Counters(1700000000000000000 + int64_t(i), i);
    };
    return script;
}

// Heap in use, large blocks that malloc maps on their own included: the count kept by the
// allocation functions below, which costs a read, where mallinfo2 walks the heap's free lists
// under the heap's lock (up to hundreds of milliseconds once the tree is large, in the UI
// thread's turn and stalling every other thread's allocations).
size_t HeapInUse()
{
#ifdef KESTRAVO_COUNTED_HEAP
    return size_t(std::max<qint64>(0, HeldHeapBytes.load(std::memory_order_relaxed)));
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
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
    bool unbounded = false; // the queue without its bounds, as the baseline
};

// What a run found, for the figures that compare runs.
struct Outcome
{
    double peakHeap = 0;
    double seconds = 0;
};

Outcome Run(FakeTarget &target, const Stream &stream)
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
        return {};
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
    if (stream.unbounded)
        queue->SetCapacity(size_t(1) << 40, size_t(1) << 50);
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

    std::vector<double> lateness;
    lateness.reserve(size_t(1) << 20);
    // The target copies its script for the call; that copy is the workload's, not the program's.
    size_t scriptCopy = 0;
    {
        const size_t before = HeapInUse();
        const SubscribeScript copy = stream.script;
        scriptCopy = HeapInUse() - before;
    }
    const size_t heapBefore = HeapInUse();
    const size_t call = target.Calls().size();
    ResetPeakRss();
    QElapsedTimer clock;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    qint64 previous = 0;
    qint64 probeNs = 0; // the benchmark's readings since the last tick
    qint64 probeMostNs = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        lateness.push_back(std::max(0.0, double(now - previous - probeNs) / 1e6 - TimerMs));
        previous = now;
        probeNs = 0;
    });
    size_t peakRss = 0;
    size_t peakHeap = heapBefore;
    QElapsedTimer callEnded;
    QTimer watch;
    QEventLoop loop;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The readings are the benchmark's own cost, taken out of the latency figures; the
        // heap's is a counter's, the resident size the kernel's (microseconds at any size).
        QElapsedTimer reading;
        reading.start();
        peakRss = std::max(peakRss, StatusBytes("VmRSS:"));
        const size_t heap = HeapInUse();
        const qint64 readingNs = reading.nsecsElapsed();
        probeNs += readingNs;
        probeMostNs = std::max(probeMostNs, readingNs);
        // Less the target's copy of its script while its call runs, and for a moment after its
        // end is recorded (the copy goes when the call's handler returns).
        if (!callEnded.isValid() && target.WaitForEnded(call, std::chrono::milliseconds(0)))
            callEnded.start();
        const size_t workload = callEnded.isValid() && callEnded.elapsed() > 500 ? 0 : scriptCopy;
        peakHeap = std::max(peakHeap, heap - std::min(heap, workload));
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
    // The transports of the ended call let go of their buffers on their own threads.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const size_t heapAfterClose = HeapInUse();

    const size_t rssAfterClose = StatusBytes("VmRSS:");

    std::printf("\n%s stream: %zu responses of %d updates sent in %.1f s (%.0f updates/s)\n",
        stream.name, sent, UpdatesPerResponse, seconds,
        double(sent) * UpdatesPerResponse / seconds);
    std::printf("  handed over %zu, notifications drawn %zu (of %zu with updates): %s\n",
        handed.load(), drawn, stream.responses - 1,
        handed == sent && drawn == stream.responses - 1 ? "nothing dropped" : "LOST");
    std::printf(
        "  UI event-loop latency over %zu ticks: p50 %.2f ms, p99 %.2f ms, max %.2f ms "
        "(goal: p99 < 50 ms, from at least 1,000 ticks; the benchmark's readings of heap and "
        "RSS, up to %.3f ms each, left out)\n",
        lateness.size(), Percentile(lateness, 0.5), Percentile(lateness, 0.99),
        Percentile(lateness, 1.0), double(probeMostNs) / 1e6);
    if (stream.unbounded)
        std::printf("  queue: at most %zu responses (no bound)\n", mostPending.load());
    else
        std::printf("  queue: at most %zu responses (bound %zu)\n", mostPending.load(),
            ResponseQueue::DefaultItemCapacity);
    std::printf("  tree: %zu items; heap held by the session after the stream: %.1f MiB "
                "(%.0f bytes per update drawn, %.0f per tree item)\n",
        items, MiB(double(heapHeld)),
        double(heapHeld) / double(std::max<size_t>(stream.updates, 1)),
        double(heapHeld) / double(std::max<size_t>(items, 1)));
    std::printf(
        "  heap at its peak (the target's copy of its script, %.1f MiB, left out): %.1f MiB "
        "above before the stream, against %.1f MiB of tree and index at the end\n",
        MiB(double(scriptCopy)), MiB(double(peakHeap) - double(heapBefore)), MiB(double(heapHeld)));
    std::printf("  peak RSS of the process %.1f MiB (the workload's responses included); after the "
                "tab closed: heap %+.1f MiB against before the stream, RSS %.1f MiB\n",
        MiB(double(peakRss)), MiB(double(heapAfterClose) - double(heapBefore)),
        MiB(double(rssAfterClose)));
    return { double(peakHeap) - double(heapBefore), seconds };
}

// Bytes held per streamed update, and where they go: the unpaced stream's responses drawn
// straight into a shown result tree, then the index, the tree's items and what is left (the
// view, which keeps nothing per row) freed one after the other; and the bytes one queued
// response holds.
void BytesPerUpdate(const std::vector<gnmi::SubscribeResponse> &responses)
{
    QApplication::processEvents();
    const size_t start = HeapInUse();
    auto *tree = new CTreeControl;
    tree->resize(900, 700);
    tree->show();
    new ResultPathIndex(tree);
    gnmi::SubscribeResponse sync;
    sync.set_sync_response(true);
    bool first = true;
    size_t updates = 0;
    for (const gnmi::SubscribeResponse &response : responses) {
        RenderSubscribeResponse(tree, response, first);
        if (first)
            RenderSubscribeResponse(tree, sync, false);
        first = false;
        updates += size_t(response.update().update_size());
        if (updates % 8000 == 0)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    // What the view spends on one turn of the event loop after a response was drawn: the
    // counts of the rows it changed brought up to date and the page in sight painted.
    const gnmi::SubscribeResponse &extra = responses.back();
    RenderSubscribeResponse(tree, extra, false);
    updates += size_t(extra.update().update_size());
    QElapsedTimer turn;
    turn.start();
    tree->viewport()->repaint();
    const double turnMs = double(turn.nsecsElapsed()) / 1e6;
    QApplication::processEvents();
    const size_t items = size_t(tree->GetCount());
    const size_t drawn = HeapInUse();
    size_t keyChars = 0;
    const ResultPathIndex *index = ResultPathIndex::Of(tree);
    const size_t entries = size_t(index->Count());
    for (auto entry = index->Entries().cbegin(); entry != index->Entries().cend(); ++entry)
        keyChars += size_t(entry.key().size());
    delete index;
    const size_t withoutIndex = HeapInUse();
    tree->DeleteAllItems();
    QApplication::processEvents();
    const size_t withoutItems = HeapInUse();
    delete tree;
    QApplication::processEvents();
    const size_t end = HeapInUse();

    const auto per
        = [updates](double bytes) { return bytes / double(std::max<size_t>(updates, 1)); };
    std::printf(
        "\nBytes per streamed update: %zu updates drawn as %zu tree items\n", updates, items);
    std::printf("  total %.0f bytes per update (goal: under 300)\n", per(double(drawn - start)));
    std::printf("  index: %.0f (%zu entries, keys %.1f characters on average)\n",
        per(double(drawn) - double(withoutIndex)), entries,
        double(keyChars) / double(std::max<size_t>(entries, 1)));
    std::printf("  tree items and texts: %.0f\n", per(double(withoutIndex) - double(withoutItems)));
    std::printf("  view and the rest: %.0f; left after the tree was destroyed: %+.0f bytes\n",
        per(double(withoutItems) - double(start)), double(end) - double(start));
    std::printf(
        "  one turn of the view after a response was drawn into its %zu rows (counts brought "
        "up to date, the page in sight painted): %.2f ms\n",
        items, turnMs);

    // One full queue of responses held for the UI thread (pushed from the UI thread itself,
    // which never waits, then freed by closing the feed).
    QObject receiver;
    ResponseQueue *queue = ResponseQueue::Of(&receiver);
    auto feed = queue->OpenFeed();
    const size_t beforeQueue = HeapInUse();
    size_t wire = 0;
    size_t counted = 0;
    QElapsedTimer counting;
    qint64 countingNs = 0;
    for (size_t i = 0; i < ResponseQueue::DefaultItemCapacity; ++i) {
        gnmi::SubscribeResponse response = responses[i % responses.size()];
        wire += response.ByteSizeLong();
        counting.start();
        const size_t space = response.SpaceUsedLong();
        countingNs += counting.nsecsElapsed();
        counted += space;
        feed->Push(
            [response = std::move(response)] { benchmark::DoNotOptimize(&response); }, space);
    }
    const size_t fullQueue = HeapInUse();
    feed->Close();
    std::printf("  queue: %.0f bytes per queued response (%.0f on the wire), a full queue of "
                "%zu: %.1f MiB; %zu left after the feed closed\n",
        double(fullQueue - beforeQueue) / double(ResponseQueue::DefaultItemCapacity),
        double(wire) / double(ResponseQueue::DefaultItemCapacity),
        ResponseQueue::DefaultItemCapacity, MiB(double(fullQueue - beforeQueue)), queue->Pending());
    std::printf("  the queue counts %.0f bytes per response (SpaceUsedLong, %.1f us each on the "
                "stream thread); bound %zu responses or %.0f MiB\n",
        double(counted) / double(ResponseQueue::DefaultItemCapacity),
        double(countingNs) / 1e3 / double(ResponseQueue::DefaultItemCapacity),
        ResponseQueue::DefaultItemCapacity, MiB(double(ResponseQueue::DefaultByteCapacity)));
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
#ifndef KESTRAVO_COUNTED_HEAP
    // One arena, so that the heap's walk counts what every thread allocated.
    mallopt(M_ARENA_MAX, 1);
#endif
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const size_t seconds = Argument(argc, argv, "--seconds", 30);
    const size_t unpaced = Argument(argc, argv, "--responses", 100000);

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

    {
        // New values in every notification: each is eight new leaves.
        std::vector<gnmi::SubscribeResponse> notifications;
        for (size_t i = 0; i < 10000; ++i)
            notifications.push_back(Counters(1700000000000000000 + int64_t(i), i));
        BytesPerUpdate(notifications);
    }

    Stream fast { "unpaced", UnpacedScript(unpaced), 0, 0 };
    fast.responses = 1 + 1 + unpaced;
    fast.updates = (1 + unpaced) * UpdatesPerResponse;

    Run(target, paced);
    const Outcome bounded = Run(target, fast);
    // A second session after the first was closed: the heap it freed is used again, the
    // process does not grow session after session.
    Stream again = fast;
    again.name = "unpaced (second session)";
    again.script = UnpacedScript(unpaced);
    Run(target, again);
    // The baseline: the same stream through a queue without bounds, which takes everything the
    // target sends at once.
    Stream unbounded = fast;
    unbounded.name = "unpaced, unbounded queue (baseline)";
    unbounded.script = UnpacedScript(unpaced);
    unbounded.unbounded = true;
    const Outcome baseline = Run(target, unbounded);
    std::printf("\nPeak heap of the unpaced stream, bounded queue / unbounded: %.2f (%.1f / %.1f "
                "MiB); time to draw it: %.2f\n",
        bounded.peakHeap / std::max(baseline.peakHeap, 1.0), MiB(bounded.peakHeap),
        MiB(baseline.peakHeap), bounded.seconds / std::max(baseline.seconds, 1e-9));
    return 0;
}
