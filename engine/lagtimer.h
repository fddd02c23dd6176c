// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

// The one-second lag timer. Enabling it starts a fresh one-second phase, even
// when it was already running, so the first tick comes a full second later.
class LagTimer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;

Q_SIGNALS:
    void tick();
};
