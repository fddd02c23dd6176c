// SPDX-License-Identifier: MIT
#pragma once

#include "hostlookup.h"
#include "socketslot.h"
#include "tcpattempt.h"
#include "tcpclient.h"

#include <QByteArray>

#include <memory>

// The TCP client: one TcpAttempt per connection, made by Connect() and
// destroyed by Close() or the next Connect(), and with it everything of the
// connection, events already on their way included.
class PosixTcpClient final : public TcpClient
{
    Q_OBJECT

public:
    using ErrorNumber = TcpClient::Error;

    // The most bytes kept of a reply; the check only looks at the first block.
    static constexpr qsizetype kReceiveLimit = 1 << 20;
    // The most room the received bytes keep once taken.
    static constexpr qsizetype kKeptCapacity = 4 * 1024;

    // Host names are looked up by lookup, or by a c-ares lookup of the
    // client's own on the system's resolver configuration when it is null;
    // lookup must outlive the client.
    explicit PosixTcpClient(HostLookup *lookup = nullptr, QObject *parent = nullptr);
    ~PosixTcpClient() override;

    void Connect() override;
    void Close() override;
    void sendBytes(QByteArrayView bytes) override;
    QByteArrayView receivedBytes() const override { return m_received; }
    void takeReceived() override;

private:
    TcpAttempt &newAttempt();
    void dropReceived();

    std::unique_ptr<HostLookup> m_ownLookup;
    HostLookup &m_lookup;
    SocketSlot m_slot;
    // Kept from one connection to the next, so a check with a short reply
    // costs no allocation of a receive buffer.
    QByteArray m_received;
    std::unique_ptr<TcpAttempt> m_attempt;
};
