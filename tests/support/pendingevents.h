// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>

// Delivers everything already on its way: posted events, and what sockets
// and due timers have ready. What has not arrived after this was never sent,
// which is what a test that something does not happen needs to know.
inline void deliverPendingEvents()
{
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
