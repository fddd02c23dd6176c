// SPDX-License-Identifier: MIT
#include "replyjudge.h"

#include "probe.h"

#include <utility>

namespace {

const QString kTextNotInFirstMiB = QStringLiteral("Expected text not in the first 1 MiB of the reply");
const QString kTextNotInReply = QStringLiteral("Expected text not in the reply");

} // namespace

ReplyJudge::ReplyJudge(const ReplyRule &rule)
    : m_expect(rule.expect)
    , m_rule(rule.status)
{
}

void ReplyJudge::reset()
{
    m_statusLine.clear();
    m_statusToken.clear();
    m_tail.clear();
    m_reason.clear();
    m_read = 0;
    m_searched = 0;
    m_hasStatus = false;
}

ReplyJudge::Verdict ReplyJudge::take(QByteArrayView block)
{
    if (block.isEmpty())
        return Verdict::Undecided;
    m_read += block.size();
    if (m_hasStatus)
        return lookForText(block);
    if (m_rule == StatusRule::FirstBlock)
        return takeStatus(block);

    const qsizetype lineEnd = block.indexOf('\n');
    const qsizetype room = kReplyLimit - m_statusLine.size();
    if (lineEnd < 0 && block.size() < room) {
        m_statusLine.append(block);
        return Verdict::Undecided;
    }
    // The line has ended, or is as long as any reply is read.
    const qsizetype taken = qMin(lineEnd < 0 ? block.size() : lineEnd + 1, room);
    const QByteArrayView line = block.first(taken);
    Verdict verdict;
    if (m_statusLine.isEmpty()) {
        verdict = takeStatus(line); // nothing held: no copy
    } else {
        m_statusLine.append(line);
        verdict = takeStatus(std::exchange(m_statusLine, QByteArray()));
    }
    return verdict == Verdict::Undecided ? lookForText(block.sliced(taken)) : verdict;
}

ReplyJudge::Verdict ReplyJudge::takeStatus(QByteArrayView status)
{
    if (!m_hasStatus) {
        m_hasStatus = true;
        m_statusToken = Probe::statusToken(status).toByteArray();
        if (m_statusToken != "200")
            return Verdict::NotWorking;
        if (m_expect.isEmpty())
            return Verdict::Working;
    }
    return lookForText(status);
}

ReplyJudge::Verdict ReplyJudge::lookForText(QByteArrayView fresh)
{
    if (m_expect.isEmpty())
        return Verdict::Working;
    // Only what may hold the text is looked at: the last bytes of the reply
    // before this block, which may hold its start, and the block up to the
    // limit.
    const QByteArrayView inLimit = fresh.first(qMin(fresh.size(), kReplyLimit - m_searched));
    m_searched += inLimit.size();
    m_tail += inLimit;
    if (m_tail.contains(m_expect))
        return Verdict::Working;
    if (m_searched >= kReplyLimit) {
        m_reason = kTextNotInFirstMiB;
        return Verdict::NotWorking;
    }
    m_tail = m_tail.right(m_expect.size() - 1);
    return Verdict::Undecided;
}

ReplyJudge::Verdict ReplyJudge::peerClosed()
{
    if (!m_hasStatus) {
        const QByteArray line = std::exchange(m_statusLine, QByteArray());
        const Verdict verdict = takeStatus(line);
        if (verdict != Verdict::Undecided)
            return verdict;
    }
    m_reason = kTextNotInReply;
    return Verdict::NotWorking;
}

QString ReplyJudge::timedOutReason(int timeoutMs) const
{
    const QString within = QLatin1String(" within ") + secondsText(timeoutMs) + QLatin1String(" s");
    if (!seenData())
        return QLatin1String("No reply") + within;
    if (!m_hasStatus)
        return QLatin1String("Status line not complete") + within;
    return kTextNotInReply + within;
}

QString ReplyJudge::secondsText(int milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'g', 10);
}
