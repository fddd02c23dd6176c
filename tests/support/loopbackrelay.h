// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

class QTcpSocket;

// The tunnel of a fake proxy: a connection of its own to a port on
// 127.0.0.1, joined to the connection the proxy accepted, bytes both ways,
// until either side closes, whose close then goes on to the other once its
// last bytes have.
class LoopbackRelay final : public QObject
{
    Q_OBJECT

public:
    // Connects to 127.0.0.1:port at once; opened() or failed() says how
    // that went. The client's bytes are the caller's until relay().
    LoopbackRelay(QTcpSocket *client, quint16 port, QObject *parent = nullptr);
    ~LoopbackRelay() override;

    // Once opened: sends what the client sent so far, then relays.
    void relay(const QByteArray &fromClient);

Q_SIGNALS:
    // The address and port the relay's connection went out from.
    void opened(const QHostAddress &boundAddress, quint16 boundPort);
    void failed(QAbstractSocket::SocketError error);

private:
    void fromClient();
    void fromUpstream();
    void onClientClosed();
    void onUpstreamClosed();
    void deleteWhenBothClosed();

    QPointer<QTcpSocket> m_client;
    QTcpSocket *m_upstream; // a child
    bool m_opened = false;
    bool m_relaying = false;
};
