// SPDX-License-Identifier: MIT
#include "tcpattempt.h"

#include "hostlookup.h"
#include "socketslot.h"
#include "tcpclient.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The most read from the socket in one go.
constexpr qsizetype kReadChunk = 64 * 1024;

const QString kLookupTimedOut = QStringLiteral("Host name lookup timed out");

struct ErrorText
{
    TcpAttempt::Error error;
    QString text;
};

ErrorText describe(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return {TcpAttempt::Error::ConnectionRefused, QStringLiteral("Connection refused")};
    case ECONNRESET:
    case EPIPE:
        return {TcpAttempt::Error::ClosedByPeer, QStringLiteral("Connection closed by proxy")};
    case ETIMEDOUT:
        return {TcpAttempt::Error::TimedOut, QStringLiteral("Connection timed out")};
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
        return {TcpAttempt::Error::NetworkFailure, QStringLiteral("Network is unreachable")};
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return {TcpAttempt::Error::OutOfResources, QStringLiteral("Out of resources")};
    default:
        return {TcpAttempt::Error::OtherFailure, QString::fromLocal8Bit(std::strerror(error))};
    }
}

// The socket address of address:port, or a length of 0 for an address that
// is neither IPv4 nor IPv6.
socklen_t socketAddress(const QHostAddress &address, quint16 port, sockaddr_storage &storage)
{
    storage = {};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof(sockaddr_in);
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        // A link-local address names its interface by number or by name.
        const QString scope = address.scopeId();
        bool numeric = false;
        in6->sin6_scope_id = scope.toUInt(&numeric);
        if (!numeric && !scope.isEmpty())
            in6->sin6_scope_id = ::if_nametoindex(scope.toLocal8Bit().constData());
        return sizeof(sockaddr_in6);
    }
    return 0;
}

// The socket address of a plain IPv4 or IPv6 literal, as nearly every entry
// is, read without a single allocation; 0 for anything else.
socklen_t literalAddress(const QString &host, quint16 port, sockaddr_storage &storage)
{
    char text[INET6_ADDRSTRLEN];
    if (host.size() >= qsizetype(sizeof text))
        return 0;
    for (qsizetype i = 0; i < host.size(); ++i) {
        const char16_t c = host[i].unicode();
        if (c >= 0x80)
            return 0;
        text[i] = char(c);
    }
    text[host.size()] = '\0';
    storage = {};
    auto *in = reinterpret_cast<sockaddr_in *>(&storage);
    if (::inet_pton(AF_INET, text, &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        return sizeof(sockaddr_in);
    }
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    if (::inet_pton(AF_INET6, text, &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        return sizeof(sockaddr_in6);
    }
    return 0;
}

// One read() of at most room bytes, as the window's first block is, into a
// buffer on the stack; only what came is added to received, so no job keeps
// a read's worth of room it did not fill.
ssize_t readAppending(int descriptor, QByteArray &received, qsizetype room)
{
    char buffer[kReadChunk];
    const ssize_t got = ::read(descriptor, buffer, size_t(qMin(room, kReadChunk)));
    if (got > 0)
        received.append(buffer, got);
    return got;
}

} // namespace

TcpAttempt::TcpAttempt(
    TcpClient &client, SocketSlot &slot, HostLookup &lookup, QByteArray &received, qsizetype receiveLimit)
    : m_client(client)
    , m_slot(slot)
    , m_lookup(lookup)
    , m_received(received)
    , m_receiveLimit(receiveLimit)
    , m_lookupDeadline([this] { onLookupTimeout(); })
    , m_connectDeadline([this] { onConnectTimeout(); })
    , m_connectCheck([this] {
        if (m_attached && !m_connected)
            checkConnected();
    })
{
}

TcpAttempt::~TcpAttempt()
{
    if (m_lookupId != -1)
        m_lookup.abort(m_lookupId);
    closeSocket();
}

void TcpAttempt::start(const QString &host, quint16 port, int timeoutMs)
{
    m_port = port;
    m_timeoutMs = timeoutMs;
    SocketAddress literal;
    literal.length = literalAddress(host, port, literal.storage);
    if (literal.length == 0) {
        // A scoped IPv6 literal, say.
        if (const QHostAddress address(host); !address.isNull())
            literal.length = socketAddress(address, port, literal.storage);
    }
    if (literal.length != 0) {
        m_addresses.append(literal);
        connectNext(false);
        return;
    }
    // Deadlines never come early; the connect's starts with the connect.
    m_lookupDeadline.start(timeoutMs);
    m_lookupId = m_lookup.start(host, this,
        [this](const QList<QHostAddress> &addresses, HostLookup::Failure failure) { onLookedUp(addresses, failure); });
}

void TcpAttempt::failLater(Error error, const QString &description)
{
    QMetaObject::invokeMethod(
        this, [this, error, description] { fail(error, description); }, Qt::QueuedConnection);
}

void TcpAttempt::onLookedUp(const QList<QHostAddress> &addresses, HostLookup::Failure failure)
{
    m_lookupId = -1;
    m_lookupDeadline.stop();
    if (addresses.isEmpty()) {
        if (failure == HostLookup::Failure::TimedOut)
            fail(Error::LookupTimedOut, kLookupTimedOut);
        else
            fail(Error::HostNotFound, QStringLiteral("Host not found"));
        return;
    }
    for (const QHostAddress &address : addresses) {
        SocketAddress next;
        next.length = socketAddress(address, m_port, next.storage);
        if (next.length != 0)
            m_addresses.append(next);
    }
    connectNext(true);
}

void TcpAttempt::connectNext(bool inEventLoop)
{
    while (m_nextAddress < m_addresses.size()) {
        const SocketAddress &address = m_addresses[m_nextAddress++];
        const int descriptor = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (descriptor < 0) {
            m_lastErrno = errno;
            continue;
        }
        // Interrupted or not, a non-blocking connect goes on by itself.
        if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address.storage), address.length) != 0
            && errno != EINPROGRESS && errno != EINTR) {
            m_lastErrno = errno;
            ::close(descriptor);
            continue;
        }
        if (!attachToSlot(descriptor))
            continue;
        // On a near peer the connect is done by the next turn of the event
        // loop, or once the event now being handled is: look then, before
        // asking the loop to watch for it.
        if (m_slot.inReadEvent())
            m_slot.checkConnectedAfterReadEvent(*this);
        else
            m_connectCheck.start(0);
        return;
    }
    failFromErrno(m_lastErrno != 0 ? m_lastErrno : EADDRNOTAVAIL, inEventLoop);
}

