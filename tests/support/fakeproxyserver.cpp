// SPDX-License-Identifier: MIT
#include "fakeproxyserver.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Accepts loopback connections and plays one scripted behaviour on each of them. Every accepted
// descriptor is first offered to takeRaw(); if that returns true, QTcpServer never sees it and no
// newConnection follows. Otherwise it becomes a QTcpSocket, onNewConnection() wires it up,
// onReadyRead() gathers bytes until the request's blank line, and answer() then acts once. Delayed
// answers run later from the event loop, so they check that the socket still exists and is
// connected before writing.
void FakeProxyServer::Listener::incomingConnection(qintptr descriptor)
{
    if (!takeRaw || !takeRaw(descriptor))
        QTcpServer::incomingConnection(descriptor);
}

FakeProxyServer::FakeProxyServer(Behaviour behaviour, QByteArray reply, QObject *parent)
    : QObject(parent)
    , m_behaviour(behaviour)
    , m_reply(std::move(reply))
{
    m_server.takeRaw = [this](qintptr descriptor) { return takeRaw(descriptor); };
    connect(&m_server, &QTcpServer::newConnection, this, &FakeProxyServer::onNewConnection);
}

FakeProxyServer::~FakeProxyServer()
{
    // Only NeverRead leaves descriptors here, and no QTcpSocket owns them, so they must be closed
    // by hand.
    for (const int descriptor : std::as_const(m_rawSockets))
        ::close(descriptor);
}

bool FakeProxyServer::listen(const QHostAddress &address)
{
    return m_server.listen(address, 0);
}

QList<QByteArray> FakeProxyServer::requests() const
{
    QList<QByteArray> result;
    // A request still arriving is listed with the bytes received so far; descriptors taken raw
    // have no record and do not appear.
    for (const auto &connection : m_connections)
        result.append(connection->received);
    return result;
}

int FakeProxyServer::openConnectionCount() const
{
    // Raw descriptors count without a state check, as nothing here watches them for a close by the
    // peer.
    int open = int(m_rawSockets.size());
    for (const auto &connection : m_connections)
        open += connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return open;
}

qint64 FakeProxyServer::unsentBytes() const
{
    qint64 unsent = 0;
    for (const auto &connection : m_connections) {
        // A socket that is closing still counts, because disconnectFromHost() keeps it open until
        // its buffered bytes are written.
        if (connection->socket && connection->socket->state() != QAbstractSocket::UnconnectedState)
            unsent += connection->socket->bytesToWrite();
    }
    return unsent;
}

bool FakeProxyServer::takeRaw(qintptr descriptor)
{
    switch (m_behaviour) {
    case Behaviour::ResetOnAccept: {
        // Closing with a zero linger time sends RST instead of FIN.
        const linger abortive{1, 0};
        ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(int(descriptor));
        // Counted here because onNewConnection() never runs for a descriptor taken raw.
        ++m_accepted;
        return true;
    }
    case Behaviour::NeverRead:
        m_rawSockets.append(int(descriptor));
        ++m_accepted;
        return true;
    default:
        return false;
    }
}

void FakeProxyServer::onNewConnection()
{
    // One signal may stand for several queued connections, so the loop empties the queue.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_accepted;
        // Owned by the socket's handlers, and by the record when there is one.
        const auto connection = std::make_shared<Connection>(Connection{socket, {}, false});
        if (m_recording)
            m_connections.append(connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { onReadyRead(*connection); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 bytes) { m_bytesSent += bytes; });
        // Once the socket is deleted, the QPointers to it turn null, which the counting methods
        // and the delayed answers rely on.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (m_behaviour == Behaviour::CloseWithoutReply)
            socket->disconnectFromHost();
    }
}

void FakeProxyServer::onReadyRead(Connection &connection)
{
    connection.received += connection.socket->readAll();
    // The search covers everything received, so a blank line split between two reads is still
    // found. Bytes after the answer are kept but never cause a second one.
    if (connection.answered || !connection.received.contains("\r\n\r\n"))
        return;
    connection.answered = true;
    if (!m_recording)
        connection.received = QByteArray();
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
    case Behaviour::ReplyKeepOpen:
        socket->write(m_reply);
        break;
    case Behaviour::SplitReply:
        socket->write(m_reply.left(m_splitAt));
        // Pushes the first part out now, so that it does not sit in the buffer and leave together
        // with the rest. With a split at 4, "HTTP/1.1" goes out as "HTTP" and, after the delay,
        // "/1.1".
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
    case Behaviour::Flood:
        // Rebuilt only when setFloodBytes() has changed the size since the last flood.
        if (m_flood.size() != m_floodBytes)
            m_flood = QByteArray(m_floodBytes, 'x');
        socket->write(m_reply);
        socket->write(m_flood); // shared with the socket's buffer, not copied
        socket->disconnectFromHost();
        break;
    case Behaviour::Trickle: {
        // Child of the socket, so the ticking ends when the socket is deleted.
        auto *timer = new QTimer(socket);
        timer->setInterval(m_delayMs);
        // Shared because connect() stores a copy of the lambda: the direct call below and the
        // timer's copy must advance the same position.
        const auto sent = std::make_shared<qsizetype>(0);
        const auto sendNext = [guarded, timer, sent, reply = m_reply] {
            if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
                return;
            // The close takes a tick of its own: a 3-byte reply sends bytes at once and on ticks 1
            // and 2, then disconnects on tick 3.
            if (*sent == reply.size()) {
                timer->stop();
                guarded->disconnectFromHost();
                return;
            }
            guarded->write(reply.mid((*sent)++, 1));
        };
        connect(timer, &QTimer::timeout, socket, sendNext);
        sendNext();
        timer->start();
        break;
    }
    case Behaviour::ReplyWhenTold:
        m_waiting.append(guarded);
        break;
    case Behaviour::Silent:
    case Behaviour::CloseWithoutReply:
    case Behaviour::ResetOnAccept:
    case Behaviour::NeverRead:
        break;
    }
}

void FakeProxyServer::answerWaiting()
{
    // The list is emptied before anything is written, so each connection is answered at most once
    // and a later call sees only newer requests.
    for (const QPointer<QTcpSocket> &socket : std::exchange(m_waiting, {})) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(m_reply);
            socket->disconnectFromHost();
        }
    }
}

quint16 refusedPort()
{
    // Bound and never listening, for the life of the test process: a connect
    // to it is refused, and nothing else can take the port meanwhile.
    static const quint16 port = [] {
        const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The zeroed address asks for port 0, so the kernel picks a free one and getsockname()
        // reads back which.
        if (holder < 0 || ::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(holder, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("no port to hold on 127.0.0.1");
        return ntohs(address.sin_port);
    }();
    return port;
}
