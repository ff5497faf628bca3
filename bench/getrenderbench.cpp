// Get answers drawn into a result tree by GetResultRenderer, beside a build of the same tree
// through CTreeControl's handle API, in the same run. Two shapes of answer: one update per
// leaf (every text repeats the path from the root, the keys first), and one update per list
// entry whose key follows a container (a wildcard Get of a list: the entry's key member comes
// after its config container, so each entry's key node takes the container over). Figures
// that matter: render time / build time of the same tree, and the time per text of a ten
// times larger answer against a small one (1.0 when the work grows with the answer).
//
// Two more: one text nested 4,000 and 8,000 levels deep (2.0 when the work grows with the
// depth), each measured once after a warm-up rendering, and a Get of a million updates from the
// fake target, drawn into the tree, with the memory it takes (run it alone for a peak that belongs
// to it: see bench/README.md).
//
// And answers that a faulty device may send, each of 10 KB and of 10 MB in one text: values
// that are long runs of one character, and a long run of commas, beside an ordinary whole list
// of the same size (1.0 when the time per byte stays the same).
#include "counterupdates.h"
#include "ctreecontrol.h"
#include "faketarget.h"
#include "getresultrenderer.h"
#include "gnmiclient.h"
#include "ratioreporter.h"
#include "resultpathindex.h"
#include "resulttreehelpers.h"

#include <benchmark/benchmark.h>

#include <grpcpp/grpcpp.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

namespace {

constexpr int SmallEntries = 2000;
constexpr int LargeEntries = 20000;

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

// One text whose members nest levels deep, a leaf at the bottom:
// {"n0":{"n1":{ ... {"nL-1":1} ... }}}.
std::string DeepText(int levels)
{
    std::string text;
    for (int level = 0; level < levels; ++level)
        text += R"({"n)" + std::to_string(level) + R"(":)";
    text += "1";
    text.append(size_t(levels), '}');
    return text;
}

size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

double PeakResidentMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// CPU time of the calling thread so far.
double ThreadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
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

void RenderDeep(benchmark::State &state)
{
    const std::vector<std::string> texts { DeepText(int(state.range(0))) };
    // The process's first rendering also pays for its first touch of the allocator's memory:
    // the timed one must not be it.
    {
        Rendered warmUp;
        GetResultRenderer(&warmUp.tree, warmUp.index).Render(texts);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto rendered = std::make_unique<Rendered>();
        const size_t before = HeapInUse();
        state.ResumeTiming();
        GetResultRenderer(&rendered->tree, rendered->index).Render(texts);
        state.PauseTiming();
        state.counters["items"] = rendered->tree.GetCount();
        state.counters["held_bytes_per_level"]
            = double(HeapInUse() - before) / double(state.range(0));
        rendered.reset();
        state.ResumeTiming();
    }
}

void BM_RenderDeepTextShallow(benchmark::State &state)
{
    RenderDeep(state);
}
BENCHMARK(BM_RenderDeepTextShallow)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RenderDeepTextDeep(benchmark::State &state)
{
    RenderDeep(state);
}
BENCHMARK(BM_RenderDeepTextDeep)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr size_t SmallAnswer = 10'000;
constexpr size_t LargeAnswer = 10'000'000;

// Three members whose values are runs of 'A' (Base64 of zero-filled data), bytes in all.
std::string RepetitiveValues(size_t bytes)
{
    const std::string value(bytes / 3 - 10, 'A');
    return R"({"a":{"v1":")" + value + R"(","v2":")" + value + R"(","v3":")" + value + R"("}})";
}

// A leaf, a run of commas and an object: every comma ends an empty piece of one token.
std::string CommaRun(size_t bytes)
{
    return R"({"a":{"b":1)" + std::string(bytes - 20, ',') + R"({"y":1}}})";
}

// An interface list answered whole in one text, as most devices answer a Get of interfaces.
std::string WholeList(size_t bytes)
{
    std::string text = R"({"interfaces":{"interface":[)";
    for (int n = 0; text.size() < bytes; ++n) {
        const std::string name = "eth" + std::to_string(n);
        text += std::string(n ? "," : "") + R"({"name":")" + name
            + R"(","config":{"mtu":1500,"name":")" + name
            + R"(","type":"iana-if-type:ethernetCsmacd"},"state":{"oper-status":"UP",)"
            + R"("counters":{"in-octets":")" + std::to_string(n * 7919 % 100003) + R"("}}})";
    }
    return text + "]}}";
}

