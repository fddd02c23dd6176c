// SPDX-License-Identifier: MIT
#include "benchreport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace BenchReport {

// Reduces the rounds of a benchmark to one printed line and a verdict. The builders make targets;
// print() turns values and baselines into spreads, takes their ratio, formats both and asks met()
// for the verdict, which works the spreads out again from the same figure. Nothing is kept between
// calls. NaN stands for a result that cannot be computed: it prints as n/a and fails a target held
// against it.
Target ratioAtLeast(double limit)
{
    return {Target::On::Ratio, Target::Bound::AtLeast, limit, {}};
}

Target ratioAtMost(double limit)
{
    return {Target::On::Ratio, Target::Bound::AtMost, limit, {}};
}

Target valueAtMost(double limit, const std::string &unit)
{
    return {Target::On::Value, Target::Bound::AtMost, limit, unit};
}

Target valueBelow(double limit, const std::string &unit)
{
    return {Target::On::Value, Target::Bound::Below, limit, unit};
}

// Works on a copy, so builders nest: worst(valueAtMost(50, "ms")) holds the highest round against
// 50.
Target worst(Target target)
{
    target.over = Target::Over::Worst;
    return target;
}

// Decimals that leave four significant digits from 1 up to 9999: 12.346 takes two and prints as
// 12.35. Below 1 the count stays at four.
static int decimalsFor(double magnitude)
{
    return magnitude >= 1000 ? 0 : magnitude >= 100 ? 1 : magnitude >= 10 ? 2 : magnitude >= 1 ? 3 : 4;
}

std::string number(double value)
{
    if (!std::isfinite(value))
        return "n/a";
    char text[64];
    int decimals = decimalsFor(std::fabs(value));
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // Rounding may carry into another digit: 9.99996 is 10.00, not 10.000.
    if (const int rounded = decimalsFor(std::fabs(std::strtod(text, nullptr))); rounded < decimals)
        std::snprintf(text, sizeof text, "%.*f", rounded, value);
    return text;
}

Spread spreadOf(const std::vector<double> &values)
{
    if (values.empty())
        return {NAN, NAN, NAN, 0};
    // Sorts a copy, because ratioOf() pairs rounds by their index in the caller's order.
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    // An even count has no middle round, so the two nearest are averaged: 1, 2, 4, 10 gives 3.
    const double median = sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    return {median, sorted.front(), sorted.back(), sorted.size()};
}

namespace {

double ratio(double value, double baseline)
{
    return baseline != 0 ? value / baseline : NAN;
}

Spread ratioOf(const Figure &figure)
{
    if (figure.baselines.empty())
        return {NAN, NAN, NAN, 0};
    // Pairing needs equal counts; otherwise the medians are compared below. Values 10, 30 beside
    // baselines 10, 20 give ratios 1 and 1.5, median 1.25.
    if (figure.sideBySide && figure.values.size() == figure.baselines.size()) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < figure.values.size(); ++i)
            ratios.push_back(ratio(figure.values[i], figure.baselines[i]));
        return spreadOf(ratios);
    }
    const Spread value = spreadOf(figure.values);
    const Spread baseline = spreadOf(figure.baselines);
    // Each extreme is divided by the opposite one. Values 10, 30 and baselines 10, 20 give 20 / 15
    // = 1.333, from 10 / 20 = 0.5 to 30 / 10 = 3.
    return {ratio(value.median, baseline.median), ratio(value.lowest, baseline.highest),
        ratio(value.highest, baseline.lowest), std::min(value.runs, baseline.runs)};
}

// The round the target is held against.
double judged(const Spread &spread, const Target &target)
{
    if (target.over == Target::Over::Median)
        return spread.median;
    // The worst round is the lowest when more is better, and the highest for both upper bounds.
    return target.bound == Target::Bound::AtLeast ? spread.lowest : spread.highest;
}

std::string withSpread(const Spread &spread, const std::string &unit)
{
    if (!std::isfinite(spread.median))
        return "n/a";
    std::string text = number(spread.median) + unit;
    if (spread.runs == 1)
        return text + " (1 run)";
    return text + " [" + number(spread.lowest) + " .. " + number(spread.highest) + "]";
}

std::string describe(const Target &target)
{
    const char *bound = target.bound == Target::Bound::AtLeast ? ">= "
        : target.bound == Target::Bound::AtMost                ? "<= "
                                                               : "< ";
    // Builds text such as "median ratio >= 0.8500x" or "worst <= 50.00 ms".
    std::string text = target.over == Target::Over::Median ? "median " : "worst ";
    if (target.on == Target::On::Ratio)
        return text + "ratio " + bound + number(target.limit) + "x";
    return text + bound + number(target.limit) + ' ' + target.unit;
}

} // namespace

bool met(const Figure &figure)
{
    if (!figure.target)
        return true;
    const Target &target = *figure.target;
    const double measured = judged(target.on == Target::On::Ratio ? ratioOf(figure) : spreadOf(figure.values), target);
    // NaN would fail the comparisons anyway, but an infinite measurement would pass an at-least
    // target without this.
    if (!std::isfinite(measured))
        return false;
    switch (target.bound) {
    case Target::Bound::AtLeast:
        return measured >= target.limit;
    case Target::Bound::AtMost:
        return measured <= target.limit;
    case Target::Bound::Below:
        return measured < target.limit;
    }
    return false;
}

bool print(const Figure &figure)
{
    const std::string unit = ' ' + figure.unit;
    std::string line = figure.name + ": " + withSpread(spreadOf(figure.values), unit) + "; baseline ";
    if (figure.baselines.empty())
        line += "none; ratio n/a";
    else
        line += withSpread(spreadOf(figure.baselines), unit) + "; ratio " + withSpread(ratioOf(figure), "x");
    const bool ok = met(figure);
    if (figure.target)
        line += "; target " + describe(*figure.target) + (ok ? ", met" : ", MISSED");
    std::printf("%s\n", line.c_str());
    // Flushed so that the line is out at once even when stdout is a pipe, and survives a later
    // crash.
    std::fflush(stdout);
    return ok;
}

bool printCheck(const std::string &name, bool ok, const std::string &outcome)
{
    std::printf("%s: %s (%s)\n", name.c_str(), ok ? "met" : "MISSED", outcome.c_str());
    std::fflush(stdout);
    return ok;
}

void printNotMeasured(const std::string &name, const std::string &reason)
{
    std::printf("%s: not measured (%s)\n", name.c_str(), reason.c_str());
    std::fflush(stdout);
}

} // namespace BenchReport