bool TcpAttempt::attachToSlot(int descriptor)
{
    if (!m_slot.attach(descriptor, *this)) {
        m_lastErrno = errno;
        return false;
    }
    m_attached = true;
    return true;
}

void TcpAttempt::checkConnected()
{
    pollfd state{m_slot.descriptor(), POLLOUT, 0};
    if (::poll(&state, 1, 0) < 0 || state.revents == 0) {
        // Still connecting: now it may take its time, up to the time-out,
        // and the slot watches for the end of it.
        if (!m_connectDeadline.isActive())
            m_connectDeadline.start(m_timeoutMs);
        m_slot.setWriting(true);
        return;
    }
    int error = 0;
    if (state.revents != POLLOUT) {
        socklen_t length = sizeof error;
        if (::getsockopt(m_slot.descriptor(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
    }
    if (error != 0) {
        connectFailed(error);
        return;
    }
    m_connected = true;
    m_connectDeadline.stop();
    m_slot.setWriting(false);
    Q_EMIT m_client.connected(); // may destroy this attempt
}

void TcpAttempt::connectFailed(int error)
{
    // Never connect() this socket again: on a reset one that opens a new
    // connection. The next address gets a socket of its own.
    m_lastErrno = error;
    closeSocket();
    connectNext(true);
}

void TcpAttempt::onWritable()
{
    if (m_connected)
        writePending();
    else
        checkConnected();
}

void TcpAttempt::send(QByteArrayView bytes)
{
    if (!m_connected) {
        failLater(Error::NotConnected, QStringLiteral("Not connected"));
        return;
    }
    if (!m_unsent.isEmpty()) {
        m_unsent.append(bytes); // behind what is waiting already
        return;
    }
    // Straight from the caller's bytes; only what the socket cannot take
    // now is kept.
    const qsizetype written = write(bytes);
    if (written >= 0 && written < bytes.size()) {
        m_unsent = bytes.sliced(written).toByteArray();
        m_slot.setWriting(true);
    }
}

void TcpAttempt::writePending()
{
    const qsizetype written = write(m_unsent);
    if (written < 0)
        return;
    m_unsent.remove(0, written);
    m_slot.setWriting(!m_unsent.isEmpty());
}

qsizetype TcpAttempt::write(QByteArrayView bytes)
{
    const ssize_t written = ::send(m_slot.descriptor(), bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
    if (written >= 0)
        return written;
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    const int error = errno;
    m_slot.setWriting(false);
    failFromErrno(error, false);
    return -1;
}

void TcpAttempt::onReadable()
{
    if (!m_connected) {
        // An error or a hang-up while connecting.
        checkConnected();
        return;
    }
    const qsizetype room = qMin(m_receiveLimit - m_received.size(), kReadChunk);
    if (room <= 0) {
        // Full: the owner has not taken the first block yet. The proxy waits
        // until it has.
        m_slot.setReading(false);
        return;
    }
    const qsizetype held = m_received.size();
    const ssize_t got = readAppending(m_slot.descriptor(), m_received, room);
    if (got > 0) {
        if (held == 0)
            Q_EMIT m_client.dataArrived(qint32(m_received.size())); // may destroy this attempt
        return;
    }
    const int error = got < 0 ? errno : 0;
    if (got < 0 && (error == EAGAIN || error == EINTR))
        return;
    // The proxy has closed, after its say or without a byte: the owner
    // judges what came.
    m_slot.setReading(false);
    if (got == 0 || error == ECONNRESET) {
        fail(Error::ClosedByPeer, QStringLiteral("Connection closed by proxy"));
        return;
    }
    failFromErrno(error, true);
}

void TcpAttempt::resumeReading()
{
    if (m_connected && m_received.size() < m_receiveLimit)
        m_slot.setReading(true);
}

void TcpAttempt::onLookupTimeout()
{
    m_lookup.abort(m_lookupId);
    m_lookupId = -1;
    fail(Error::LookupTimedOut, kLookupTimedOut);
}

void TcpAttempt::onConnectTimeout()
{
    closeSocket();
    fail(Error::TimedOut, QStringLiteral("Connection timed out"));
}

void TcpAttempt::closeSocket()
{
    m_slot.forget(*this);
    if (m_attached)
        m_slot.detach();
    m_connectCheck.stop();
    m_attached = false;
    m_connected = false;
}

void TcpAttempt::failFromErrno(int error, bool inEventLoop)
{
    const ErrorText text = describe(error);
    if (inEventLoop)
        fail(text.error, text.text);
    else
        failLater(text.error, text.text);
}

void TcpAttempt::fail(Error error, const QString &description)
{
    if (m_ended)
        return;
    m_ended = true;
    Q_EMIT m_client.errorOccurred(qint16(error), description); // may destroy this attempt
}
