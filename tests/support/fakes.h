// SPDX-License-Identifier: MIT
#pragma once

#include "lagtimer.h"

// A lag timer that ticks only when the test says so.
class FakeLagTimer final : public LagTimer
{
    Q_OBJECT

public:
    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    void fire(int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i)
            Q_EMIT tick();
    }

private:
    bool m_enabled = false;
};
