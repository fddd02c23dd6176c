// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// What a reply must hold for its proxy to be working, beyond the status
// rule, and how long it may take. The defaults are the rule alone, with no
// time limit: the window's own check.
struct ReplyRule
{
    // The whole reply phase, from the connection to the verdict; 0 waits
    // until the connection ends it.
    int timeoutMs = 0;
    // Bytes that must appear in the reply, as it comes off the wire; empty
    // for the status rule alone.
    QByteArray expect;

    bool hasTimeout() const { return timeoutMs > 0; }
};

// The verdict on one reply, block by block, as every check makes it.
//
// The status token comes from the first block alone, and the proxy is
// working only when it is exactly "200". With an expected text the reply is
// read on past the first block, at most kReplyLimit bytes of it, until the
// text appears; without one the first block decides.
class ReplyJudge
{
public:
    enum class Verdict { Working, NotWorking, Undecided };

    // The most of a reply read for an expected text.
    static constexpr qsizetype kReplyLimit = 1 << 20;

    explicit ReplyJudge(const QByteArray &expect = {});

    // Starts on a new reply.
    void reset();
    // Takes the next block of the reply, one character per byte.
    Verdict take(const QString &block);

    bool seenData() const { return m_seenData; }
    // The status token of the first block; empty before it.
    const QString &statusToken() const { return m_statusToken; }
    // Why the reply time-out ended the check: nothing came, or the expected
    // text did not.
    QString timedOutReason(int timeoutMs) const;
    // Whole or decimal seconds, as the user gave them ("15", "1.5").
    static QString secondsText(int milliseconds);

private:
    QString m_expect; // one character per byte, as replies come
    QString m_statusToken;
    QString m_tail; // the end of the reply so far, where the text may start
    qsizetype m_read = 0;
    bool m_seenData = false;
};
