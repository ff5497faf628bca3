// Path texts of 10 KB, 100 KB and 1 MB parsed into elements, beside a bare build of the
// same elements. A text of megabytes comes from a paste or a device's name and is parsed on
// the request's worker, which a closing dialog waits for: the time per byte must not grow
// with the text. The figures that matter are the ratios of the 100 KB and 1 MB runs to the
// 10 KB run, per byte, in one run; the bare build's ratios show what the elements' own
// memory adds at each size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "gnmi/gnmi.pb.h"
#include "pathtext.h"
#include "ratioreporter.h"

namespace {

constexpr int Sizes[] = { 10 * 1000, 100 * 1000, 1000 * 1000 };

// The unit, repeated to the wanted size.
std::string Repeated(const std::string &unit, size_t size)
{
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() < size)
        text += unit;
    text.resize(size);
    return text;
}

void Parse(benchmark::State &state, const std::string &text)
{
    for (auto _ : state) {
        gnmi::Path path;
        kestravo::ParsePathString(path, text);
        benchmark::DoNotOptimize(path.elem_size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The baseline: the same elements made one by one, without a text. What the elements
// themselves cost (the heap, the caches) grows with their number as it does for the parse.
void Build(benchmark::State &state, const gnmi::Path &parsed)
{
    for (auto _ : state) {
        gnmi::Path path;
        for (const gnmi::PathElem &from : parsed.elem()) {
            gnmi::PathElem *elem = path.add_elem();
            elem->set_name(from.name());
            for (const auto &[key, value] : from.key())
                (*elem->mutable_key())[key] = value;
        }
        benchmark::DoNotOptimize(path.elem_size());
    }
}

struct Shape
{
    const char *name;
    const char *what;
    // The text of the given size.
    std::string (*text)(size_t size);
};

const Shape shapes[] = {
    { "BM_ShortElements", "a/ repeated: one element for every two bytes",
        [](size_t size) { return Repeated("a/", size); } },
    { "BM_TwoKeyElements", "elements with two keys each, a '/' inside a key value",
        [](size_t size) { return Repeated("protocol[identifier=BGP][name=Ethernet1/1]/", size); } },
    { "BM_UnclosedBracket", "a '[' at the start, never closed, then a/ repeated",
        [](size_t size) {
            std::string text(1, '[');
            return text.append(Repeated("a/", size - 1));
        } },
    { "BM_UnclosedBrackets", "a[b/ repeated: an unclosed '[' in every element",
        [](size_t size) { return Repeated("a[b/", size); } },
};

std::string RunName(const Shape &shape, int size, bool build = false)
{
    return std::string(shape.name) + "_" + std::to_string(size / 1000) + "KB"
        + (build ? "_BareBuild" : "");
}

} // namespace

int main(int argc, char **argv)
{
    for (const Shape &shape : shapes) {
        for (int size : Sizes) {
            const std::string text = shape.text(static_cast<size_t>(size));
            gnmi::Path parsed;
            kestravo::ParsePathString(parsed, text);
            benchmark::RegisterBenchmark(RunName(shape, size).c_str(),
                [text](benchmark::State &state) { Parse(state, text); })
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(RunName(shape, size, true).c_str(),
                [parsed](benchmark::State &state) { Build(state, parsed); })
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return RatioReporter::Main(argc, argv, [](const RatioReporter &times) {
        std::printf("time per byte against the 10 KB text (goal: about 1.0 at every size), "
                    "and in brackets the same for the bare build of the same elements\n");
        for (const Shape &shape : shapes) {
            const double base = times.Time(RunName(shape, Sizes[0])) / Sizes[0];
            const double buildBase = times.Time(RunName(shape, Sizes[0], true)) / Sizes[0];
            if (base <= 0)
                continue;
            std::printf("  %-20s", shape.name);
            for (int size : Sizes) {
                const double time = times.Time(RunName(shape, size));
                const double build = times.Time(RunName(shape, size, true));
                if (time > 0)
                    std::printf("  %5d KB: %5.2f", size / 1000, time / size / base);
                if (build > 0 && buildBase > 0)
                    std::printf(" (%5.2f)", build / size / buildBase);
            }
            std::printf("   %s\n", shape.what);
        }
    });
}
