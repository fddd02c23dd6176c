// SPDX-License-Identifier: MIT
#include "tlssocketlink.h"

#include <QHostAddress>

// Carries a TlsSession over a TCP socket to localhost. Connecting starts the session and arriving
// bytes are fed to it; after each such step advance() sends the request once the session is open,
// gathers plaintext and writes out what the session has produced. The two step hooks run around
// start() and each feed(), not around advance().
TlsSocketLink::TlsSocketLink(TlsSession &session, QByteArray request, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_request(std::move(request))
{
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        if (m_beforeEachStep)
            m_beforeEachStep();
        m_session.start();
        if (m_afterEachStep)
            m_afterEachStep();
        advance();
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &TlsSocketLink::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &TlsSocketLink::onDisconnected);
}

void TlsSocketLink::connectTo(quint16 port)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
}

bool TlsSocketLink::finished() const
{
    const TlsSession::State state = m_session.state();
    return state == TlsSession::State::Closed || state == TlsSession::State::Failed;
}

void TlsSocketLink::onReadyRead()
{
    const QByteArray bytes = m_socket.readAll();
    const qsizetype chunk = m_feedChunk > 0 ? m_feedChunk : bytes.size();
    // With m_feedChunk 4, ten bytes go in as 4, 4 and 2. Bytes left once the session has finished
    // are dropped.
    for (qsizetype at = 0; at < bytes.size() && !finished(); at += chunk) {
        if (m_beforeEachStep)
            m_beforeEachStep();
        m_session.feed(QByteArrayView(bytes).sliced(at, std::min(chunk, bytes.size() - at)));
        if (m_afterEachStep)
            m_afterEachStep();
        advance();
    }
}

void TlsSocketLink::onDisconnected()
{
    if (m_closing)
        return;
    // Taken before peerClosed(), which may itself change the state.
    m_endedByPeerClose = !finished();
    m_session.peerClosed();
    advance();
}

void TlsSocketLink::advance()
{
    if (m_session.state() == TlsSession::State::Open && !m_requestSent) {
        // Written before takeOutgoing(), so that what it produces can leave in this same pass.
        m_requestSent = true;
        m_session.write(m_request);
    }
    m_plaintext += m_session.takePlaintext();
    const QByteArray outgoing = m_session.takeOutgoing();
    if (!outgoing.isEmpty() && m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.write(outgoing);
    if (finished() && !m_closing) {
        // Set before disconnecting, since disconnected may be emitted from within that call and
        // onDisconnected() must not take it for the peer's close.
        m_closing = true;
        m_socket.disconnectFromHost();
    }
}
