// SPDX-License-Identifier: MIT
#pragma once

#include "checkengine.h"
#include "clocklagtimer.h"
#include "posixtcpclient.h"
#include "textlog.h"

#include <functional>
#include <utility>

class EntryList;

// The lists a run files into in place of the machinery's own, where one
// must behave otherwise (a list that cannot take another entry).
struct ListsInstead
{
    EntryList *queue = nullptr;
    EntryList *working = nullptr;
    EntryList *notWorking = nullptr;
};

// The check run and everything it runs on, wired the one way: the three
// lists, the activity log, the TCP client, the lag timer with its clock,
// and the engine over them. The window, the tests and the benchmarks all
// make it so; the tests with a scripted client or timer. Lists is the
// lists' type, a parameter so that the engine does not depend on them.
template <typename Lists, typename Client = PosixTcpClient, typename Timer = ClockLagTimer> struct CheckMachinery
{
    // targetUrl is read at every connection.
    template <typename... ClientArguments>
    explicit CheckMachinery(
        std::function<QString()> targetUrl, ListsInstead instead = {}, ClientArguments &&...clientArguments)
        : Winsock1(std::forward<ClientArguments>(clientArguments)...)
        , engine({Winsock1, Timer1, instead.queue ? *instead.queue : lists.List1,
              instead.working ? *instead.working : lists.List2, instead.notWorking ? *instead.notWorking : lists.List3,
              log, std::move(targetUrl)})
    {
    }

    Lists lists;
    TextLog log;
    Client Winsock1;
    Timer Timer1;
    CheckEngine engine;
};
