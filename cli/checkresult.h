// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// How one entry's check ended.
struct CheckResult
{
    enum class Timeout { None, Connect, Reply };

    QString entry; // as the list holds it
    // What goes into the result list: host:port as connected to, or the
    // entry as written when it could not even be tried, as the window files it.
    QString filed;
    bool working = false;
    QString statusToken; // of the first block, once one came
    qint64 lagMs = -1; // from the start of the connection attempt to the first reply byte; -1 for none
    QString error; // why the connection failed or the reply ended; empty otherwise
    Timeout timeout = Timeout::None;
};
