// SPDX-License-Identifier: MIT
#pragma once

#include "lagtimer.h"

#include <QElapsedTimer>
#include <QTimer>

// The lag timer: a tick every 1000 ms from the moment it was last enabled.
//
// The run enables and disables it for every check, thousands of times a
// second; registering a timer with the event loop each time costs more than
// the rest of the check's bookkeeping. So enabling only notes the time, and
// one single-shot precise timer, armed at most once a second, ticks when a
// whole second of the current phase is over: fired for an older phase, it
// arms itself again for the new one.
class QtLagTimer final : public LagTimer
{
    Q_OBJECT

public:
    explicit QtLagTimer(QObject *parent = nullptr);

    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;

private:
    void onTimeout();

    QTimer m_timer;
    QElapsedTimer m_phase; // since the timer was last enabled
    qint64 m_nextTickMs = 0; // into the phase
    bool m_enabled = false;
};
