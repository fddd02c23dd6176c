// SPDX-License-Identifier: MIT
#include "faketcpclient.h"

// Logs each Connect() and Close() and turns the test's deliver calls into signals, but only
// between the two. Received bytes gather in one buffer until they are taken or the connection is
// opened anew or closed.
void FakeTcpClient::Connect()
{
    calls.append(QStringLiteral("Connect %1:%2").arg(RemoteHost()).arg(RemotePort()));
    m_open = true;
    m_pending.clear();
}

void FakeTcpClient::Close()
{
    calls.append(QStringLiteral("Close"));
    m_open = false;
    m_pending.clear();
}

bool FakeTcpClient::deliverConnect()
{
    if (!m_open)
        return false;
    Q_EMIT connected();
    return true;
}

bool FakeTcpClient::deliverData(const QByteArray &bytes)
{
    if (!m_open)
        return false;
    m_pending += bytes;
    // Announces the total waiting: 3 bytes on top of 5 untaken ones give 8.
    Q_EMIT dataArrived(qint32(m_pending.size()));
    return true;
}

bool FakeTcpClient::deliverError(const QString &description)
{
    if (!m_open)
        return false;
    Q_EMIT errorOccurred(1, description);
    return true;
}

bool FakeTcpClient::deliverClose()
{
    if (!m_open)
        return false;
    Q_EMIT errorOccurred(qint16(Error::ClosedByPeer), QStringLiteral("Connection closed by proxy"));
    return true;
}
