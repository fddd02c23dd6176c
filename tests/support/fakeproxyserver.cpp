// SPDX-License-Identifier: MIT
#include "fakeproxyserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

FakeProxyServer::FakeProxyServer(Behaviour behaviour, QByteArray reply, QObject *parent)
    : QObject(parent)
    , m_behaviour(behaviour)
    , m_reply(std::move(reply))
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeProxyServer::onNewConnection);
}

bool FakeProxyServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QList<QByteArray> FakeProxyServer::requests() const
{
    QList<QByteArray> result;
    for (const Connection &connection : m_connections)
        result.append(connection.received);
    return result;
}

void FakeProxyServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const qsizetype index = m_connections.size();
        m_connections.append(Connection{socket, {}, false});
        connect(socket, &QTcpSocket::readyRead, this, [this, index] { onReadyRead(index); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (m_behaviour == Behaviour::CloseWithoutReply)
            socket->disconnectFromHost();
    }
}

void FakeProxyServer::onReadyRead(qsizetype index)
{
    Connection &connection = m_connections[index];
    connection.received += connection.socket->readAll();
    if (connection.answered || !connection.received.contains("\r\n\r\n"))
        return;
    connection.answered = true;
    answer(connection.socket);
}

void FakeProxyServer::answer(QTcpSocket *socket)
{
    QPointer<QTcpSocket> guarded(socket);
    switch (m_behaviour) {
    case Behaviour::Reply:
        socket->write(m_reply);
        socket->disconnectFromHost();
        break;
    case Behaviour::SplitReply:
        socket->write(m_reply.left(m_splitAt));
        socket->flush();
        QTimer::singleShot(m_delayMs, this, [guarded, rest = m_reply.mid(m_splitAt)] {
            if (guarded && guarded->state() == QAbstractSocket::ConnectedState) {
                guarded->write(rest);
                guarded->disconnectFromHost();
            }
        });
        break;
    case Behaviour::DelayedReply:
        QTimer::singleShot(m_delayMs, this, [guarded, reply = m_reply] {
            if (guarded && guarded->state() == QAbstractSocket::ConnectedState) {
                guarded->write(reply);
                guarded->disconnectFromHost();
            }
        });
        break;
    case Behaviour::Silent:
    case Behaviour::CloseWithoutReply:
        break;
    }
}

quint16 refusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
