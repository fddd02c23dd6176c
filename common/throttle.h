// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

// Runs an update at most once an interval. A request after a quiet interval
// runs it at once; requests that come faster are gathered, and the update runs
// once when the interval since its last run is over. A list or a log that
// changes thousands of times a second so costs a few updates a second, and
// a single change still shows without delay.
class Throttle
{
public:
    Throttle(int intervalMs, std::function<void()> update)
        : m_intervalMs(intervalMs)
        , m_update(std::move(update))
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { run(); });
    }

    void request()
    {
        if (m_timer.isActive())
            return;
        const qint64 sinceMs = m_sinceRun.isValid() ? m_sinceRun.elapsed() : m_intervalMs;
        if (sinceMs >= m_intervalMs)
            run();
        else
            m_timer.start(int(m_intervalMs - sinceMs));
    }

    // Runs a gathered update now, as before the user acts on what is shown.
    void flush()
    {
        if (m_timer.isActive())
            run();
    }

    bool isPending() const { return m_timer.isActive(); }

private:
    void run()
    {
        m_timer.stop();
        m_sinceRun.start();
        m_update();
    }

    const int m_intervalMs;
    std::function<void()> m_update;
    QTimer m_timer;
    QElapsedTimer m_sinceRun;
};
