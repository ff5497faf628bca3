// Get answers drawn into a result tree by GetResultRenderer, beside a build of the same tree
// through CTreeControl's handle API, in the same run. Two shapes of answer: one update per
// leaf (every text repeats the path from the root, the keys first), and one update per list
// entry whose key follows a container (a wildcard Get of a list: the entry's key member comes
// after its config container, so each entry's key node takes the container over). Figures
// that matter: render time / build time of the same tree, and the time per text of a ten
// times larger answer against a small one (1.0 when the work grows with the answer).
#include "ctreecontrol.h"
#include "getresultrenderer.h"
#include "ratioreporter.h"
#include "resultpathindex.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int SmallEntries = 2000;
constexpr int LargeEntries = 20000;

const char *const CounterNames[] = { "in-octets", "out-octets", "in-unicast-pkts",
    "out-unicast-pkts", "in-discards", "out-discards", "in-errors", "out-errors" };

// One text per counter of every interface: 8 texts an interface.
std::vector<std::string> LeafUpdates(int interfaces)
{
    std::vector<std::string> texts;
    texts.reserve(size_t(interfaces) * std::size(CounterNames));
    for (int n = 0; n < interfaces; ++n) {
        for (const char *counter : CounterNames) {
            texts.push_back(R"({"openconfig:interfaces":{"interface":[{"name":"Ethernet)"
                + std::to_string(n / 48) + "/" + std::to_string(n % 48)
                + R"(","state":{"counters":{")" + counter + R"(":")"
                + std::to_string(n * 7919 % 100003) + R"("}}}]}})");
        }
    }
    return texts;
}

// One text per interface, its value the whole entry with the key after config.
std::vector<std::string> EntryUpdates(int interfaces)
{
    std::vector<std::string> texts;
    texts.reserve(size_t(interfaces));
    for (int n = 0; n < interfaces; ++n) {
        const std::string name = "Ethernet" + std::to_string(n / 48) + "/" + std::to_string(n % 48);
        texts.push_back(R"({"interfaces":{"interface":{"config":{"mtu":1500,"name":")" + name
            + R"(","type":"iana-if-type:ethernetCsmacd"},"name":")" + name
            + R"(","state":{"oper-status":"UP","counters":{"in-octets":")"
            + std::to_string(n * 7919 % 100003) + R"("}}}}})");
    }
    return texts;
}

struct Rendered
{
    Rendered() { index = new ResultPathIndex(&tree); }
    CTreeControl tree;
    ResultPathIndex *index = nullptr;
};

void Render(benchmark::State &state, const std::vector<std::string> &texts)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto rendered = std::make_unique<Rendered>();
        state.ResumeTiming();
        GetResultRenderer(&rendered->tree, rendered->index).Render(texts);
        state.PauseTiming();
        state.counters["items"] = rendered->tree.GetCount();
        rendered.reset();
        state.ResumeTiming();
    }
    state.counters["texts"] = double(texts.size());
}

void BM_RenderLeafUpdatesSmall(benchmark::State &state)
{
    Render(state, LeafUpdates(SmallEntries));
}
BENCHMARK(BM_RenderLeafUpdatesSmall)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RenderLeafUpdatesLarge(benchmark::State &state)
{
    Render(state, LeafUpdates(LargeEntries));
}
BENCHMARK(BM_RenderLeafUpdatesLarge)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RenderEntryUpdatesSmall(benchmark::State &state)
{
    Render(state, EntryUpdates(SmallEntries));
}
BENCHMARK(BM_RenderEntryUpdatesSmall)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RenderEntryUpdatesLarge(benchmark::State &state)
{
    Render(state, EntryUpdates(LargeEntries));
}
BENCHMARK(BM_RenderEntryUpdatesLarge)->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline: the tree that the large leaf answer renders to, built item by item in
// pre-order through the handle API, with the texts made beforehand.
void BM_BuildLeafTreeLarge(benchmark::State &state)
{
    Rendered source;
    GetResultRenderer(&source.tree, source.index).Render(LeafUpdates(LargeEntries));
    struct ShapeItem
    {
        int parent;
        QString text;
    };
    std::vector<ShapeItem> shape;
    std::vector<std::pair<TreeItem, int>> pending;
    for (TreeItem root = source.tree.GetLastRootItem(); root;
         root = source.tree.GetPrevSiblingItem(root))
        pending.emplace_back(root, -1);
    while (!pending.empty()) {
        const auto [item, parent] = pending.back();
        pending.pop_back();
        shape.push_back({ parent, source.tree.GetItemText(item) });
        const int self = int(shape.size()) - 1;
        for (TreeItem child = source.tree.GetLastChildItem(item); child;
             child = source.tree.GetPrevSiblingItem(child))
            pending.emplace_back(child, self);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<CTreeControl>();
        std::vector<TreeItem> handles(shape.size());
        state.ResumeTiming();
        for (size_t i = 0; i < shape.size(); ++i) {
            const TreeItem parent = shape[i].parent < 0 ? TreeItem() : handles[shape[i].parent];
            handles[i] = tree->InsertItem(shape[i].text, parent);
        }
        state.PauseTiming();
        state.counters["items"] = tree->GetCount();
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildLeafTreeLarge)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RatioReporter::Main(argc, argv, [](const RatioReporter &times) {
        const double render = times.Time("BM_RenderLeafUpdatesLarge");
        const double build = times.Time("BM_BuildLeafTreeLarge");
        if (render > 0 && build > 0)
            std::printf(
                "leaf updates, render time / build time of the same tree: %.2f\n", render / build);
        const auto growth = [&times](const char *small, const char *large) {
            const double smallTime = times.Time(small);
            const double largeTime = times.Time(large);
            return smallTime > 0 ? largeTime / smallTime * SmallEntries / LargeEntries : 0;
        };
        std::printf("time per text, %d against %d entries: leaf updates %.2f, "
                    "entry updates %.2f (1.0: grows with the answer)\n",
            LargeEntries, SmallEntries,
            growth("BM_RenderLeafUpdatesSmall", "BM_RenderLeafUpdatesLarge"),
            growth("BM_RenderEntryUpdatesSmall", "BM_RenderEntryUpdatesLarge"));
    });
}
