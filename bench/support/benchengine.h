// SPDX-License-Identifier: MIT
#pragma once

#include "benchapp.h"

#include "checkengine.h"
#include "posixtcpclient.h"
#include "proxylists.h"
#include "qtlagtimer.h"
#include "textlog.h"

#include <QString>

namespace BenchEngine {

// What the benchmarks' checks ask each proxy for.
inline const QString kTargetUrl = QStringLiteral("http://example.com/");

// The check engine wired as the window wires it, with the real client and
// lag timer, and no window. (The tests' EngineRig is their own, with fakes.)
struct Rig
{
    PosixTcpClient Winsock1;
    QtLagTimer Timer1;
    ProxyLists lists;
    TextLog log;
    SilentMessageBox messages;
    CheckEngine engine{
        {Winsock1, Timer1, lists.List1, lists.List2, lists.List3, log, messages, [] { return kTargetUrl; }}};
};

} // namespace BenchEngine