// The whole list as Python's json.dumps writes it by default: a blank after every comma and
// every colon (no string of the list holds either).
std::string SpacedList(size_t bytes)
{
    const std::string compact = WholeList(bytes * 10 / 11);
    std::string text;
    for (const char c : compact) {
        text += c;
        if (c == ',' || c == ':')
            text += ' ';
    }
    return text;
}

// The whole list over many lines, one member a line, indented by two blanks a level.
std::string IndentedList(size_t bytes)
{
    const std::string compact = WholeList(bytes / 2);
    std::string text;
    std::string indent = "\n";
    for (size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        const char next = i + 1 < compact.size() ? compact[i + 1] : '\0';
        text += c;
        if (c == ':')
            text += ' ';
        if (c == '{' || c == '[') {
            indent += "  ";
            text += indent;
        } else if (c == ',') {
            text += indent;
        }
        if (next == '}' || next == ']') {
            indent.resize(indent.size() - 2);
            text += indent;
        }
    }
    return text;
}

// One leaf list of numbers and one of strings, each half of the answer: one leaf each.
std::string LeafListRun(size_t bytes)
{
    std::string numbers = R"({"a":{"n":[)";
    for (int n = 0; numbers.size() < bytes / 2; ++n)
        numbers += (n ? "," : "") + std::to_string(n % 1000);
    std::string strings = R"(],"s":[)";
    for (int n = 0; strings.size() < bytes / 2; ++n)
        strings += std::string(n ? "," : "") + R"("openconfig-aaa-types:)" + std::to_string(n) + '"';
    return numbers + strings + "]}}";
}

// One object of many leaves, each text ending like the others: the last piece before the
// closing brace is set against every piece before it.
std::string ManyMembers(size_t bytes)
{
    std::string text = R"({"a":{)";
    for (int n = 0; text.size() < bytes; ++n)
        text += (n ? "," : "") + std::string(R"("m)") + std::to_string(n) + R"(-enabled":true)";
    return text + R"(,"enabled":true}})";
}

// The interface list with a description in every entry whose string holds commas, braces,
// brackets, colons and escaped quotes, all of them text.
std::string QuotedValues(size_t bytes)
{
    std::string text = R"({"interfaces":{"interface":[)";
    for (int n = 0; text.size() < bytes; ++n) {
        const std::string name = "Ethernet1/" + std::to_string(n) + ",uplink";
        text += std::string(n ? "," : "") + R"({"name":")" + name
            + R"(","config":{"description":"to core {rack )" + std::to_string(n % 40)
            + R"(}, [port]: \"a,b\" C:\\","mtu":1500,"name":")" + name
            + R"("},"state":{"oper-status":"UP","counters":{"in-octets":")"
            + std::to_string(n * 7919 % 100003) + R"("}}})";
    }
    return text + "]}}";
}

// A quote at the start of a value that the text never closes (an unquoted typed value that
// begins with one), then a run of braces, brackets and commas: the quote holds the rest of
// its token only, and every brace after it is structure.
std::string UnclosedQuote(size_t bytes)
{
    std::string text = R"({"a":{"m":"x,)";
    while (text.size() < bytes)
        text += "{y},[z],";
    return text + "}}";
}

// One text drawn, after a warm-up rendering of it.
void RenderAnswer(benchmark::State &state, const std::string &text)
{
    const std::vector<std::string> texts { text };
    {
        Rendered warmUp;
        GetResultRenderer(&warmUp.tree, warmUp.index).Render(texts);
    }
    Render(state, texts);
    state.counters["bytes"] = double(text.size());
}

void BM_RenderRepetitiveValuesSmall(benchmark::State &state)
{
    RenderAnswer(state, RepetitiveValues(SmallAnswer));
}
BENCHMARK(BM_RenderRepetitiveValuesSmall)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_RenderRepetitiveValuesLarge(benchmark::State &state)
{
    RenderAnswer(state, RepetitiveValues(LargeAnswer));
}
BENCHMARK(BM_RenderRepetitiveValuesLarge)->Unit(benchmark::kMicrosecond)->Iterations(3);

