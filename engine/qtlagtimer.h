// SPDX-License-Identifier: MIT
#pragma once

#include "lagtimer.h"

#include <QTimer>

// The lag timer on a precise QTimer with a period of 1000 ms.
class QtLagTimer final : public LagTimer
{
    Q_OBJECT

public:
    explicit QtLagTimer(QObject *parent = nullptr);

    bool isEnabled() const override { return m_timer.isActive(); }
    void setEnabled(bool enabled) override;

private:
    QTimer m_timer;
};
