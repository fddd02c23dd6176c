// SPDX-License-Identifier: MIT
#pragma once

#include "tcpclient.h"

#include <QByteArray>
#include <QStringList>

// A scripted TCP client: records what the engine asks of it, and the test
// delivers the events by hand, as the event loop would.
class FakeTcpClient final : public TcpClient
{
    Q_OBJECT

public:
    void Connect() override;
    void Close() override;
    void sendBytes(QByteArrayView bytes) override { sent.append(QString::fromLatin1(bytes)); }
    QByteArrayView receivedBytes() const override { return m_pending; }
    void takeReceived() override { m_pending.clear(); }

    // Events of the open connection; each fails the test when none is open.
    bool deliverConnect();
    bool deliverData(const QByteArray &bytes);
    bool deliverError(const QString &description);
    // The proxy closes the connection.
    bool deliverClose();

    bool isOpen() const { return m_open; }

    QStringList calls; // "Connect host:port" and "Close", in order
    QStringList sent; // each sendBytes(), one character a byte

private:
    bool m_open = false;
    QByteArray m_pending;
};
