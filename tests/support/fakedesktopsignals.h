// SPDX-License-Identifier: MIT
#pragma once

#include "desktopsignals.h"

#include <QList>
#include <QString>

// Remembers what the window would tell the desktop.
class FakeDesktopSignals final : public DesktopSignals
{
public:
    struct Progress
    {
        double progress;
        qint64 count;
    };

    // Every call adds to the history, repeats included, while hideProgress() clears only the flag.
    // A test can therefore still read the values shown after the progress is hidden, and check
    // visibility separately.
    void showProgress(double progress, qint64 count) override
    {
        progressShown.append({progress, count});
        progressVisible = true;
    }
    void hideProgress() override { progressVisible = false; }
    void notify(const QString &summary) override { notified.append(summary); }

    QList<Progress> progressShown;
    bool progressVisible = false;
    QStringList notified;
};
