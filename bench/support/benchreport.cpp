// SPDX-License-Identifier: MIT
#include "benchreport.h"

#include <cmath>
#include <cstdio>

namespace BenchReport {

Target ratioAtLeast(double limit)
{
    return {Target::On::Ratio, Target::Bound::AtLeast, limit, {}};
}

Target ratioAtMost(double limit)
{
    return {Target::On::Ratio, Target::Bound::AtMost, limit, {}};
}

Target valueBelow(double limit, const std::string &unit)
{
    return {Target::On::Value, Target::Bound::Below, limit, unit};
}

std::string number(double value)
{
    if (!std::isfinite(value))
        return "n/a";
    const double magnitude = std::fabs(value);
    const int decimals = magnitude >= 1000 ? 0 : magnitude >= 100 ? 1 : magnitude >= 10 ? 2 : magnitude >= 1 ? 3 : 4;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

static double ratioOf(const Figure &figure)
{
    return figure.baseline != 0 ? figure.value / figure.baseline : NAN;
}

bool met(const Figure &figure)
{
    if (!figure.target)
        return true;
    const Target &target = *figure.target;
    const double measured = target.on == Target::On::Ratio ? ratioOf(figure) : figure.value;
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
    std::string line = figure.name + ": " + number(figure.value) + ' ' + figure.unit + " (baseline "
        + number(figure.baseline) + ' ' + figure.unit + ", ratio " + number(ratioOf(figure)) + "x";
    const bool ok = met(figure);
    if (figure.target) {
        const Target &target = *figure.target;
        const char *bound = target.bound == Target::Bound::AtLeast ? ">= "
            : target.bound == Target::Bound::AtMost                ? "<= "
                                                                   : "< ";
        line += "; target ";
        line += target.on == Target::On::Ratio ? "ratio " + std::string(bound) + number(target.limit) + "x"
                                               : std::string(bound) + number(target.limit) + ' ' + target.unit;
        line += ok ? ", met" : ", MISSED";
    }
    line += ')';
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return ok;
}

} // namespace BenchReport