void BM_RenderCommaRunSmall(benchmark::State &state)
{
    RenderAnswer(state, CommaRun(SmallAnswer));
}
BENCHMARK(BM_RenderCommaRunSmall)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_RenderCommaRunLarge(benchmark::State &state)
{
    RenderAnswer(state, CommaRun(LargeAnswer));
}
BENCHMARK(BM_RenderCommaRunLarge)->Unit(benchmark::kMicrosecond)->Iterations(3);

void BM_RenderWholeListSmall(benchmark::State &state)
{
    RenderAnswer(state, WholeList(SmallAnswer));
}
BENCHMARK(BM_RenderWholeListSmall)->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_RenderWholeListLarge(benchmark::State &state)
{
    RenderAnswer(state, WholeList(LargeAnswer));
}
BENCHMARK(BM_RenderWholeListLarge)->Unit(benchmark::kMicrosecond)->Iterations(2);

void BM_RenderSpacedListSmall(benchmark::State &state)
{
    RenderAnswer(state, SpacedList(SmallAnswer));
}
BENCHMARK(BM_RenderSpacedListSmall)->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_RenderSpacedListLarge(benchmark::State &state)
{
    RenderAnswer(state, SpacedList(LargeAnswer));
}
BENCHMARK(BM_RenderSpacedListLarge)->Unit(benchmark::kMicrosecond)->Iterations(2);

void BM_RenderIndentedListSmall(benchmark::State &state)
{
    RenderAnswer(state, IndentedList(SmallAnswer));
}
BENCHMARK(BM_RenderIndentedListSmall)->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_RenderIndentedListLarge(benchmark::State &state)
{
    RenderAnswer(state, IndentedList(LargeAnswer));
}
BENCHMARK(BM_RenderIndentedListLarge)->Unit(benchmark::kMicrosecond)->Iterations(2);

void BM_RenderLeafListRunSmall(benchmark::State &state)
{
    RenderAnswer(state, LeafListRun(SmallAnswer));
}
BENCHMARK(BM_RenderLeafListRunSmall)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_RenderLeafListRunLarge(benchmark::State &state)
{
    RenderAnswer(state, LeafListRun(LargeAnswer));
}
BENCHMARK(BM_RenderLeafListRunLarge)->Unit(benchmark::kMicrosecond)->Iterations(3);

void BM_RenderManyMembersSmall(benchmark::State &state)
{
    RenderAnswer(state, ManyMembers(SmallAnswer));
}
BENCHMARK(BM_RenderManyMembersSmall)->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_RenderManyMembersLarge(benchmark::State &state)
{
    RenderAnswer(state, ManyMembers(LargeAnswer));
}
BENCHMARK(BM_RenderManyMembersLarge)->Unit(benchmark::kMicrosecond)->Iterations(2);

void BM_RenderQuotedValuesSmall(benchmark::State &state)
{
    RenderAnswer(state, QuotedValues(SmallAnswer));
}
BENCHMARK(BM_RenderQuotedValuesSmall)->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_RenderQuotedValuesLarge(benchmark::State &state)
{
    RenderAnswer(state, QuotedValues(LargeAnswer));
}
BENCHMARK(BM_RenderQuotedValuesLarge)->Unit(benchmark::kMicrosecond)->Iterations(2);

void BM_RenderUnclosedQuoteSmall(benchmark::State &state)
{
    RenderAnswer(state, UnclosedQuote(SmallAnswer));
}
BENCHMARK(BM_RenderUnclosedQuoteSmall)->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_RenderUnclosedQuoteLarge(benchmark::State &state)
{
    RenderAnswer(state, UnclosedQuote(LargeAnswer));
}
BENCHMARK(BM_RenderUnclosedQuoteLarge)->Unit(benchmark::kMicrosecond)->Iterations(2);

// Members in which scalars and containers alternate, so that every scalar after a container
// becomes a key node that takes over all the members before it, the last one's too: an object
// with a large container first and then pairs of a scalar and a container, bytes long in all
// (the key nodes nest, one in the other, and the containers end under the innermost).
std::string AlternatingObject(size_t bytes)
{
    std::string text = R"({"o":{"big":{)";
    for (int n = 0; n < 100; ++n)
        text += std::string(n ? "," : "") + R"("leaf)" + std::to_string(n) + R"(":1)";
    text += "}";
    for (int n = 0; text.size() + 4 < bytes; ++n) {
        const std::string at = std::to_string(n);
        text += R"(,"k)" + at + R"(":"v","c)" + at + R"(":{"x":1})";
    }
    return text + "}}";
}

