// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Where the status token is taken from.
enum class StatusRule {
    // The first block of bytes that arrives, however short: the window's.
    FirstBlock,
    // The whole status line, however the network splits it: the reply up to
    // its first line feed, or all of it when the proxy closes first.
    StatusLine,
};

// What a reply must hold for its proxy to be working, beyond the status
// rule, and how long it may take. The defaults are the rule alone, with no
// time limit: the window's own check.
struct ReplyRule
{
    // Each phase after the connect (a handshake, TLS, the reply), from its
    // start to its end; 0 waits until the connection ends it.
    int timeoutMs = 0;
    // Bytes that must appear in the reply, as it comes off the wire; empty
    // for the status rule alone.
    QByteArray expect;
    StatusRule status = StatusRule::FirstBlock;
    // The whole reply is read and kept, at most kReplyLimit bytes of it: a
    // working verdict waits for its end (its Content-Length, or the close).
    bool keepReply = false;

    bool hasTimeout() const { return timeoutMs > 0; }
};

// The verdict on one reply, block by block, as every check makes it.
//
// The proxy is working only when the status token is exactly "200". With
// an expected text the reply is read on, at most kReplyLimit bytes of it,
// until the text appears; without one the status decides.
class ReplyJudge
{
public:
    enum class Verdict { Working, NotWorking, Undecided };

    // The most of a reply read for an expected text or a status line.
    static constexpr qsizetype kReplyLimit = 1 << 20;

    explicit ReplyJudge(const ReplyRule &rule = {});

    // Starts on a new reply.
    void reset();
    // Takes the next block of the reply.
    Verdict take(QByteArrayView block);
    // The proxy closed the connection: the verdict on what it sent.
    Verdict peerClosed();
    // The reply as it came, when the rule keeps it.
    const QByteArray &reply() const { return m_reply; }

    bool seenData() const { return m_read > 0; }
    bool hasStatus() const { return m_hasStatus; }
    // The status token, once the status is known.
    const QByteArray &statusToken() const { return m_statusToken; }
    // Why a reply with status 200 is not working: the expected text did not
    // come; empty otherwise.
    QString reason() const { return m_reason; }
    // Why the reply time-out ended the check: nothing came, the status line
    // did not end, or the expected text did not come.
    QString timedOutReason(int timeoutMs) const;
    // Whole or decimal seconds, as the user gave them ("15", "1.5").
    static QString secondsText(int milliseconds);

private:
    Verdict judge(QByteArrayView block);
    Verdict takeStatus(QByteArrayView status);
    Verdict lookForText(QByteArrayView fresh);
    // With the reply kept: working once the whole of it has come.
    Verdict whenWhole(Verdict verdict);
    bool isWhole() const;

    QByteArray m_expect;
    StatusRule m_rule = StatusRule::FirstBlock;
    bool m_keepReply = false;
    QByteArray m_reply;
    bool m_tooLong = false; // kept, and past kReplyLimit
    bool m_passed = false; // status and text as asked: only the end is waited for
    QByteArray m_statusLine; // the status line so far, while it has not ended
    QByteArray m_statusToken;
    QByteArray m_tail; // the end of the reply so far, where the text may start
    QString m_reason;
    qsizetype m_read = 0;
    qsizetype m_searched = 0; // of the reply, for the expected text
    bool m_hasStatus = false;
};
