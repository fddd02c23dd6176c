// SPDX-License-Identifier: MIT
#pragma once

#include "clock.h"

#include <optional>

// A clock that moves only when the test moves it. Its alarm comes from
// inside advance(), at the moment it was set for.
class ManualClock final : public Clock
{

public:
    qint64 nowMs() const override { return m_now; }
    void setAlarm(qint64 atMs) override { m_alarm = atMs; }
    bool isAlarmSet() const override { return m_alarm.has_value(); }

    void advance(qint64 ms)
    {
        const qint64 until = m_now + ms;
        while (m_alarm && *m_alarm <= until) {
            m_now = qMax(m_now, *m_alarm);
            m_alarm.reset();
            Q_EMIT alarm(); // may set the next one
        }
        m_now = until;
    }

private:
    qint64 m_now = 0;
    std::optional<qint64> m_alarm;
};
