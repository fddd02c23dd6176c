// SPDX-License-Identifier: MIT
#include "progressline.h"

#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Keeps the latest counts and paints them over one line of standard error, from a repeating timer
// and whenever draw() is called. update() only stores numbers, so results can come much faster
// than the line is redrawn. When standard error is not a terminal, the timer never starts and
// nothing is written.
constexpr int kRedrawMs = 250;

// Two units at most, the smaller one cut, not rounded: 125 gives "2 min 5 s" and 3725 gives "1 h 2
// min".
QString duration(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds / 60 % 60);
}

// A line no wider than the terminal: a longer one would wrap, and every
// redraw leave a stale copy above it.
QString fitted(const QString &text)
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return text;
    const qsizetype room = qsizetype(size.ws_col) - 1;
    return text.size() > room ? text.left(qMax<qsizetype>(room, 0)) : text;
}

void writeLine(const QString &text, bool endLine = false)
{
    // Back to the start of the line and cleared, so a shorter text leaves
    // nothing of a longer one.
    // The summary, written once, may wrap; only a line drawn again is cut.
    const QByteArray bytes = "\r\033[K" + (endLine ? text + u'\n' : fitted(text)).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

ProgressLine::ProgressLine(qsizetype total, QObject *parent)
    : QObject(parent)
    , m_total(total)
    , m_shown(::isatty(STDERR_FILENO) == 1)
    , m_outputIsTerminal(::isatty(STDOUT_FILENO) == 1)
{
    m_elapsed.start();
    if (!m_shown)
        return;
    connect(&m_redraw, &QTimer::timeout, this, &ProgressLine::draw);
    m_redraw.start(kRedrawMs);
    draw();
}

void ProgressLine::update(qsizetype checked, qsizetype working, const std::optional<Levels> &levels)
{
    m_checked = checked;
    m_working = working;
    m_levels = levels;
}

void ProgressLine::clear()
{
    if (m_shown)
        writeLine({});
}

void ProgressLine::draw()
{
    if (!m_shown)
        return;
    writeLine(progressText(m_checked, m_total, m_working, m_elapsed.elapsed(), m_levels));
}

void ProgressLine::finish(bool stopped)
{
    m_redraw.stop();
    if (m_shown)
        writeLine(summaryText(m_checked, m_total, m_working, m_elapsed.elapsed(), stopped, m_levels), true);
}

namespace {

QString levelsText(const std::optional<ProgressLine::Levels> &levels)
{
    if (!levels)
        return {};
    return QStringLiteral(" (%1 transparent, %2 anonymous, %3 elite)")
        .arg(levels->transparent)
        .arg(levels->anonymous)
        .arg(levels->elite);
}

} // namespace

QString ProgressLine::progressText(
    qsizetype checked, qsizetype total, qsizetype working, qint64 elapsedMs, const std::optional<Levels> &levels)
{
    const QString counted = total < 0 ? QString::number(checked) : QStringLiteral("%1/%2").arg(checked).arg(total);
    QString text = QStringLiteral("%1 checked, %2 working").arg(counted).arg(working) + levelsText(levels);
    if (checked == 0 || elapsedMs <= 0)
        return text;
    const double rate = checked * 1000.0 / double(elapsedMs);
    text += QStringLiteral(", %1 checks/s").arg(rate, 0, 'f', rate < 10 ? 1 : 0);
    if (total < 0)
        return text;
    const qint64 leftS = qint64(double(total - checked) / rate + 0.5);
    return text + QStringLiteral(", %1 left").arg(duration(leftS));
}

QString ProgressLine::summaryText(qsizetype checked, qsizetype total, qsizetype working, qint64 elapsedMs, bool stopped,
    const std::optional<Levels> &levels)
{
    const QString counts = QStringLiteral("%1 working%2, %3 not working, in %4")
                               .arg(working)
                               .arg(levelsText(levels))
                               .arg(checked - working)
                               .arg(duration((elapsedMs + 500) / 1000));
    if (stopped && total < 0)
        return QStringLiteral("Stopped after %1 entries: ").arg(checked) + counts;
    if (stopped)
        return QStringLiteral("Stopped after %1 of %2 entries: ").arg(checked).arg(total) + counts;
    return QStringLiteral("Checked %1 entries: ").arg(checked) + counts;
}
