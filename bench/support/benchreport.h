// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

// Every benchmark figure is printed on one line: its median over the rounds
// with their spread (the lowest and the highest round), the baseline
// measured in the same run, and their ratio, so a figure holds on a noisy
// machine:
//
//   name: 7077 checks/s [6901 .. 7312]; baseline 9226 checks/s [9010 .. 9400];
//   ratio 0.7700x [0.7512 .. 0.7901]; target median ratio >= 0.8500x, MISSED
//
// (all on one line). A figure taken only once shows "(1 run)" in place of a
// spread. scripts/bench.sh collects these lines into its summary table,
// taking the name up to the first colon: names hold none.
namespace BenchReport {

struct Target
{
    enum class On { Ratio, Value };
    enum class Bound { AtLeast, AtMost, Below };
    // Which round is held against the limit: the median one, for rates and
    // costs that a busy machine scatters; or the worst one, for a ceiling
    // that no round may pass, such as the longest wait of the event loop.
    enum class Over { Median, Worst };
    On on;
    Bound bound;
    double limit;
    std::string unit; // for a target on the value
    Over over = Over::Median;
};

Target ratioAtLeast(double limit);
Target ratioAtMost(double limit);
Target valueAtMost(double limit, const std::string &unit);
Target valueBelow(double limit, const std::string &unit);
// The same target, held against the worst round.
Target worst(Target target);

struct Figure
{
    std::string name;
    std::vector<double> values; // one per round
    // One per round, or none where nothing sensible compares.
    std::vector<double> baselines;
    std::string unit;
    std::optional<Target> target;
    // Round i of the values ran right beside round i of the baselines, so
    // each round gives a ratio of its own. Otherwise the ratio is that of
    // the medians, and its spread runs from the least to the greatest ratio
    // any two rounds could give.
    bool sideBySide = true;
};

struct Spread
{
    double median;
    double lowest;
    double highest;
    std::size_t runs;
};
Spread spreadOf(const std::vector<double> &values);

bool met(const Figure &figure);
// Prints the line and returns whether its target, if any, is met.
bool print(const Figure &figure);
// For a target that is an outcome rather than a figure:
//   name: met (what happened)   or   name: MISSED (what happened)
bool printCheck(const std::string &name, bool ok, const std::string &outcome);
// For a figure that could not be taken here, with the reason:
//   name: not measured (reason)
void printNotMeasured(const std::string &name, const std::string &reason);
// Four significant digits, never in exponent form.
std::string number(double value);

} // namespace BenchReport
