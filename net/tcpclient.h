// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

// The TCP client the check run talks to, one connection at a time.
//
// What the check run relies on:
// - after Connect(), exactly one of connected() or errorOccurred() follows,
//   unless Close() is called first;
// - after Close(), no signal of the closed connection arrives;
// - every signal comes from the event loop, never from inside a call made
//   on the client, so handlers may call Close() and Connect() again;
// - RemoteHost() and RemotePort() read back what was set.
class TcpClient : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    QString RemoteHost() const { return m_remoteHost; }
    void setRemoteHost(const QString &host) { m_remoteHost = host; }
    qint32 RemotePort() const { return m_remotePort; }
    void setRemotePort(qint32 port) { m_remotePort = port; }

    // Starts an asynchronous connection to RemoteHost():RemotePort().
    virtual void Connect() = 0;
    // Drops the connection, whatever its state.
    virtual void Close() = 0;
    // Sends the text as Latin-1 bytes; a character outside Latin-1 goes as '?'.
    virtual void SendData(const QString &data) = 0;
    // Moves every byte received so far into data, one character per byte.
    virtual void GetData(QString &data) = 0;

Q_SIGNALS:
    void connected();
    void dataArrived(qint32 bytesTotal);
    void errorOccurred(qint16 number, const QString &description);

private:
    QString m_remoteHost;
    qint32 m_remotePort = 0;
};
