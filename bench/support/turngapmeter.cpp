// SPDX-License-Identifier: MIT
#include "turngapmeter.h"

#include "eventloop.h"

// Measures gaps between event loop turns: the zero-interval timer runs stamp() on each timeout,
// between a start() that resets the state and a stop() that closes the last gap.
TurnGapMeter::TurnGapMeter(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &TurnGapMeter::stamp);
}

void TurnGapMeter::start()
{
    m_longestNs = 0;
    m_turns = 0;
    m_clock.start();
    m_lastNs = 0;
    m_timer.start();
}

void TurnGapMeter::stop()
{
    m_timer.stop();
    stamp(); // the time since the last turn counts too
    // stamp() counted that closing gap as a turn: after 3 timeouts, 4 goes back to 3.
    --m_turns;
}

void TurnGapMeter::stamp()
{
    const qint64 now = m_clock.nsecsElapsed();
    m_longestNs = qMax(m_longestNs, now - m_lastNs);
    m_lastNs = now;
    ++m_turns;
}

double TurnGapMeter::idleGapMs(int milliseconds)
{
    start();
    EventLoop::turnFor(milliseconds);
    stop();
    return longestGapMs();
}
