// A result tree of 1,000,000 items built through CTreeControl's handle API, beside a
// QStandardItemModel of the same shape behind a plain QTreeView, in the same run; then the
// control's tree expanded whole and scrolled page by page, and a list of 100,000 siblings
// scrolled by jumps. Figures that matter: the build ratio (goal: the control at least 3x
// faster) and the heap bytes per item beyond its text (goal: under 100). Last, one row painted
// with a text of 1 KB, 1 MB and 10 MB (goal: the same cost for each).
#include "ctreecontrol.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int ItemCount = 1000000;

// One item of the shape: its parent's position in the list (-1 for a root) and its text.
struct ShapeItem
{
    int parent;
    QString text;
};

// The tree of a Get of every interface of a large device, as the Get renderer draws it: one
// list some ten thousand entries wide, each entry with state, counters, config and keyed
// sub-lists, down to 11 levels. Items come in pre-order, each appended after its last
// sibling, as the renderers insert them.
const std::vector<ShapeItem> &shape()
{
    static const std::vector<ShapeItem> items = [] {
        std::vector<ShapeItem> out;
        out.reserve(ItemCount);
        auto add = [&out](int parent, QString text) {
            if (int(out.size()) >= ItemCount)
                return -1;
            out.push_back({ parent, std::move(text) });
            return int(out.size()) - 1;
        };
        auto leaves = [&](int parent, std::initializer_list<const char *> names, int seed) {
            for (const char *name : names)
                add(parent,
                    QStringLiteral("\"%1\":%2").arg(QLatin1String(name)).arg(seed * 7919 % 100003));
        };
        const int root = add(-1, QStringLiteral("\"openconfig-interfaces:interfaces\":"));
        const int list = add(root, QStringLiteral("\"interface\":"));
        for (int n = 0; int(out.size()) < ItemCount; ++n) {
            const int entry
                = add(list, QStringLiteral("[\"name\"=\"Ethernet%1/%2\"]").arg(n / 48).arg(n % 48));
            const int state = add(entry, QStringLiteral("\"state\":"));
            leaves(state,
                { "oper-status", "admin-status", "mtu", "ifindex", "last-change", "enabled", "type",
                    "description" },
                n);
            const int counters = add(state, QStringLiteral("\"counters\":"));
            leaves(counters,
                { "in-octets", "out-octets", "in-unicast-pkts", "out-unicast-pkts",
                    "in-broadcast-pkts", "out-broadcast-pkts", "in-multicast-pkts",
                    "out-multicast-pkts", "in-discards", "out-discards", "in-errors", "out-errors",
                    "in-fcs-errors", "carrier-transitions", "last-clear" },
                n);
            const int config = add(entry, QStringLiteral("\"config\":"));
            leaves(config, { "mtu", "description", "enabled", "type" }, n);
            const int subinterfaces = add(entry, QStringLiteral("\"subinterfaces\":"));
            const int subinterface = add(subinterfaces, QStringLiteral("\"subinterface\":"));
            for (int s = 0; s < 4; ++s) {
                const int sub = add(subinterface, QStringLiteral("[\"index\"=%1]").arg(s));
                const int addresses = add(sub, QStringLiteral("\"addresses\":"));
                const int address = add(addresses, QStringLiteral("\"address\":"));
                for (int a = 0; a < 2; ++a) {
                    const int ip = add(address,
                        QStringLiteral("[\"ip\"=\"10.%1.%2.%3\"]").arg(n % 250).arg(s).arg(a + 1));
                    const int cfg = add(ip, QStringLiteral("\"config\":"));
                    leaves(cfg, { "prefix-length", "ip" }, n + a);
                    const int st = add(ip, QStringLiteral("\"state\":"));
                    leaves(st, { "prefix-length", "origin" }, n + s);
                }
            }
        }
        return out;
    }();
    return items;
}

