// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

// What gatelark --judge [ADDRESS:]PORT [--verbose] is told, as the command
// line gave it: the judge reads the address itself.
struct JudgeSettings
{
    QByteArray listenAddress; // [ADDRESS:]PORT, the bytes given
    bool verbose = false; // one line a request on standard error
};
