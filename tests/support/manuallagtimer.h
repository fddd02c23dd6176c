// SPDX-License-Identifier: MIT
#pragma once

#include "clocklagtimer.h"
#include "manualclock.h"

// The real lag timer on a clock the test moves.
class ManualLagTimer final : public ClockLagTimer
{
public:
    ManualLagTimer()
        : ClockLagTimer(std::make_unique<ManualClock>())
    {
    }
    void advance(qint64 ms) { static_cast<ManualClock &>(clock()).advance(ms); }
};