size_t textBytes()
{
    size_t bytes = 0;
    for (const ShapeItem &item : shape())
        bytes += size_t(item.text.size()) * sizeof(char16_t);
    return bytes;
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

void buildControl(CTreeControl &tree)
{
    const std::vector<ShapeItem> &items = shape();
    std::vector<TreeItem> handles(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const TreeItem parent = items[i].parent < 0 ? TreeItem() : handles[items[i].parent];
        handles[i] = tree.InsertItem(items[i].text, parent);
    }
}

void buildStandard(QStandardItemModel &model)
{
    const std::vector<ShapeItem> &items = shape();
    std::vector<QStandardItem *> handles(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        auto *item = new QStandardItem(items[i].text);
        if (items[i].parent < 0)
            model.appendRow(item);
        else
            handles[items[i].parent]->appendRow(item);
        handles[i] = item;
    }
}

// Pre-order over the whole tree, as the renderers' "expand every item with children" does.
void expandAll(CTreeControl &tree)
{
    TreeItem item = tree.GetRootItem();
    while (item) {
        while (TreeItem child = tree.GetChildItem(item)) {
            tree.Expand(item);
            item = child;
        }
        while (!tree.GetNextSiblingItem(item) && tree.GetParentItem(item))
            item = tree.GetParentItem(item);
        item = tree.GetNextSiblingItem(item);
    }
}

void BM_TreeControlBuild(benchmark::State &state)
{
    shape();
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<CTreeControl>();
        const size_t before = heapInUse();
        state.ResumeTiming();
        buildControl(*tree);
        state.PauseTiming();
        const size_t used = heapInUse() - before;
        state.counters["heap_bytes_per_item_beyond_text"]
            = (double(used) - double(textBytes())) / ItemCount;
        state.counters["node_bytes_per_item"] = double(tree->StructureBytes()) / ItemCount;
        state.counters["items"] = tree->GetCount();
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TreeControlBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StandardModelBuild(benchmark::State &state)
{
    shape();
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<QTreeView>();
        auto model = std::make_unique<QStandardItemModel>();
        view->setUniformRowHeights(true);
        view->setModel(model.get());
        const size_t before = heapInUse();
        state.ResumeTiming();
        buildStandard(*model);
        state.PauseTiming();
        const size_t used = heapInUse() - before;
        state.counters["heap_bytes_per_item_beyond_text"]
            = (double(used) - double(textBytes())) / ItemCount;
        view.reset();
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StandardModelBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

// Expanding every item with children, then the view's first paint, which counts the rows it
// shows, on a shown tree.
void BM_TreeControlExpandAll(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<CTreeControl>();
        tree->resize(800, 600);
        tree->show();
        buildControl(*tree);
        QApplication::processEvents();
        state.ResumeTiming();
        expandAll(*tree);
        tree->EnsureVisible(tree->GetRootItem());
        tree->viewport()->repaint();
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TreeControlExpandAll)->Unit(benchmark::kMillisecond)->Iterations(2);

// Scrolls a shown tree to 201 places, each page painted: from top to bottom in order, or
// jumping between the two halves (the first place, the last, the second, the one before the
// last, ...).
void scrollPages(benchmark::State &state, CTreeControl &tree, bool jumping)
{
    QScrollBar *bar = tree.verticalScrollBar();
    constexpr int Pages = 200;
    for (auto _ : state) {
        for (int page = 0; page <= Pages; ++page) {
            const int place = !jumping ? page : page % 2 == 0 ? page / 2 : Pages - page / 2;
            bar->setValue(int(qint64(bar->maximum()) * place / Pages));
            tree.viewport()->repaint();
        }
    }
    state.counters["rows"] = bar->maximum();
    state.counters["pages_per_second"]
        = benchmark::Counter(Pages + 1, benchmark::Counter::kIsIterationInvariantRate);
}

// The expanded tree scrolled to 200 places from top to bottom, each page painted.
void BM_TreeControlScrollPages(benchmark::State &state)
{
    auto tree = std::make_unique<CTreeControl>();
    tree->resize(800, 600);
    tree->show();
    buildControl(*tree);
    expandAll(*tree);
    QApplication::processEvents();
    scrollPages(state, *tree, false);
}
BENCHMARK(BM_TreeControlScrollPages)->Unit(benchmark::kMillisecond)->Iterations(2);

// One expanded list of 100,000 siblings (the values of one leaf of a long stream), jumped
// through: a jump finds its first row by the counts of whole chunks of siblings.
void BM_TreeControlScrollLongList(benchmark::State &state)
{
    auto tree = std::make_unique<CTreeControl>();
    tree->resize(800, 600);
    tree->show();
    const TreeItem list = tree->InsertItem(u"\"in-octets\":");
    for (int i = 0; i < 100000; ++i)
        tree->InsertItem(QString::number(i * 7919 % 100003), list);
    tree->Expand(list);
    QApplication::processEvents();
    scrollPages(state, *tree, true);
}
BENCHMARK(BM_TreeControlScrollLongList)->Unit(benchmark::kMillisecond)->Iterations(2);

// A row whose text is very long (an element name or key of megabytes from a faulty device),
// painted again and again: the row draws the start of its text only.
void BM_PaintRowText(benchmark::State &state, int length)
{
    auto tree = std::make_unique<CTreeControl>();
    tree->resize(800, 600);
    tree->show();
    const TreeItem item = tree->InsertItem(QString(length, QChar(u'x')));
    tree->SelectItem(item);
    QApplication::processEvents();
    for (auto _ : state)
        tree->viewport()->repaint();
    state.counters["text_chars"] = length;
}
BENCHMARK_CAPTURE(BM_PaintRowText, 1KB, 1 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintRowText, 1MB, 1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintRowText, 10MB, 10 << 20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RatioReporter::Main(argc, argv, [](const RatioReporter &times) {
        const double control = times.Time("BM_TreeControlBuild");
        const double standard = times.Time("BM_StandardModelBuild");
        if (control > 0 && standard > 0)
            std::printf("build speed-up, QStandardItemModel time / CTreeControl time: %.2fx "
                        "(goal >= 3x)\n",
                standard / control);
        const double small = times.Time("BM_PaintRowText/1KB");
        for (const char *size : { "1MB", "10MB" }) {
            const double large = times.Time(std::string("BM_PaintRowText/") + size);
            if (small > 0 && large > 0)
                std::printf(
                    "row paint, %s text / 1 KB text: %.2f (goal: about 1)\n", size, large / small);
        }
    });
}
