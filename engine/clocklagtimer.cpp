// SPDX-License-Identifier: MIT
#include "clocklagtimer.h"

ClockLagTimer::ClockLagTimer(std::unique_ptr<Clock> clock, QObject *parent)
    : LagTimer(parent)
    , m_clock(std::move(clock))
{
    connect(m_clock.get(), &Clock::alarm, this, &ClockLagTimer::onAlarm);
}

void ClockLagTimer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        return; // an alarm set finds it disabled and stays quiet
    m_phaseStartMs = m_clock->nowMs();
    m_nextTickMs = kPeriodMs;
    if (!m_clock->isAlarmSet())
        m_clock->setAlarm(m_phaseStartMs + kPeriodMs);
}

void ClockLagTimer::onAlarm()
{
    if (!m_enabled)
        return;
    const qint64 elapsedMs = m_clock->nowMs() - m_phaseStartMs;
    if (elapsedMs >= m_nextTickMs) {
        m_nextTickMs += kPeriodMs * ((elapsedMs - m_nextTickMs) / kPeriodMs + 1);
        m_clock->setAlarm(m_phaseStartMs + m_nextTickMs);
        Q_EMIT tick(); // last: a handler may disable or enable the timer
        return;
    }
    m_clock->setAlarm(m_phaseStartMs + m_nextTickMs); // set for an older phase
}
