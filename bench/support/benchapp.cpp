// SPDX-License-Identifier: MIT
#include "benchapp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace BenchApp {

void useOffscreenUnlessSet()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

double median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QByteArray proxyListBytes(int count)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(count) * 22);
    for (int i = 0; i < count; ++i) {
        bytes += "10.";
        bytes += QByteArray::number((i >> 16) & 255);
        bytes += '.';
        bytes += QByteArray::number((i >> 8) & 255);
        bytes += '.';
        bytes += QByteArray::number(i & 255);
        bytes += ':';
        bytes += QByteArray::number(1024 + i % 60000);
        bytes += "\r\n";
    }
    return bytes;
}

} // namespace BenchApp
