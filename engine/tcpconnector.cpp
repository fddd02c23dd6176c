// SPDX-License-Identifier: MIT
#include "tcpconnector.h"

#include <QHostInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Turns a host and port into a connected socket. A literal address goes straight onto the address
// list and a name goes through a lookup; connectNext() then takes addresses until one connect is
// under way, and onWritable() reads its outcome, handing the descriptor on or going back for the
// next address. At most one descriptor and its notifier are pending, and closePending() lets go of
// both. The attempt counter moves on in abort() and fail(), which turns callbacks still queued
// into no-ops.
QAbstractSocket::SocketError socketErrorOf(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return QAbstractSocket::ConnectionRefusedError;
    case ECONNRESET:
    case EPIPE:
        return QAbstractSocket::RemoteHostClosedError;
    case ETIMEDOUT:
        return QAbstractSocket::SocketTimeoutError;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
        return QAbstractSocket::NetworkError;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return QAbstractSocket::SocketResourceError;
    default:
        return QAbstractSocket::UnknownSocketError;
    }
}

} // namespace

TcpConnector::~TcpConnector()
{
    abort();
}

void TcpConnector::start(const QString &host, quint16 port)
{
    abort();
    m_port = port;
    m_lastErrno = 0;
    // Taken after abort() has moved the counter on, so it stands for this start alone; a later
    // start() or abort() makes the callbacks below see a different number and do nothing.
    const quint64 attempt = m_attempt;
    QHostAddress literal;
    if (literal.setAddress(host)) {
        m_addresses = {literal};
        // From the event loop, like every other outcome.
        QMetaObject::invokeMethod(
            this,
            [this, attempt] {
                if (attempt == m_attempt)
                    connectNext();
            },
            Qt::QueuedConnection);
        return;
    }
    // Looked up on Qt's lookup thread; the event loop never waits.
    m_lookupId = QHostInfo::lookupHost(host, this, [this, attempt](const QHostInfo &info) {
        if (attempt == m_attempt)
            onLookedUp(info);
    });
}

void TcpConnector::abort()
{
    ++m_attempt;
    if (m_lookupId != -1) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    m_addresses.clear();
    closePending();
}

void TcpConnector::onLookedUp(const QHostInfo &info)
{
    // This lookup is over, so a later abort() has nothing to cancel.
    m_lookupId = -1;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        fail(QAbstractSocket::HostNotFoundError, info.errorString());
        return;
    }
    m_addresses = info.addresses();
    connectNext();
}

void TcpConnector::connectNext()
{
    while (!m_addresses.isEmpty()) {
        // Taken off the list as it is tried, so a later call goes on where this one stopped. With
        // two addresses, if the first is refused, onWritable() calls again and the second is
        // tried; if that times out, the list is empty and fail() reports the time-out, not the
        // refusal.
        const QHostAddress address = m_addresses.takeFirst();
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            auto *in = reinterpret_cast<sockaddr_in *>(&storage);
            in->sin_family = AF_INET;
            in->sin_port = htons(m_port);
            in->sin_addr.s_addr = htonl(address.toIPv4Address());
            length = sizeof(sockaddr_in);
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(m_port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            // Already in network byte order, unlike the IPv4 address, which needs htonl().
            std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
            in6->sin6_scope_id = address.scopeId().toUInt();
            length = sizeof(sockaddr_in6);
        } else {
            continue;
        }
        const int descriptor = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (descriptor < 0) {
            m_lastErrno = errno;
            continue;
        }
        // Interrupted or not, a non-blocking connect goes on by itself.
        if (::connect(descriptor, reinterpret_cast<sockaddr *>(&storage), length) == 0 || errno == EINPROGRESS
            || errno == EINTR) {
            // A connect that succeeded at once waits for the notifier too, so connected() still
            // comes from the event loop.
            m_descriptor = descriptor;
            m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Write, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &TcpConnector::onWritable);
            return;
        }
        // Saved before close(), which may change errno.
        m_lastErrno = errno;
        ::close(descriptor);
    }
    fail(socketErrorOf(m_lastErrno), QString::fromLocal8Bit(std::strerror(m_lastErrno)));
}

void TcpConnector::onWritable()
{
    int error = 0;
    socklen_t length = sizeof error;
    // The socket turns writable whether the connect succeeded or failed; SO_ERROR tells which,
    // with 0 for success.
    if (::getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error == 0) {
        const int descriptor = m_descriptor;
        // Must come before closePending(), which would otherwise close the descriptor about to be
        // given away.
        m_descriptor = -1; // handed on
        closePending();
        Q_EMIT connected(descriptor);
        return;
    }
    // Never connect() this socket again: on a reset one that opens a new
    // connection. The next address gets a socket of its own.
    m_lastErrno = error;
    closePending();
    connectNext();
}

void TcpConnector::closePending()
{
    // Disabled before the descriptor is closed: the next socket may get the same number while the
    // old notifier still waits for its deletion.
    if (m_notifier) {
        // Possibly from inside its own signal.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_descriptor != -1) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

void TcpConnector::fail(QAbstractSocket::SocketError error, const QString &description)
{
    ++m_attempt;
    Q_EMIT failed(error, description);
}
