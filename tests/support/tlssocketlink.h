// SPDX-License-Identifier: MIT
#pragma once

#include "tlssession.h"

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>

#include <functional>

// Carries a TlsSession over a plain QTcpSocket to 127.0.0.1, in place of
// the connection through a proxy that a check would use: the session's
// outgoing bytes go to the socket, the socket's bytes into the session, the
// socket's close to peerClosed(). Once the session is open it sends the
// request; once it is closed or failed it sends what is left (an alert, a
// close_notify) and closes the socket.
class TlsSocketLink : public QObject
{
    Q_OBJECT

public:
    TlsSocketLink(TlsSession &session, QByteArray request, QObject *parent = nullptr);

    // Hands what arrives to the session this many bytes at a time (1: a
    // byte at a time); all at once by default.
    void setFeedChunk(qsizetype bytes) { m_feedChunk = bytes; }
    // Run right before and right after start() and every feed(): a test's
    // way to disturb the session's thread between its steps, and to look at
    // it before anything else runs.
    void setStepHooks(std::function<void()> before, std::function<void()> after)
    {
        m_beforeEachStep = std::move(before);
        m_afterEachStep = std::move(after);
    }
    void connectTo(quint16 port);

    // Whether the session has come to its end, Closed or Failed.
    bool finished() const;
    // All the session decrypted.
    QByteArray plaintext() const { return m_plaintext; }
    // Whether it was the peer's close of the connection (peerClosed) that
    // ended the session, rather than what the peer sent.
    bool endedByPeerClose() const { return m_endedByPeerClose; }

private:
    void onReadyRead();
    void onDisconnected();
    void advance(); // after every step of the session

    TlsSession &m_session;
    QByteArray m_request;
    QTcpSocket m_socket;
    QByteArray m_plaintext;
    std::function<void()> m_beforeEachStep;
    std::function<void()> m_afterEachStep;
    qsizetype m_feedChunk = 0;
    bool m_requestSent = false;
    bool m_closing = false;
    bool m_endedByPeerClose = false;
};
