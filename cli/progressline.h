// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <optional>

// The check run's progress on standard error while that is a terminal:
// checked of total, working, the rate and the time left, redrawn in place a
// few times a second, and a one-line summary at the end. Until the lists
// are read to their end the total is not known (-1): the line then counts
// what was checked, without the total and the time left. Quiet when
// standard error is not a terminal.
class ProgressLine final : public QObject
{
    Q_OBJECT

public:
    explicit ProgressLine(qsizetype total, QObject *parent = nullptr);

    // The working entries of each anonymity level, for a run against a
    // judge: transparent, anonymous, elite.
    struct Levels
    {
        qsizetype transparent = 0;
        qsizetype anonymous = 0;
        qsizetype elite = 0;
    };

    void update(qsizetype checked, qsizetype working, const std::optional<Levels> &levels = {});
    void setTotal(qsizetype total) { m_total = total; }
    // Standard output is a terminal too, most likely the same one: a line
    // written there must not land behind the progress.
    bool sharesTerminal() const { return m_shown && m_outputIsTerminal; }
    // Takes the progress off its line, for a line of standard output, and
    // draws it again below that.
    void clear();
    void draw();
    // Replaces the progress with the summary.
    void finish(bool stopped);

    static QString progressText(qsizetype checked, qsizetype total, qsizetype working, qint64 elapsedMs,
        const std::optional<Levels> &levels = {});
    static QString summaryText(qsizetype checked, qsizetype total, qsizetype working, qint64 elapsedMs, bool stopped,
        const std::optional<Levels> &levels = {});

private:
    qsizetype m_total;
    const bool m_shown;
    const bool m_outputIsTerminal;
    qsizetype m_checked = 0;
    qsizetype m_working = 0;
    std::optional<Levels> m_levels;
    QElapsedTimer m_elapsed;
    QTimer m_redraw;
};
