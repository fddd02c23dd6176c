// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The check run's progress on standard error while that is a terminal:
// checked of total, working, the rate and the time left, redrawn in place a
// few times a second, and a one-line summary at the end. Quiet when
// standard error is not a terminal.
class ProgressLine final : public QObject
{
    Q_OBJECT

public:
    explicit ProgressLine(qsizetype total, QObject *parent = nullptr);
    // Whether standard error is a terminal, so anything shows.
    bool isShown() const { return m_shown; }

    void update(qsizetype checked, qsizetype working);
    // Replaces the progress with the summary.
    void finish(bool stopped);

    static QString progressText(qsizetype checked, qsizetype total, qsizetype working, qint64 elapsedMs);
    static QString summaryText(qsizetype checked, qsizetype total, qsizetype working, qint64 elapsedMs, bool stopped);

private:
    void draw();

    const qsizetype m_total;
    const bool m_shown;
    qsizetype m_checked = 0;
    qsizetype m_working = 0;
    QElapsedTimer m_elapsed;
    QTimer m_redraw;
};
