// SPDX-License-Identifier: MIT
#include "qtlagtimer.h"

namespace {

constexpr qint64 kPeriodMs = 1000;

} // namespace

QtLagTimer::QtLagTimer(QObject *parent)
    : LagTimer(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QtLagTimer::onTimeout);
}

void QtLagTimer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        return; // an armed timer finds it disabled and stays quiet
    m_phase.start();
    m_nextTickMs = kPeriodMs;
    if (!m_timer.isActive())
        m_timer.start(int(kPeriodMs));
}

void QtLagTimer::onTimeout()
{
    if (!m_enabled)
        return;
    const qint64 elapsedMs = m_phase.elapsed();
    if (elapsedMs >= m_nextTickMs) {
        m_nextTickMs += kPeriodMs * ((elapsedMs - m_nextTickMs) / kPeriodMs + 1);
        m_timer.start(int(m_nextTickMs - elapsedMs));
        Q_EMIT tick(); // last: a handler may disable or enable the timer
        return;
    }
    m_timer.start(int(m_nextTickMs - elapsedMs)); // armed for an older phase
}