// A list answered whole whose entries have their members in schema order, leaves and
// containers alternating (32 pairs an entry), bytes long in all.
std::string AlternatingEntries(size_t bytes)
{
    std::string text = R"({"interfaces":{"interface":[)";
    for (int n = 0; text.size() < bytes; ++n) {
        text += std::string(n ? "," : "") + R"({"name":"eth)" + std::to_string(n) + R"(")";
        for (int member = 0; member < 32; ++member) {
            const std::string at = std::to_string(member);
            text += R"(,"c)" + at + R"(":{"x":)" + std::to_string(n % 97) + R"(},"l)" + at
                + R"(":)" + std::to_string(member) + "";
        }
        text += "}";
    }
    return text + "]}}";
}

void BM_RenderAlternatingObject(benchmark::State &state, size_t bytes)
{
    RenderAnswer(state, AlternatingObject(bytes));
}
BENCHMARK_CAPTURE(BM_RenderAlternatingObject, 10000, 10'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_RenderAlternatingObject, 100000, 100'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RenderAlternatingObject, 1000000, 1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RenderAlternatingEntries(benchmark::State &state, size_t bytes)
{
    RenderAnswer(state, AlternatingEntries(bytes));
}
BENCHMARK_CAPTURE(BM_RenderAlternatingEntries, 10000, 10'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_RenderAlternatingEntries, 100000, 100'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RenderAlternatingEntries, 1000000, 1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The ordinary list at the same sizes, for the time per byte of a shape without lifts.
void BM_RenderWholeListSized(benchmark::State &state, size_t bytes)
{
    RenderAnswer(state, WholeList(bytes));
}
BENCHMARK_CAPTURE(BM_RenderWholeListSized, 10000, 10'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_RenderWholeListSized, 100000, 100'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RenderWholeListSized, 1000000, 1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A Get answer of a million counter updates: eight counters of each of 125,000 interfaces,
// one notification per interface.
gnmi::GetResponse MillionUpdateAnswer()
{
    gnmi::GetResponse answer;
    for (int n = 0; n < 125000; ++n) {
        gnmi::Notification *notification = answer.add_notification();
        notification->set_timestamp(1700000000000000000 + n);
        const std::string name = "Ethernet" + std::to_string(n / 48) + "/" + std::to_string(n % 48);
        for (const char *counter : CounterNames)
            AddCounterUpdate(notification, name, counter, uint64_t(n) * 7919 % 1000003);
    }
    return answer;
}

// The whole way of a large Get as the program takes it: the call to the fake target, the
// update texts, and their drawing into a result tree (one iteration; the answer is built
// beforehand). get_cpu_s is the calling thread's own time in the call (reading the answer and
// making its texts), without the time the fake target in the same process spends serving
// it. peak_rss_growth_MB is the growth of the process's peak resident size over the call and
// the drawing; held_MB what tree and index hold once the texts are gone.
void BM_GetMillionUpdates(benchmark::State &state)
{
    kestravo::testsupport::FakeTarget target;
    gnmi::CapabilityResponse capabilities;
    capabilities.add_supported_encodings(gnmi::JSON_IETF);
    target.SetCapabilities(capabilities);
    {
        const gnmi::GetResponse answer = MillionUpdateAnswer();
        state.counters["answer_MB"] = double(answer.ByteSizeLong()) / 1e6;
        target.SetGetResponse(answer);
    }
    kestravo::gNMIClient client("127.0.0.1", target.Port(), 0, "bench", "bench", "", "", "");
    if (!client.Connect()) {
        state.SkipWithError("no connection to the fake target");
        return;
    }
    // The answer is far above the RPC library's default receive limit of 4 MiB.
    grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(-1);
    client.channel = grpc::CreateCustomChannel(kestravo::testsupport::TargetAddress(target),
        grpc::InsecureChannelCredentials(), arguments);
    client.stub = gnmi::gNMI::NewStub(client.channel);
    for (auto _ : state) {
        auto rendered = std::make_unique<Rendered>();
        const size_t heapBefore = HeapInUse();
        const double peakBefore = PeakResidentMegabytes();
        {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ThreadCpuSeconds();
            const std::vector<std::string> texts = client.Get("ALL", "", false);
            state.counters["get_cpu_s"] = ThreadCpuSeconds() - cpuStart;
            const auto received = std::chrono::steady_clock::now();
            GetResultRenderer(&rendered->tree, rendered->index).Render(texts);
            const auto drawn = std::chrono::steady_clock::now();
            state.counters["texts"] = double(texts.size());
            state.counters["get_s"] = std::chrono::duration<double>(received - start).count();
            state.counters["render_s"] = std::chrono::duration<double>(drawn - received).count();
            if (texts.empty())
                state.SkipWithError(client.LastErrorText().c_str());
        }
        state.counters["items"] = rendered->tree.GetCount();
        state.counters["peak_rss_growth_MB"] = PeakResidentMegabytes() - peakBefore;
        state.counters["held_MB"] = double(HeapInUse() - heapBefore) / 1e6;
        state.PauseTiming();
        rendered.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GetMillionUpdates)->Unit(benchmark::kMillisecond)->Iterations(1);

// The shape of a rendered tree in pre-order: each item's text and the place of its parent
// (-1 for a root).
struct ShapeItem
{
    int parent;
    QString text;
};

std::vector<ShapeItem> ShapeOf(const CTreeControl &tree)
{
    std::vector<ShapeItem> shape;
    std::vector<std::pair<TreeItem, int>> pending;
    for (TreeItem root = tree.GetLastRootItem(); root; root = tree.GetPrevSiblingItem(root))
        pending.emplace_back(root, -1);
    while (!pending.empty()) {
        const auto [item, parent] = pending.back();
        pending.pop_back();
        shape.push_back({ parent, tree.GetItemText(item) });
        const int self = int(shape.size()) - 1;
        for (TreeItem child = tree.GetLastChildItem(item); child;
             child = tree.GetPrevSiblingItem(child))
            pending.emplace_back(child, self);
    }
    return shape;
}

// A baseline: the tree that texts render to, built item by item in pre-order through the
// handle API, with the texts made beforehand; with shown, also expanded and made visible as
// the renderer leaves it (ExpandAllItems, then the first root made visible, which counts the
// rows the view shows): the view's share.
void Build(benchmark::State &state, const std::vector<std::string> &texts, bool shown)
{
    Rendered source;
    GetResultRenderer(&source.tree, source.index).Render(texts);
    const std::vector<ShapeItem> shape = ShapeOf(source.tree);
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<CTreeControl>();
        std::vector<TreeItem> handles(shape.size());
        state.ResumeTiming();
        for (size_t i = 0; i < shape.size(); ++i) {
            const TreeItem parent = shape[i].parent < 0 ? TreeItem() : handles[shape[i].parent];
            handles[i] = tree->InsertItem(shape[i].text, parent);
        }
        if (shown) {
            ExpandAllItems(tree.get());
            tree->EnsureVisible(tree->GetRootItem());
        }
        state.PauseTiming();
        state.counters["items"] = tree->GetCount();
        tree.reset();
        state.ResumeTiming();
    }
}

void BM_BuildLeafTreeLarge(benchmark::State &state)
{
    Build(state, LeafUpdates(LargeEntries), false);
}
BENCHMARK(BM_BuildLeafTreeLarge)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildShownLeafTreeLarge(benchmark::State &state)
{
    Build(state, LeafUpdates(LargeEntries), true);
}
BENCHMARK(BM_BuildShownLeafTreeLarge)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildShownDeepChainShallow(benchmark::State &state)
{
    Build(state, { DeepText(int(state.range(0))) }, true);
}
BENCHMARK(BM_BuildShownDeepChainShallow)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildShownDeepChainDeep(benchmark::State &state)
{
    Build(state, { DeepText(int(state.range(0))) }, true);
}
BENCHMARK(BM_BuildShownDeepChainDeep)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RatioReporter::Main(argc, argv, [](const RatioReporter &times) {
        const double render = times.Time("BM_RenderLeafUpdatesLarge");
        const double build = times.Time("BM_BuildLeafTreeLarge");
        const double shownBuild = times.Time("BM_BuildShownLeafTreeLarge");
        if (render > 0 && build > 0)
            std::printf(
                "leaf updates, render time / build time of the same tree: %.2f\n", render / build);
        if (render > 0 && shownBuild > 0)
            std::printf("leaf updates, render time / build, expand and row count of the same tree: "
                        "%.2f\n",
                render / shownBuild);
        // What the renderer adds to building, expanding and laying out the tree: the scan of
        // the texts, the index and the lifts.
        if (render > shownBuild && shownBuild > 0 && build > 0)
            std::printf("leaf updates, the renderer's own work (render less build, expand and "
                        "layout): %.1f ms, %.2f times the bare build\n",
                render - shownBuild, (render - shownBuild) / build);
        const auto growth = [&times](const char *small, const char *large) {
            const double smallTime = times.Time(small);
            const double largeTime = times.Time(large);
            return smallTime > 0 ? largeTime / smallTime * SmallEntries / LargeEntries : 0;
        };
        if (times.Time("BM_RenderLeafUpdatesSmall") > 0
            && times.Time("BM_RenderLeafUpdatesLarge") > 0)
            std::printf("time per text, %d against %d entries: leaf updates %.2f, "
                        "entry updates %.2f (1.0: grows with the answer)\n",
                LargeEntries, SmallEntries,
                growth("BM_RenderLeafUpdatesSmall", "BM_RenderLeafUpdatesLarge"),
                growth("BM_RenderEntryUpdatesSmall", "BM_RenderEntryUpdatesLarge"));
        const double shallow = times.Time("BM_RenderDeepTextShallow");
        const double deep = times.Time("BM_RenderDeepTextDeep");
        if (shallow > 0 && deep > 0)
            std::printf("one text, 8000 against 4000 levels deep: %.2f (2.0: grows with the "
                        "depth)\n",
                deep / shallow);
        // The same chain built, expanded and its rows counted through the handle API alone.
        const double shallowView = times.Time("BM_BuildShownDeepChainShallow");
        const double deepView = times.Time("BM_BuildShownDeepChainDeep");
        if (shallow > shallowView && deep > deepView && shallowView > 0)
            std::printf("  the same chain built, expanded and counted alone: %.2f; the "
                        "renderer's own part: %.2f\n",
                deepView / shallowView, (deep - deepView) / (shallow - shallowView));
        // Time per byte of a 10 MB answer against a 10 KB one, and against the ordinary list
        // of the same size.
        const double list = times.Time("BM_RenderWholeListLarge");
        for (const char *shape : { "RepetitiveValues", "CommaRun", "WholeList", "SpacedList",
                 "IndentedList", "LeafListRun", "ManyMembers", "QuotedValues", "UnclosedQuote" }) {
            const std::string name = std::string("BM_Render") + shape;
            const double small = times.Time(name + "Small");
            const double large = times.Time(name + "Large");
            if (small > 0 && large > 0)
                std::printf("%s, time per byte of 10 MB against 10 KB: %.2f (1.0: flat)", shape,
                    large / small * double(SmallAnswer) / double(LargeAnswer));
            if (small > 0 && large > 0 && list > 0)
                std::printf("; 10 MB against the whole list of that size: %.2f", large / list);
            if (small > 0 && large > 0)
                std::printf("\n");
        }
        // Time per byte of the lifting shapes, 1 MB and 100 KB against 10 KB, and each size
        // against the ordinary list of that size.
        for (const char *shape : { "AlternatingObject", "AlternatingEntries" }) {
            const std::string name = std::string("BM_Render") + shape;
            const auto perByte = [&times](const std::string &run, double bytes) {
                const double time = times.Time(run);
                return time > 0 ? time / bytes : 0;
            };
            const double small = perByte(name + "/10000", 1e4);
            const double middle = perByte(name + "/100000", 1e5);
            const double large = perByte(name + "/1000000", 1e6);
            if (small <= 0)
                continue;
            std::printf("%s, time per byte against 10 KB: 100 KB %.2f, 1 MB %.2f (1.0: flat)",
                shape, middle / small, large / small);
            const double listSmall = perByte("BM_RenderWholeListSized/10000", 1e4);
            const double listLarge = perByte("BM_RenderWholeListSized/1000000", 1e6);
            if (listSmall > 0)
                std::printf("; against the ordinary list: 10 KB %.2f", small / listSmall);
            if (listLarge > 0 && large > 0)
                std::printf(", 1 MB %.2f", large / listLarge);
            std::printf("\n");
        }
    });
}
