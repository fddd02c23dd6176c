// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The time the lag timer counts by, and its one alarm. The program runs on
// the system's monotonic clock; tests move a clock of their own by hand
// (tests/support/manualclock.h), so that "two seconds later" takes no time.
class Clock : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Milliseconds from a fixed start; never goes back.
    virtual qint64 nowMs() const = 0;
    // alarm() comes once, from the event loop, when nowMs() reaches atMs;
    // an alarm set before is replaced.
    virtual void setAlarm(qint64 atMs) = 0;
    virtual bool isAlarmSet() const = 0;

Q_SIGNALS:
    void alarm();
};

// The system's monotonic clock, its alarm a precise single-shot timer.
class SystemClock final : public Clock
{
    Q_OBJECT

public:
    explicit SystemClock(QObject *parent = nullptr);

    qint64 nowMs() const override { return m_start.elapsed(); }
    void setAlarm(qint64 atMs) override;
    bool isAlarmSet() const override { return m_timer.isActive(); }

private:
    QElapsedTimer m_start;
    QTimer m_timer;
};
