// SPDX-License-Identifier: MIT
#pragma once

#include "checkmachinery.h"
#include "fakes.h"
#include "proxylists.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <utility>

// What a rig's engine asks of the window: the target URL.
struct RigWindow
{
    QString targetUrl = QStringLiteral("http://example.com/");
};

// The check machinery as the window has it, with a TCP client and a lag
// timer of the test's choosing: the scripted fakes, or the real ones.
template <typename Client, typename Timer> struct EngineRig : RigWindow, CheckMachinery<ProxyLists, Client, Timer>
{
    using Machinery = CheckMachinery<ProxyLists, Client, Timer>;

    template <typename... ClientArguments>
    explicit EngineRig(const QStringList &queue = {}, ListsInstead instead = {}, ClientArguments &&...arguments)
        : Machinery([this] { return targetUrl; }, instead, std::forward<ClientArguments>(arguments)...)
    {
        for (const QString &entry : queue)
            this->lists.List1.append(entry);
    }

    // The run is over: nothing left to check.
    bool idle() const { return this->lists.List1.count() == 0; }
    // Runs the event loop until the run is over, without the pauses of
    // QTRY_*, which would make thousands of loopback checks take minutes.
    bool runUntilIdle(int timeoutMs)
    {
        QEventLoop loop;
        QObject::connect(&this->lists.List1, &ProxyList::countChanged, &loop, [&] {
            if (idle())
                loop.quit();
        });
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (!idle())
            loop.exec();
        return idle();
    }

    Client &client = this->Winsock1;
    Timer &timer = this->Timer1;
};
