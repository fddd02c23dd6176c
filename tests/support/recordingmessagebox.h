// SPDX-License-Identifier: MIT
#pragma once

#include "messagebox.h"

#include <QList>
#include <QString>

#include <functional>

// Remembers every message instead of showing it.
class RecordingMessageBox final : public MessageBox
{
public:
    struct Shown
    {
        QString text;
        QString caption;
        Icon icon;
    };

    void show(const QString &text, const QString &caption, Icon icon) override
    {
        shown.append({text, caption, icon});
        ++m_open;
        mostOpenAtOnce = qMax(mostOpenAtOnce, m_open);
        if (whileShown)
            whileShown();
        --m_open;
    }

    QList<Shown> shown;
    // Runs while the box is up, as events in its own loop would.
    std::function<void()> whileShown;
    int mostOpenAtOnce = 0;

private:
    int m_open = 0;
};
