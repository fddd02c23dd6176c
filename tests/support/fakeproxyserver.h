// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <functional>
#include <memory>

class QTcpSocket;

// A proxy on 127.0.0.1 that answers every connection the same way. It waits
// for the end of the request (a blank line) before it answers, and keeps
// what each connection sent.
class FakeProxyServer : public QObject
{
    Q_OBJECT

public:
    enum class Behaviour {
        Reply, // send the reply, then close
        ReplyKeepOpen, // send the reply and leave the connection to the client to close
        SplitReply, // send the reply's first part, then the rest after a pause
        DelayedReply, // send the reply after a delay, then close
        Silent, // read the request and never answer
        CloseWithoutReply,
        Flood, // send the reply and then floodBytes() more, as fast as the peer takes them
        Trickle, // send the reply one byte every delay, then close
        ResetOnAccept, // reset the connection (RST) as soon as it is accepted
        NeverRead, // accept and never read a byte, nor answer
        ReplyWhenTold, // send the reply, then close, once answerWaiting() is called
    };

    explicit FakeProxyServer(Behaviour behaviour, QByteArray reply = {}, QObject *parent = nullptr);
    ~FakeProxyServer() override;

    bool listen(const QHostAddress &address = QHostAddress::LocalHost); // a free port
    quint16 port() const { return m_server.serverPort(); }

    void setDelayMs(int ms) { m_delayMs = ms; }
    // ReplyWhenTold: answers every connection whose request has come.
    void answerWaiting();
    int waitingCount() const { return int(m_waiting.size()); }
    void setSplitAt(qsizetype at) { m_splitAt = at; }
    void setFloodBytes(qsizetype bytes) { m_floodBytes = bytes; }
    qsizetype floodBytes() const { return m_floodBytes; }

    // Keeps nothing of a connection once it is closed, for runs of many
    // thousands; requests(), openConnectionCount() and unsentBytes() then
    // know nothing. Set before the first connection.
    void setRecording(bool recording) { m_recording = recording; }

    // What each connection sent, in order of connection.
    QList<QByteArray> requests() const;
    int connectionCount() const { return m_accepted; }
    // Connections the peer has not closed yet; a connection never read is
    // counted as open.
    int openConnectionCount() const;
    // Bytes written to connections not yet closed that the peer has not taken.
    qint64 unsentBytes() const;
    // Bytes handed to the kernel so far, over every connection.
    qint64 bytesSent() const { return m_bytesSent; }

private:
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QByteArray received;
        bool answered = false;
    };

    // Lets the behaviours that must not go through QTcpSocket (never
    // reading, resetting) take the accepted descriptor themselves.
    class Listener final : public QTcpServer
    {
    public:
        std::function<bool(qintptr)> takeRaw;

    protected:
        void incomingConnection(qintptr descriptor) override;
    };

    void onNewConnection();
    void onReadyRead(Connection &connection);
    void answer(QTcpSocket *socket);
    bool takeRaw(qintptr descriptor);

    Behaviour m_behaviour;
    QByteArray m_reply;
    int m_delayMs = 0;
    qsizetype m_splitAt = 0;
    qsizetype m_floodBytes = 10 * 1024 * 1024;
    QByteArray m_flood; // built once, shared by every connection
    Listener m_server;
    bool m_recording = true;
    QList<std::shared_ptr<Connection>> m_connections;
    QList<int> m_rawSockets; // accepted and never read
    QList<QPointer<QTcpSocket>> m_waiting; // ReplyWhenTold: request read, not answered
    int m_accepted = 0;
    qint64 m_bytesSent = 0;
};

// A port on 127.0.0.1 where nothing listens, and nothing can start to: the
// test holds it.
quint16 refusedPort();
