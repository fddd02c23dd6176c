// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

// The TCP client the check run talks to, one connection at a time.
//
// What the check run relies on:
// - after Connect(), exactly one of connected() or errorOccurred() follows,
//   unless Close() is called first;
// - after connected(), dataArrived() as bytes come, and errorOccurred()
//   when the connection fails or the peer closes it (ClosedByPeer), once;
// - after Close(), no signal of the closed connection arrives;
// - every signal comes from the event loop, never from inside a call made
//   on the client, so handlers may call Close() and Connect() again;
// - RemoteHost() and RemotePort() read back what was set.
class TcpClient : public QObject
{
    Q_OBJECT

public:
    // The numbers errorOccurred() gives.
    enum class Error : qint16 {
        ConnectionRefused = 1,
        HostNotFound,
        TimedOut, // the connect took too long
        ClosedByPeer,
        InvalidPort,
        MissingHost,
        InvalidHost,
        NotConnected,
        NetworkFailure,
        OutOfResources,
        OtherFailure,
        LookupTimedOut, // the host name lookup took too long
    };

    // How long a connection attempt may take, unless set otherwise.
    static constexpr int kDefaultConnectTimeoutMs = 20'000;

    using QObject::QObject;

    QString RemoteHost() const { return m_remoteHost; }
    void setRemoteHost(const QString &host) { m_remoteHost = host; }
    qint32 RemotePort() const { return m_remotePort; }
    void setRemotePort(qint32 port) { m_remotePort = port; }
    // Bounds the host name lookup and then the connect, each, from the next
    // Connect() on.
    int connectTimeoutMs() const { return m_connectTimeoutMs; }
    void setConnectTimeout(int milliseconds) { m_connectTimeoutMs = milliseconds; }

    // Starts an asynchronous connection to RemoteHost():RemotePort().
    virtual void Connect() = 0;
    // Drops the connection, whatever its state.
    virtual void Close() = 0;
    // Sends the bytes, in the background if the socket cannot take them all
    // at once.
    virtual void sendBytes(QByteArrayView bytes) = 0;
    // The bytes received and not yet taken; valid until the next call on
    // the client.
    virtual QByteArrayView receivedBytes() const = 0;
    // The bytes received so far are taken: reading goes on.
    virtual void takeReceived() = 0;

    // Sends the text as Latin-1 bytes; a character outside Latin-1 goes as '?'.
    void SendData(const QString &data) { sendBytes(data.toLatin1()); }
    // Moves every byte received so far into data, one character per byte.
    void GetData(QString &data)
    {
        data = QString::fromLatin1(receivedBytes());
        takeReceived();
    }

Q_SIGNALS:
    void connected();
    void dataArrived(qint32 bytesTotal);
    void errorOccurred(qint16 number, const QString &description);

private:
    QString m_remoteHost;
    qint32 m_remotePort = 0;
    int m_connectTimeoutMs = kDefaultConnectTimeoutMs;
};
