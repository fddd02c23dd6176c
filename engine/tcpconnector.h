// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QHostInfo;
class QSocketNotifier;

// Opens one TCP connection with a non-blocking connect() of its own, tried on
// each address of the host in turn, and hands the connected descriptor on.
//
// QTcpSocket's own connect is not used: when a peer resets the connection
// right after accepting it, before the event loop has seen the connect
// finish, QTcpSocket calls connect() again on the reset socket, which opens a
// new connection, and so on, tens of thousands a second, without ever
// reporting anything.
//
// After start(), exactly one of connected() or failed() follows, always
// from the event loop, unless abort() is called first.
class TcpConnector final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~TcpConnector() override;

    void start(const QString &host, quint16 port);
    // Drops the attempt; no signal of it follows.
    void abort();

Q_SIGNALS:
    // The receiver owns the descriptor from here on.
    void connected(qintptr descriptor);
    void failed(QAbstractSocket::SocketError error, const QString &description);

private:
    void onLookedUp(const QHostInfo &info);
    void connectNext();
    void onWritable();
    void closePending();
    void fail(QAbstractSocket::SocketError error, const QString &description);

    quint16 m_port = 0;
    QList<QHostAddress> m_addresses;
    int m_lookupId = -1;
    int m_descriptor = -1;
    QSocketNotifier *m_notifier = nullptr;
    int m_lastErrno = 0;
    quint64 m_attempt = 0;
};
