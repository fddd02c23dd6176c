// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Stamps every turn of the event loop with a zero-interval timer, which
// fires once per turn, and keeps the longest gap between two stamps: how
// long the window went without answering.
class TurnGapMeter : public QObject
{
    Q_OBJECT

public:
    explicit TurnGapMeter(QObject *parent = nullptr);

    // The first gap runs from start() to the first turn.
    void start();
    void stop();
    // The longest gap of the event loop left to itself for so long: what
    // the machine and the idle window give, for comparison.
    double idleGapMs(int milliseconds);
    double longestGapMs() const { return double(m_longestNs) / 1e6; }
    qint64 turns() const { return m_turns; }

private:
    void stamp();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_turns = 0;
};
