// SPDX-License-Identifier: MIT
#include "pairreporter.h"

#include <unistd.h>

#include <cstdio>

PairReporter::PairReporter()
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
{
}

std::vector<PairReporter::Pair> &PairReporter::pairs()
{
    static std::vector<Pair> registered;
    return registered;
}

std::vector<benchmark::internal::Benchmark *> PairReporter::pair(const std::string &name, Measure measure,
    void (*subject)(benchmark::State &), void (*baseline)(benchmark::State &),
    std::optional<BenchReport::Target> target)
{
    pairs().push_back({name, measure, target});
    return {benchmark::RegisterBenchmark(baselineName(name).c_str(), baseline),
        benchmark::RegisterBenchmark(name.c_str(), subject)};
}

void PairReporter::ReportRuns(const std::vector<Run> &report)
{
    ConsoleReporter::ReportRuns(report);
    for (const Run &run : report) {
        if (run.error_occurred)
            continue;
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (!single && !median)
            continue;
        Result result;
        result.nsPerIteration = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        if (const auto bytes = run.counters.find("bytes_per_second"); bytes != run.counters.end())
            result.bytesPerSecond = bytes->second.value;
        m_results[run.run_name.function_name] = result;
    }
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
        const double value = bytes ? subject->second.bytesPerSecond / 1e6 : subject->second.nsPerIteration;
        const double base = bytes ? baseline->second.bytesPerSecond / 1e6 : baseline->second.nsPerIteration;
        m_allMet &= BenchReport::print({pair.name, value, base, bytes ? "MB/s" : "ns", pair.target});
    }
}
