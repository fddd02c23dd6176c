// SPDX-License-Identifier: MIT
#include "loopbackrelay.h"

#include <QTcpSocket>

// Opens its own connection to the local port, reports the outcome once, and after relay() copies
// bytes both ways. Either side's close first flushes what that side still had, then closes the
// other, and the relay deletes itself when both are unconnected.
LoopbackRelay::LoopbackRelay(QTcpSocket *client, quint16 port, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_upstream(new QTcpSocket(this))
{
    connect(m_upstream, &QTcpSocket::connected, this, [this] {
        m_opened = true;
        Q_EMIT opened(m_upstream->localAddress(), m_upstream->localPort());
    });
    connect(m_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // After opening, an error is not reported here; the disconnected signal ends the tunnel.
        if (!m_opened)
            Q_EMIT failed(error);
    });
    connect(m_upstream, &QTcpSocket::readyRead, this, &LoopbackRelay::fromUpstream);
    connect(m_upstream, &QTcpSocket::disconnected, this, &LoopbackRelay::onUpstreamClosed);
    m_upstream->connectToHost(QHostAddress::LocalHost, port);
}

LoopbackRelay::~LoopbackRelay()
{
    // The upstream is a child, destroyed after this destructor; its signals must not reach a relay
    // already half gone.
    m_upstream->disconnect(this);
    if (m_client)
        m_client->disconnect(this);
}

void LoopbackRelay::relay(const QByteArray &fromClientSoFar)
{
    // A second call does nothing, so no signal is connected twice.
    if (!m_opened || m_relaying || !m_client)
        return;
    m_relaying = true;
    m_upstream->write(fromClientSoFar);
    connect(m_client, &QTcpSocket::readyRead, this, &LoopbackRelay::fromClient);
    connect(m_client, &QTcpSocket::disconnected, this, &LoopbackRelay::onClientClosed);
    // What came while the upstream was still connecting, and anything the
    // upstream sent before the tunnel was told open.
    fromClient();
    fromUpstream();
    // A client that closed before the connections above were made will not signal it again.
    if (m_client->state() != QAbstractSocket::ConnectedState)
        onClientClosed();
}

void LoopbackRelay::fromClient()
{
    if (m_client && m_client->bytesAvailable() > 0)
        m_upstream->write(m_client->readAll());
}

void LoopbackRelay::fromUpstream()
{
    if (m_relaying && m_client && m_upstream->bytesAvailable() > 0)
        m_client->write(m_upstream->readAll());
}

void LoopbackRelay::onClientClosed()
{
    // Bytes that arrived along with the close are still unread and would be lost.
    fromClient();
    m_upstream->disconnectFromHost();
    deleteWhenBothClosed();
}

void LoopbackRelay::onUpstreamClosed()
{
    if (!m_relaying)
        return; // the fake proxy answers for a tunnel that never opened
    fromUpstream();
    if (m_client)
        m_client->disconnectFromHost();
    deleteWhenBothClosed();
}

void LoopbackRelay::deleteWhenBothClosed()
{
    if ((!m_client || m_client->state() == QAbstractSocket::UnconnectedState)
        && m_upstream->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}
