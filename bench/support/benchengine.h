// SPDX-License-Identifier: MIT
#pragma once

#include "benchapp.h"

#include "checkmachinery.h"
#include "proxylists.h"

#include <QString>

namespace BenchEngine {

// What the benchmarks' checks ask each proxy for.
inline const QString kTargetUrl = QStringLiteral("http://example.com/");

// The check machinery as the window has it, with the real client and lag
// timer, and no window.
struct Rig
{
    CheckMachinery<ProxyLists> machinery{[] { return kTargetUrl; }};
    PosixTcpClient &Winsock1 = machinery.Winsock1;
    ClockLagTimer &Timer1 = machinery.Timer1;
    ProxyLists &lists = machinery.lists;
    TextLog &log = machinery.log;
    CheckEngine &engine = machinery.engine;
};

} // namespace BenchEngine
