// SPDX-License-Identifier: MIT
#pragma once

#include "clock.h"
#include "lagtimer.h"

#include <memory>

// The lag timer: a tick every 1000 ms from the moment it was last enabled.
//
// The run enables and disables it for every check, thousands of times a
// second; registering a timer with the event loop each time costs more than
// the rest of the check's bookkeeping. So enabling only notes the time, and
// the clock's one alarm, set at most once a second, ticks when a whole
// second of the current phase is over: come for an older phase, it is set
// again for the new one.
class ClockLagTimer : public LagTimer
{
    Q_OBJECT

public:
    // Counts by the system's clock, or by the one given.
    explicit ClockLagTimer(std::unique_ptr<Clock> clock = std::make_unique<SystemClock>(), QObject *parent = nullptr);

    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;

    Clock &clock() { return *m_clock; }

    static constexpr qint64 kPeriodMs = 1000;

private:
    void onAlarm();

    std::unique_ptr<Clock> m_clock;
    qint64 m_phaseStartMs = 0; // when the timer was last enabled
    qint64 m_nextTickMs = 0; // into the phase
    bool m_enabled = false;
};
