// SPDX-License-Identifier: MIT
#include "qtlagtimer.h"

QtLagTimer::QtLagTimer(QObject *parent)
    : LagTimer(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &LagTimer::tick);
}

void QtLagTimer::setEnabled(bool enabled)
{
    if (enabled)
        m_timer.start(); // restarts the phase when already running
    else
        m_timer.stop();
}
