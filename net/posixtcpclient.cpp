// SPDX-License-Identifier: MIT
#include "posixtcpclient.h"

#include "address.h"
#include "areshostlookup.h"

PosixTcpClient::PosixTcpClient(HostLookup *lookup, QObject *parent)
    : TcpClient(parent)
    , m_ownLookup(lookup ? nullptr : std::make_unique<AresHostLookup>())
    , m_lookup(lookup ? *lookup : *m_ownLookup)
{
}

PosixTcpClient::~PosixTcpClient() = default;

TcpAttempt &PosixTcpClient::newAttempt()
{
    // The old attempt must let go of the slot before the next one is built on it.
    Close();
    m_attempt = std::make_unique<TcpAttempt>(*this, m_slot, m_lookup, m_received, kReceiveLimit);
    return *m_attempt;
}

void PosixTcpClient::Connect()
{
    TcpAttempt &attempt = newAttempt();
    // Checked before converting: a port of 70000 cast to 16 bits is 4464.
    if (!Address::isPort(RemotePort())) {
        attempt.failLater(ErrorNumber::InvalidPort, Address::kInvalidPort);
        return;
    }
    if (const QString problem = Address::hostProblem(RemoteHost()); !problem.isEmpty()) {
        attempt.failLater(RemoteHost().isEmpty() ? ErrorNumber::MissingHost : ErrorNumber::InvalidHost, problem);
        return;
    }
    attempt.start(RemoteHost(), quint16(RemotePort()), connectTimeoutMs());
}

void PosixTcpClient::Close()
{
    m_attempt.reset();
    dropReceived();
}

void PosixTcpClient::dropReceived()
{
    // A long reply's room is given back; a short one's is kept for the next.
    if (m_received.capacity() > kKeptCapacity)
        m_received = QByteArray();
    else
        m_received.truncate(0);
}

void PosixTcpClient::sendBytes(QByteArrayView bytes)
{
    if (!m_attempt) {
        newAttempt().failLater(ErrorNumber::NotConnected, QStringLiteral("Not connected"));
        return;
    }
    m_attempt->send(bytes);
}

void PosixTcpClient::takeReceived()
{
    dropReceived();
    if (m_attempt)
        m_attempt->resumeReading();
}
