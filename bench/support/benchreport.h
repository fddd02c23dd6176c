// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

// Every benchmark figure is printed on one line with the baseline measured in
// the same run and their ratio, so a figure holds on a noisy machine:
//
//   name: value unit (baseline value unit, ratio r x; target ..., met)
//
// scripts/bench.sh collects these lines into its summary table.
namespace BenchReport {

struct Target
{
    enum class On { Ratio, Value };
    enum class Bound { AtLeast, AtMost, Below };
    On on;
    Bound bound;
    double limit;
    std::string unit; // for a target on the value
};

Target ratioAtLeast(double limit);
Target ratioAtMost(double limit);
Target valueBelow(double limit, const std::string &unit);

struct Figure
{
    std::string name;
    double value;
    double baseline;
    std::string unit;
    std::optional<Target> target;
};

bool met(const Figure &figure);
// Prints the line and returns whether its target, if any, is met.
bool print(const Figure &figure);
// Four significant digits, never in exponent form.
std::string number(double value);

} // namespace BenchReport
