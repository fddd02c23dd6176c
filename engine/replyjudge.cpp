// SPDX-License-Identifier: MIT
#include "replyjudge.h"

#include "probe.h"

ReplyJudge::ReplyJudge(const QByteArray &expect)
    : m_expect(QString::fromLatin1(expect))
{
}

void ReplyJudge::reset()
{
    m_statusToken.clear();
    m_tail.clear();
    m_read = 0;
    m_seenData = false;
}

ReplyJudge::Verdict ReplyJudge::take(const QString &block)
{
    if (!m_seenData) {
        m_seenData = true;
        m_statusToken = Probe::statusToken(block).toString();
        if (m_statusToken != u"200")
            return Verdict::NotWorking;
        if (m_expect.isEmpty())
            return Verdict::Working;
    }
    // Only what may hold the text is looked at: the last bytes of the reply
    // before this block, which may hold its start, and the block up to the
    // limit.
    const QStringView fresh = QStringView(block).first(qMin(block.size(), kReplyLimit - m_read));
    m_read += fresh.size();
    m_tail += fresh;
    if (m_tail.contains(m_expect))
        return Verdict::Working;
    if (m_read >= kReplyLimit)
        return Verdict::NotWorking;
    m_tail = m_tail.right(m_expect.size() - 1);
    return Verdict::Undecided;
}

QString ReplyJudge::timedOutReason(int timeoutMs) const
{
    const QString within = QLatin1String(" within ") + secondsText(timeoutMs) + QLatin1String(" s");
    return (m_seenData ? QLatin1String("Expected text not in the reply") : QLatin1String("No reply")) + within;
}

QString ReplyJudge::secondsText(int milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'g', 10);
}
