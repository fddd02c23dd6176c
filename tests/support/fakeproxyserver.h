// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A proxy on 127.0.0.1 that answers every connection the same way. It waits
// for the end of the request (a blank line) before it answers, and keeps
// what each connection sent.
class FakeProxyServer : public QObject
{
    Q_OBJECT

public:
    enum class Behaviour {
        Reply,           // send the reply, then close
        SplitReply,      // send the reply's first part, then the rest after a pause
        DelayedReply,    // send the reply after a delay, then close
        Silent,          // read the request and never answer
        CloseWithoutReply,
    };

    explicit FakeProxyServer(Behaviour behaviour, QByteArray reply = {}, QObject *parent = nullptr);

    bool listen(); // on 127.0.0.1, a free port
    quint16 port() const { return m_server.serverPort(); }

    void setDelayMs(int ms) { m_delayMs = ms; }
    void setSplitAt(qsizetype at) { m_splitAt = at; }

    // What each connection sent, in order of connection.
    QList<QByteArray> requests() const;
    int connectionCount() const { return int(m_connections.size()); }

private:
    struct Connection
    {
        QTcpSocket *socket;
        QByteArray received;
        bool answered = false;
    };

    void onNewConnection();
    void onReadyRead(qsizetype index);
    void answer(QTcpSocket *socket);

    Behaviour m_behaviour;
    QByteArray m_reply;
    int m_delayMs = 0;
    qsizetype m_splitAt = 0;
    QTcpServer m_server;
    QList<Connection> m_connections;
};

// A port on 127.0.0.1 where nothing listens.
quint16 refusedPort();
