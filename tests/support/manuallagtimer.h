// SPDX-License-Identifier: MIT
#pragma once

#include "manualclock.h"
#include "qtlagtimer.h"

// The real lag timer on a clock the test moves.
class ManualLagTimer final : public QtLagTimer
{
public:
    ManualLagTimer()
        : QtLagTimer(std::make_unique<ManualClock>())
    {
    }
    void advance(qint64 ms) { static_cast<ManualClock &>(clock()).advance(ms); }
};
