#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

// The console table, then the benchmark's own ratios: keeps each benchmark's real time per
// iteration (the mean of the repetitions when the run has them, else the mean of its runs) and
// hands them to a printer once the table is done.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    using Printer = std::function<void(const RatioReporter &times)>;

    explicit RatioReporter(Printer printRatios)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
        , printer(std::move(printRatios))
    {
    }

    // The time per iteration of a benchmark function, in its unit; 0 when it did not run.
    double Time(const std::string &functionName) const
    {
        const auto found = times.find(functionName);
        return found == times.end() ? 0 : found->second.Mean();
    }

    // A user counter of a benchmark function, as the table shows it (the mean of its runs);
    // 0 when it did not run.
    double Counter(const std::string &functionName, const std::string &counterName) const
    {
        const auto found = counters.find({ functionName, counterName });
        return found == counters.end() || found->second.second == 0
            ? 0
            : found->second.first / found->second.second;
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration) {
                for (const auto &[name, counter] : run.counters) {
                    auto &sum = counters[{ run.run_name.function_name, name }];
                    sum.first += counter.value;
                    ++sum.second;
                }
            }
            Timing &timing = times[run.run_name.function_name];
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
                timing.mean = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration) {
                timing.sum += run.GetAdjustedRealTime();
                ++timing.count;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (printer)
            printer(*this);
    }

    // The usual benchmark main with this reporter; 1 for arguments it does not know.
    static int Main(int argc, char **argv, Printer printRatios)
    {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        RatioReporter reporter(std::move(printRatios));
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        return 0;
    }

private:
    struct Timing
    {
        double mean = 0;
        double sum = 0;
        int count = 0;
        double Mean() const { return mean > 0 ? mean : count > 0 ? sum / count : 0; }
    };
    std::map<std::string, Timing> times;
    std::map<std::pair<std::string, std::string>, std::pair<double, int>> counters;
    Printer printer;
};
