// SPDX-License-Identifier: MIT
#include "replyjudge.h"

#include "probe.h"

#include <utility>

namespace {

const QString kTextNotInFirstMiB = QStringLiteral("Expected text not in the first 1 MiB of the reply");
const QString kTextNotInReply = QStringLiteral("Expected text not in the reply");
const QString kReplyTooLong = QStringLiteral("The reply is longer than 1 MiB");

// The value of the Content-Length header in a head, or -1.
qsizetype contentLength(QByteArrayView head)
{
    for (qsizetype at = head.indexOf('\n'); at >= 0 && at + 1 < head.size(); at = head.indexOf('\n', at + 1)) {
        QByteArrayView line = head.sliced(at + 1);
        line = line.first(qMax<qsizetype>(line.indexOf('\n'), 0));
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.first(colon).trimmed().compare("content-length", Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const qsizetype length = line.sliced(colon + 1).trimmed().toLongLong(&ok);
        return ok && length >= 0 ? length : -1;
    }
    return -1;
}

} // namespace

ReplyJudge::ReplyJudge(const ReplyRule &rule)
    : m_expect(rule.expect)
    , m_rule(rule.status)
    , m_keepReply(rule.keepReply)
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
    m_reply.clear();
    m_tooLong = false;
    m_passed = false;
}

ReplyJudge::Verdict ReplyJudge::take(QByteArrayView block)
{
    if (block.isEmpty())
        return Verdict::Undecided;
    if (!m_keepReply)
        return judge(block);
    const qsizetype room = kReplyLimit - m_reply.size();
    m_reply.append(block.first(qMin(room, block.size())));
    m_tooLong = m_tooLong || block.size() > room;
    return whenWhole(m_passed ? Verdict::Working : judge(block));
}

ReplyJudge::Verdict ReplyJudge::whenWhole(Verdict verdict)
{
    if (verdict != Verdict::Working)
        return verdict;
    m_passed = true;
    if (isWhole())
        return Verdict::Working;
    if (m_tooLong) {
        m_reason = kReplyTooLong;
        return Verdict::NotWorking;
    }
    return Verdict::Undecided;
}

bool ReplyJudge::isWhole() const
{
    // The head, its last line end with it, and where the body starts.
    qsizetype headEnd = m_reply.indexOf("\r\n\r\n");
    qsizetype headSize = headEnd + 2;
    qsizetype bodyStart = headEnd + 4;
    if (headEnd < 0) {
        headEnd = m_reply.indexOf("\n\n");
        headSize = headEnd + 1;
        bodyStart = headEnd + 2;
    }
    if (headEnd < 0)
        return false;
    const qsizetype length = contentLength(QByteArrayView(m_reply).first(headSize));
    // Without a length, only the close tells the end.
    return length >= 0 && m_reply.size() - bodyStart >= length;
}

ReplyJudge::Verdict ReplyJudge::judge(QByteArrayView block)
{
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
    if (m_passed)
        return Verdict::Working; // the whole reply: it ends here
    if (!m_hasStatus) {
        const QByteArray line = std::exchange(m_statusLine, QByteArray());
        const Verdict verdict = takeStatus(line);
        if (verdict == Verdict::Working)
            return Verdict::Working;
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
    if (m_passed)
        return QLatin1String("The reply did not end") + within;
    return kTextNotInReply + within;
}

QString ReplyJudge::secondsText(int milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'g', 10);
}
