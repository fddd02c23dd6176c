// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// What the program tells the desktop outside its window: the progress of a
// run on its launcher entry (docks and task managers draw it over the
// icon), and a notification. Each is a fire-and-forget message; when the
// desktop cannot take it, nothing happens.
class DesktopSignals
{
public:
    virtual ~DesktopSignals() = default;

    // progress from 0 to 1; count is shown as a badge.
    virtual void showProgress(double progress, qint64 count) = 0;
    virtual void hideProgress() = 0;
    virtual void notify(const QString &summary) = 0;
};
