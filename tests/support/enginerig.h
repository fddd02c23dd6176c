// SPDX-License-Identifier: MIT
#pragma once

#include "activitylog.h"
#include "checkengine.h"
#include "fakes.h"
#include "proxylists.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <utility>

// Lists that stand in for the rig's own, where a test needs one that fails.
struct ReplacedLists
{
    EntryList *queue = nullptr;
    EntryList *working = nullptr;
    EntryList *notWorking = nullptr;
};

// The check engine wired as the window wires it, to a TCP client and a lag
// timer of the test's choosing: the scripted fakes, or the real ones.
template <typename Client, typename Timer> struct EngineRig
{
    template <typename... ClientArguments>
    explicit EngineRig(const QStringList &queue = {}, ReplacedLists replaced = {}, ClientArguments &&...arguments)
        : client(std::forward<ClientArguments>(arguments)...)
        , engine({client, timer, replaced.queue ? *replaced.queue : lists.List1,
              replaced.working ? *replaced.working : lists.List2,
              replaced.notWorking ? *replaced.notWorking : lists.List3, log, messages, [this] { return targetUrl; }})
    {
        for (const QString &entry : queue)
            lists.List1.append(entry);
    }

    // The run is over: nothing left to check.
    bool idle() const { return lists.List1.count() == 0; }
    // Runs the event loop until the run is over, without the pauses of
    // QTRY_*, which would make thousands of loopback checks take minutes.
    bool runUntilIdle(int timeoutMs)
    {
        QEventLoop loop;
        QObject::connect(&lists.List1, &ProxyList::countChanged, &loop, [&] {
            if (idle())
                loop.quit();
        });
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (!idle())
            loop.exec();
        return idle();
    }

    Client client;
    Timer timer;
    ProxyLists lists;
    TextLog log;
    RecordingMessageBox messages;
    QString targetUrl = QStringLiteral("http://example.com/");
    CheckEngine engine;
};
