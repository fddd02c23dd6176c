// SPDX-License-Identifier: MIT
#pragma once

#include "tcpclient.h"
#include "tcpconnector.h"

#include <QByteArray>
#include <QTimer>

class QTcpSocket;

// The TCP client on QTcpSocket.
//
// Each connection gets a fresh socket: a QTcpSocket that is aborted and
// reconnected from inside one of its own error handlers can stay
// "connecting" for ever. The connection itself is opened by TcpConnector and
// only then handed to the socket. Every socket signal is turned into an event posted
// to the event loop and stamped with the connection's generation, so no
// signal of this class is emitted from inside Connect() or Close(), and none
// of a closed connection is ever delivered, even one already queued.
class QtTcpClient final : public TcpClient
{
    Q_OBJECT

public:
    // Error numbers of the errorOccurred() signal.
    enum ErrorNumber : qint16 {
        ConnectionRefused = 1,
        HostNotFound,
        TimedOut,
        ClosedByPeer,
        InvalidPort,
        MissingHost,
        NotConnected,
        NetworkFailure,
        OutOfResources,
        OtherFailure,
    };

    static constexpr int kConnectTimeoutMs = 20'000;
    // The most bytes kept of a reply; the check only looks at the first block.
    static constexpr qsizetype kReceiveLimit = 1 << 20;

    explicit QtTcpClient(QObject *parent = nullptr);
    ~QtTcpClient() override;

    QString RemoteHost() const override { return m_host; }
    void setRemoteHost(const QString &host) override { m_host = host; }
    qint32 RemotePort() const override { return m_port; }
    void setRemotePort(qint32 port) override { m_port = port; }

    void Connect() override;
    void Close() override;
    void SendData(const QString &data) override;
    void GetData(QString &data) override;

    // Sets how long a connection attempt may take before it fails.
    void setConnectTimeout(int milliseconds) { m_connectTimer.setInterval(milliseconds); }

private:
    void onConnected(qintptr descriptor);
    void onConnectFailed(QAbstractSocket::SocketError error, const QString &description);
    void dropSocket();
    void readAvailable();
    void onSocketError(int socketError);
    void onSocketClosed();
    void onConnectTimeout();
    void postError(ErrorNumber number, const QString &description);
    template<typename Event>
    void post(Event &&event);

    QString m_host;
    qint32 m_port = 0;
    QTcpSocket *m_socket = nullptr;
    quint64 m_generation = 0;
    QByteArray m_received;
    bool m_isConnected = false;
    bool m_anyDataReceived = false;
    bool m_endReported = false;
    QTimer m_connectTimer;
    TcpConnector m_connector;
};
