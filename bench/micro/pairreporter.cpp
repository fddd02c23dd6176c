// SPDX-License-Identifier: MIT
#include "pairreporter.h"

#include <unistd.h>

#include <cstdio>

// Prints the usual console table, then compares each benchmark with its baseline. pair() records
// the two names before the run, ReportRuns() gathers the figures of each repetition under the
// benchmark's name, and Finalize() joins them through baselineName().
PairReporter::PairReporter()
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
{
}

std::vector<PairReporter::Pair> &PairReporter::pairs()
{
    // Static, because pairs are registered before a reporter need exist.
    static std::vector<Pair> registered;
    return registered;
}

std::vector<benchmark::internal::Benchmark *> PairReporter::pair(const std::string &name, Measure measure,
    void (*subject)(benchmark::State &), void (*baseline)(benchmark::State &),
    std::optional<BenchReport::Target> target)
{
    pairs().push_back({name, measure, target});
    // The baseline is registered first, and callers get the two in that order.
    return {benchmark::RegisterBenchmark(baselineName(name).c_str(), baseline),
        benchmark::RegisterBenchmark(name.c_str(), subject)};
}

void PairReporter::ReportRuns(const std::vector<Run> &report)
{
    // Of a benchmark repeated, the console shows the aggregates only.
    std::vector<Run> shown;
    for (const Run &run : report) {
        if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1)
            shown.push_back(run);
        // Only single repetitions are collected: aggregates would count the same runs twice, and a
        // failed run has no valid time.
        if (run.run_type == Run::RT_Aggregate || run.error_occurred)
            continue;
        Results &results = m_results[run.run_name.function_name];
        // The adjusted time is per iteration in the run's own unit. Dividing gives seconds, then
        // 1e9 nanoseconds: 2.5 ms becomes 2,500,000.
        results.nsPerIteration.push_back(
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9);
        if (const auto bytes = run.counters.find("bytes_per_second"); bytes != run.counters.end())
            results.bytesPerSecond.push_back(bytes->second.value);
    }
    if (!shown.empty())
        ConsoleReporter::ReportRuns(shown);
}

void PairReporter::Finalize()
{
    ConsoleReporter::Finalize();
    std::fflush(stdout);
    for (const Pair &pair : pairs()) {
        const auto subject = m_results.find(pair.name);
        const auto baseline = m_results.find(baselineName(pair.name));
        if (subject == m_results.end() || baseline == m_results.end())
            continue; // filtered out
        const bool bytes = pair.measure == Measure::BytesPerSecond;
        const auto figures = [bytes](const Results &results) {
            // A copy, so scaling leaves the stored results alone.
            std::vector<double> values = bytes ? results.bytesPerSecond : results.nsPerIteration;
            if (bytes) {
                for (double &value : values)
                    value /= 1e6;
            }
            return values;
        };
        // The repetitions of a benchmark run one after another, not beside
        // those of its baseline.
        m_allMet &= BenchReport::print({pair.name, figures(subject->second), figures(baseline->second),
            bytes ? "MB/s" : "ns", pair.target, false});
    }
}
