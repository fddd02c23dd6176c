// SPDX-License-Identifier: MIT
#pragma once

#include "epollset.h"
#include "judgerequestreader.h"
#include "judgeresponse.h"

#include <QByteArray>

#include <functional>

// One connection to the judge, from its accept to its close: the request
// head read, the one answer written, and then, where the client may still
// be sending, what it sends read and dropped until it closes, so that the
// close does not reset the connection before the client has read the
// answer (a close with unread bytes sends a reset, which may throw away
// the answer still in the client's buffers).
//
// The owner keeps the time: each phase (the head, then the answer and the
// drain) must end within its time-out, and a connection still open then is
// dropped with expire(). What the connection asks of its owner comes back
// as a Progress.
class JudgeConnection final : public EpollSet::Watcher
{
public:
    enum class Progress {
        NextPhase, // the head is in: the time-out starts again
        Done, // closed; the owner may free it after the turn
    };

    // One line per request: peer, method, target, status.
    using Log = std::function<void(
        const JudgePeer &peer, QByteArrayView method, QByteArrayView target, QByteArrayView status)>;

    // Takes over the accepted, non-blocking socket. The owner is told of
    // its progress through the function handed in.
    JudgeConnection(
        int socket, JudgePeer peer, EpollSet &events, const Log &log, std::function<void(Progress)> progressed);
    ~JudgeConnection();

    JudgeConnection(const JudgeConnection &) = delete;
    JudgeConnection &operator=(const JudgeConnection &) = delete;

    // Reads what has come already (on a near peer the request is often
    // there at the accept) and watches the socket for the rest.
    void start();
    // The phase's time is up: closes, logging a head that never came.
    void expire();

    bool isClosed() const { return m_socket < 0; }

private:
    enum class Phase { Head, Answer, Drain };

    void onEvents(std::uint32_t events) override;
    void readHead();
    void answer(QByteArray bytes, bool drainAfter);
    void writeAnswer();
    void drain();
    void watch(std::uint32_t events);
    void close();
    void report(Progress progress);

    int m_socket;
    JudgePeer m_peer;
    EpollSet &m_events;
    const Log &m_log;
    std::function<void(Progress)> m_progressed;
    Phase m_phase = Phase::Head;
    JudgeRequestReader m_reader;
    QByteArray m_answer;
    qsizetype m_written = 0;
    bool m_drainAfter = false;
    qsizetype m_drained = 0;
    std::uint32_t m_watched = 0; // events asked of the set, 0 before the first
};
