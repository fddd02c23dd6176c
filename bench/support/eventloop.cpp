// SPDX-License-Identifier: MIT
#include "eventloop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace EventLoop {

// Runs the calling thread's Qt event loop, in short turns until a condition holds or in a nested
// loop for a set time.
bool turnUntil(const std::function<bool()> &done, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void turnFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace EventLoop
