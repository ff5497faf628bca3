// The close of a session tab whose tree is large, as the operator sees it: the longest time the
// UI thread does not answer from the click on the close box until what the tab held has been
// freed and handed back to the system, while the pane repaints as it would under a moving
// mouse; beside it, the free of the same tree and index on the UI thread (how a close freed them
// before) and the memory the close returned.
//
//     build-release/bench/closetabbench [--updates N ...]
//
// Each Get answer is one text per update, each of its own interface, drawn into the tab's tree
// by the Get renderer: 250,000 updates give a tree of a million items, 1,000,000 updates one of
// four million.
#include "ckestravoresults.h"
#include "counterupdates.h"
#include "ctreecontrol.h"
#include "faketarget.h"
#include "getresultrenderer.h"
#include "gnmiclient.h"
#include "resultpathindex.h"
#include "resultsession.h"
#include "siterecord.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using kestravo::gNMIClient;
using kestravo::testsupport::FakeTarget;

namespace {

class BenchResults : public CKestravoResults
{
protected:
    void OpenSiteManager() override { }
    bool isSitesSession() const override { return false; }
};

// One text per interface, each with one counter: four items per update (the list entry, its
// state and counters containers and the leaf).
std::vector<std::string> CounterTexts(size_t updates)
{
    std::vector<std::string> texts;
    texts.reserve(updates);
    for (size_t n = 0; n < updates; ++n) {
        texts.push_back(R"({"openconfig:interfaces":{"interface":[{"name":"Ethernet)"
            + std::to_string(n / 48) + "/" + std::to_string(n % 48)
            + R"(","state":{"counters":{"in-octets":")" + std::to_string(n * 7919 % 100003)
            + R"("}}}]}})");
    }
    return texts;
}

double ResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return double(std::strtoull(line.c_str() + 6, nullptr, 10)) / 1024.0;
    }
    return 0;
}

void WaitForCapabilities(CTreeControl *tree)
{
    QElapsedTimer wait;
    wait.start();
    while (tree->GetCount() == 0 && wait.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
}

void Measure(FakeTarget &target, size_t updates)
{
    const std::vector<std::string> texts = CounterTexts(updates);

    double freeOnUiMs = 0;
    int items = 0;
    BenchResults pane;
    pane.resize(900, 700);
    pane.show();
    auto *site = new SiteRecord;
    site->Name = "close";
    site->Client = new gNMIClient("127.0.0.1", target.Port(), 20, "", "", "", "", "");
    if (!site->Client->Connect()) {
        std::printf("cannot connect to the fake target\n");
        return;
    }
    const quint64 id = pane.AddSessionTab(site);
    CTreeControl *tree = pane.SessionById(id)->ResultTree();
    WaitForCapabilities(tree);
    const double residentBefore = ResidentMiB();
    GetResultRenderer(tree, ResultPathIndex::Of(tree)).Render(texts);
    QApplication::processEvents();
    const double residentDrawn = ResidentMiB();
    items = tree->GetCount();

    // The UI thread's ticks: the longest gap between two is the longest time it did not answer.
    QElapsedTimer clock;
    clock.start();
    qint64 previous = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - previous);
        previous = now;
    });
    QTimer paint;
    QObject::connect(&paint, &QTimer::timeout, [&] { pane.repaint(); });
    QEventLoop loop;
    double closeMs = 0;
    std::thread waiter;
    QTimer::singleShot(20, &pane, [&] {
        QElapsedTimer close;
        close.start();
        pane.TabControl()->HotCloseBoxIndex = 0;
        pane.OnTabCloseClick();
        closeMs = double(close.nsecsElapsed()) / 1e6;
        // Then until the reclaimer is done, and a moment after.
        waiter = std::thread([&] {
            pane.WaitForFreedMemory();
            QMetaObject::invokeMethod(
                &loop, [&] { QTimer::singleShot(200, &loop, &QEventLoop::quit); },
                Qt::QueuedConnection);
        });
    });
    tick.start(1);
    paint.start(16);
    clock.restart();
    previous = clock.nsecsElapsed();
    const QElapsedTimer whole = clock;
    loop.exec();
    const double wholeMs = double(whole.nsecsElapsed()) / 1e6;
    tick.stop();
    paint.stop();
    waiter.join();
    const double residentAfter = ResidentMiB();

    // Before: the tree and its index freed on the UI thread, as the close did.
    {
        auto *bare = new CTreeControl;
        auto *index = new ResultPathIndex(bare);
        GetResultRenderer(bare, index).Render(texts);
        QElapsedTimer freeing;
        freeing.start();
        delete bare;
        freeOnUiMs = double(freeing.nsecsElapsed()) / 1e6;
    }

    std::printf("\n%zu updates: a tree of %d items (resident %.0f MiB for tree and index)\n",
        updates, items, residentDrawn - residentBefore);
    std::printf("  before: the free of tree and index on the UI thread %.1f ms\n", freeOnUiMs);
    std::printf("  the close: %.1f ms in the click's handler; the UI thread's longest block from "
                "the click until the memory was back %.1f ms (goal: under 100), over %.0f ms\n",
        closeMs, double(longest) / 1e6, wholeMs);
    std::printf("  memory returned %.0f MiB of %.0f (resident %.0f MiB above before the "
                "drawing); longest block / the free on the UI thread: %.2f\n",
        residentDrawn - residentAfter, residentDrawn - residentBefore,
        residentAfter - residentBefore, double(longest) / 1e6 / std::max(freeOnUiMs, 1e-9));
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<size_t> sizes;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--updates") == 0)
            sizes.push_back(size_t(std::strtoull(argv[++i], nullptr, 10)));
    }
    if (sizes.empty())
        sizes = { 250'000, 1'000'000 };

    FakeTarget target;
    gnmi::CapabilityResponse capabilities;
    capabilities.set_gnmi_version("0.10.0");
    capabilities.add_supported_encodings(gnmi::JSON_IETF);
    target.SetCapabilities(capabilities);
    for (const size_t updates : sizes)
        Measure(target, updates);
    return 0;
}
