// SPDX-License-Identifier: MIT
#include "clock.h"

// Measures time from construction and serves one alarm by restarting a single-shot timer with the
// delay that remains.
SystemClock::SystemClock(QObject *parent)
    : Clock(parent)
{
    m_start.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Clock::alarm);
}

void SystemClock::setAlarm(qint64 atMs)
{
    // A time already past gives a delay of 0, so the alarm still comes from the event loop.
    m_timer.start(int(qMax<qint64>(0, atMs - nowMs())));
}
