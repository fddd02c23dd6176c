// SPDX-License-Identifier: MIT
#pragma once

#include "benchreport.h"

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// Google Benchmark's console output (the aggregates of the repetitions),
// followed by one figure line for every registered pair: a benchmark and its
// baseline, "<name> [baseline]", each with the median and spread of its
// repetitions.
class PairReporter : public benchmark::ConsoleReporter
{
public:
    enum class Measure { TimePerIteration, BytesPerSecond };

    PairReporter(); // in colour only on a terminal

    static std::string baselineName(const std::string &name) { return name + " [baseline]"; }

    // Registers a benchmark and its baseline, and returns both for settings.
    static std::vector<benchmark::internal::Benchmark *> pair(const std::string &name, Measure measure,
        void (*subject)(benchmark::State &), void (*baseline)(benchmark::State &),
        std::optional<BenchReport::Target> target = std::nullopt);

    void ReportRuns(const std::vector<Run> &report) override;
    void Finalize() override;

    // Whether every target of the pairs was met.
    bool allMet() const { return m_allMet; }

private:
    struct Results
    {
        std::vector<double> nsPerIteration; // one per repetition
        std::vector<double> bytesPerSecond;
    };
    struct Pair
    {
        std::string name;
        Measure measure;
        std::optional<BenchReport::Target> target;
    };
    static std::vector<Pair> &pairs();

    std::map<std::string, Results> m_results;
    bool m_allMet = true;
};
