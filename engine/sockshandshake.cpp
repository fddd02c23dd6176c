// SPDX-License-Identifier: MIT
#include "sockshandshake.h"

#include <utility>

namespace {

constexpr char kSocks4Version = 4;
constexpr char kSocks5Version = 5;
constexpr char kConnectCommand = 1;
constexpr uchar kSocks4Granted = 90;
constexpr uchar kNoAuthentication = 0x00;
constexpr uchar kUserPassword = 0x02;
constexpr uchar kNoAcceptableMethod = 0xff;
constexpr uchar kIpv4Type = 1;
constexpr uchar kDomainType = 3;
constexpr uchar kIpv6Type = 4;

uchar byteAt(const QByteArray &bytes, qsizetype i)
{
    return uchar(bytes.at(i));
}

void appendPort(QByteArray &request, quint16 port)
{
    request += char(port >> 8);
    request += char(port & 0xff);
}

void appendIpv4(QByteArray &request, quint32 address)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        request += char((address >> shift) & 0xff);
}

void appendIpv6(QByteArray &request, const QHostAddress &address)
{
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    request.append(reinterpret_cast<const char *>(bytes.c), sizeof bytes.c);
}

// 0.0.0.x with x not 0 tells a SOCKS4a proxy that a host name follows.
bool meansHostNameToSocks4a(quint32 address)
{
    return address != 0 && address <= 0xff;
}

// The IPv4 address the host is written as, in its one dotted-quad form
// only: "127.1" and the like go as names, for the proxy to read as it will.
std::optional<quint32> ipv4Literal(const QByteArray &host)
{
    QHostAddress address;
    if (!address.setAddress(QString::fromLatin1(host)) || address.protocol() != QHostAddress::IPv4Protocol)
        return std::nullopt;
    if (address.toString().toLatin1() != host)
        return std::nullopt;
    return address.toIPv4Address();
}

// The IPv6 address the host is written as; no host name holds a colon.
std::optional<QHostAddress> ipv6Literal(const QByteArray &host)
{
    QHostAddress address;
    if (!host.contains(':') || !address.setAddress(QString::fromLatin1(host))
        || address.protocol() != QHostAddress::IPv6Protocol)
        return std::nullopt;
    return address;
}

QString socks4Refusal(uchar code)
{
    switch (code) {
    case 91:
        return QStringLiteral("The proxy rejected or could not make the connection");
    case 92:
        return QStringLiteral("The proxy could not reach the identd service on this machine");
    case 93:
        return QStringLiteral("The proxy's identd check did not match the user id");
    default:
        return QStringLiteral("The proxy refused the connection (SOCKS4 reply code %1)").arg(code);
    }
}

QString socks5Refusal(uchar code)
{
    switch (code) {
    case 1:
        return QStringLiteral("The proxy reported a general failure");
    case 2:
        return QStringLiteral("The proxy's rules do not allow the connection");
    case 3:
        return QStringLiteral("The proxy says the target's network is unreachable");
    case 4:
        return QStringLiteral("The proxy says the target host is unreachable");
    case 5:
        return QStringLiteral("The proxy's connection to the target was refused");
    case 6:
        return QStringLiteral("The proxy's connection to the target timed out");
    case 7:
        return QStringLiteral("The proxy does not support the CONNECT command");
    case 8:
        return QStringLiteral("The proxy does not support the target's address type");
    default:
        return QStringLiteral("The proxy refused the connection (SOCKS5 reply code %1)").arg(code);
    }
}

} // namespace

SocksHandshake::SocksHandshake(
    ProxyProtocol protocol, const Target &target, const std::optional<ProxyCredentials> &credentials)
    : m_protocol(protocol)
    , m_target(target)
    , m_credentials(credentials)
{
}

SocksHandshake::State SocksHandshake::start()
{
    if (m_step != Step::NotStarted)
        return m_state;
    if (m_protocol == ProxyProtocol::Http) {
        fail(QStringLiteral("HTTP is not a SOCKS protocol"));
        return m_state;
    }
    if (isSocks5()) {
        if (m_credentials)
            m_authRequest = userPasswordRequest();
        if (m_state == State::Waiting)
            m_connectRequest = socks5ConnectRequest();
        if (m_state == State::Failed)
            return m_state;
        m_toSend = QByteArray::fromHex(m_credentials ? "05020002" : "050100");
        m_step = Step::MethodReply;
    } else {
        const QByteArray request = socks4Request();
        if (m_state == State::Failed)
            return m_state;
        m_toSend = request;
        m_step = Step::Socks4Reply;
    }
    readReplies();
    return m_state;
}

SocksHandshake::State SocksHandshake::feed(QByteArrayView bytes)
{
    if (m_state == State::Failed)
        return m_state;
    m_received.append(bytes);
    if (m_state == State::Waiting)
        readReplies();
    return m_state;
}

QByteArray SocksHandshake::takeToSend()
{
    return std::exchange(m_toSend, QByteArray());
}

QByteArray SocksHandshake::takeLeftover()
{
    if (m_state != State::Established)
        return {};
    return std::exchange(m_received, QByteArray());
}

void SocksHandshake::readReplies()
{
    while (m_state == State::Waiting && !m_received.isEmpty()) {
        qsizetype used = 0;
        switch (m_step) {
        case Step::NotStarted:
        case Step::Done:
            return;
        case Step::Socks4Reply:
            used = readSocks4Reply();
            break;
        case Step::MethodReply:
            used = readMethodReply();
            break;
        case Step::AuthReply:
            used = readAuthReply();
            break;
        case Step::ConnectReply:
            used = readConnectReply();
            break;
        }
        if (used == 0)
            return;
        m_received.remove(0, used);
    }
}

// VN, CD, DSTPORT, DSTIP: 8 bytes.
qsizetype SocksHandshake::readSocks4Reply()
{
    if (byteAt(m_received, 0) != 0) {
        failOnWrongVersion();
        return 0;
    }
    if (m_received.size() < 2)
        return 0;
    const uchar code = byteAt(m_received, 1);
    if (code != kSocks4Granted) {
        fail(socks4Refusal(code));
        return 0;
    }
    constexpr qsizetype kReplySize = 8;
    if (m_received.size() < kReplySize)
        return 0;
    m_state = State::Established;
    m_step = Step::Done;
    return kReplySize;
}

// VER, METHOD.
qsizetype SocksHandshake::readMethodReply()
{
    if (byteAt(m_received, 0) != kSocks5Version) {
        failOnWrongVersion();
        return 0;
    }
    if (m_received.size() < 2)
        return 0;
    const uchar method = byteAt(m_received, 1);
    if (method == kNoAuthentication) {
        m_toSend += m_connectRequest;
        m_step = Step::ConnectReply;
        return 2;
    }
    if (method == kUserPassword && m_credentials) {
        m_toSend += m_authRequest;
        m_step = Step::AuthReply;
        return 2;
    }
    if (!m_credentials && (method == kUserPassword || method == kNoAcceptableMethod))
        fail(QStringLiteral("The proxy wants a user name and password"));
    else if (method == kNoAcceptableMethod)
        fail(QStringLiteral("The proxy accepts none of the offered authentication methods"));
    else
        fail(QStringLiteral("The proxy chose an authentication method that was not offered (method %1)").arg(method));
    return 0;
}

// VER, STATUS. Some proxies give SOCKS5's version rather than RFC 1929's.
qsizetype SocksHandshake::readAuthReply()
{
    const uchar version = byteAt(m_received, 0);
    if (version != 1 && version != kSocks5Version) {
        failOnWrongVersion();
        return 0;
    }
    if (m_received.size() < 2)
        return 0;
    if (byteAt(m_received, 1) != 0) {
        fail(QStringLiteral("The proxy refused the user name and password"));
        return 0;
    }
    m_toSend += m_connectRequest;
    m_step = Step::ConnectReply;
    return 2;
}

// VER, REP, RSV, ATYP, BND.ADDR, BND.PORT.
qsizetype SocksHandshake::readConnectReply()
{
    if (byteAt(m_received, 0) != kSocks5Version) {
        failOnWrongVersion();
        return 0;
    }
    if (m_received.size() < 2)
        return 0;
    const uchar code = byteAt(m_received, 1);
    if (code != 0) {
        fail(socks5Refusal(code));
        return 0;
    }
    if (m_received.size() < 4)
        return 0;
    qsizetype addressSize = 0;
    switch (const uchar type = byteAt(m_received, 3)) {
    case kIpv4Type:
        addressSize = 4;
        break;
    case kIpv6Type:
        addressSize = 16;
        break;
    case kDomainType:
        if (m_received.size() < 5)
            return 0;
        addressSize = 1 + byteAt(m_received, 4);
        break;
    default:
        fail(QStringLiteral("The proxy's reply has an unknown address type (%1)").arg(type));
        return 0;
    }
    const qsizetype replySize = 4 + addressSize + 2;
    if (m_received.size() < replySize)
        return 0;
    m_state = State::Established;
    m_step = Step::Done;
    return replySize;
}

void SocksHandshake::failOnWrongVersion()
{
    const QString version = isSocks5() ? QStringLiteral("SOCKS5") : QStringLiteral("SOCKS4");
    constexpr QByteArrayView kHttp("HTTP/");
    const qsizetype seen = qMin(m_received.size(), kHttp.size());
    if (QByteArrayView(m_received).first(seen) != kHttp.first(seen))
        fail(QStringLiteral("Not a %1 reply").arg(version));
    else if (seen == kHttp.size())
        fail(QStringLiteral("The proxy answered in HTTP, not %1").arg(version));
}

// VN, CD, DSTPORT, DSTIP, USERID, NUL; SOCKS4a's name after it, with
// DSTIP 0.0.0.1.
QByteArray SocksHandshake::socks4Request()
{
    const QByteArray userId = m_credentials ? m_credentials->user : QByteArray();
    if (userId.contains('\0')) {
        fail(QStringLiteral("The user id holds a NUL byte, which %1 cannot send").arg(versionName()));
        return {};
    }
    if (userId.size() > kFieldLimit) {
        fail(QStringLiteral("The user id is over %1 bytes").arg(kFieldLimit));
        return {};
    }
    // The address to send, or 0.0.0.1 and the name after the user id.
    quint32 address = 1;
    bool sendsName = false;
    if (m_protocol == ProxyProtocol::Socks4) {
        bool isIpv4 = false;
        address = m_target.address.toIPv4Address(&isIpv4);
        if (!isIpv4) {
            fail(m_target.address.protocol() == QHostAddress::IPv6Protocol
                    ? QStringLiteral("SOCKS4 cannot reach an IPv6 address; SOCKS4a or SOCKS5 can")
                    : QStringLiteral("SOCKS4 needs the target's IPv4 address"));
            return {};
        }
        if (meansHostNameToSocks4a(address)) {
            fail(QStringLiteral("SOCKS4 cannot send the address %1").arg(QHostAddress(address).toString()));
            return {};
        }
    } else if (const std::optional<quint32> literal = ipv4Literal(m_target.host);
               literal && !meansHostNameToSocks4a(*literal)) {
        address = *literal;
    } else {
        sendsName = true;
    }

    QByteArray request;
    request += kSocks4Version;
    request += kConnectCommand;
    appendPort(request, m_target.port);
    appendIpv4(request, address);
    request += userId + '\0';
    if (!sendsName)
        return request;
    const QByteArray &host = m_target.host;
    if (host.isEmpty()) {
        fail(QStringLiteral("The target has no host name for SOCKS4a to send"));
        return {};
    }
    if (host.contains('\0')) {
        fail(QStringLiteral("The target's host name holds a NUL byte, which SOCKS4a cannot send"));
        return {};
    }
    if (host.size() > kFieldLimit) {
        fail(QStringLiteral("The target's host name is over %1 bytes").arg(kFieldLimit));
        return {};
    }
    request += host + '\0';
    return request;
}

// VER, CMD, RSV, ATYP, DST.ADDR, DST.PORT.
QByteArray SocksHandshake::socks5ConnectRequest()
{
    QByteArray request;
    request += kSocks5Version;
    request += kConnectCommand;
    request += '\0';
    if (m_protocol == ProxyProtocol::Socks5) {
        switch (m_target.address.protocol()) {
        case QHostAddress::IPv4Protocol:
            request += char(kIpv4Type);
            appendIpv4(request, m_target.address.toIPv4Address());
            break;
        case QHostAddress::IPv6Protocol:
            request += char(kIpv6Type);
            appendIpv6(request, m_target.address);
            break;
        default:
            fail(QStringLiteral("SOCKS5 needs the target's address; SOCKS5h sends its name"));
            return {};
        }
    } else if (const std::optional<quint32> ipv4 = ipv4Literal(m_target.host)) {
        request += char(kIpv4Type);
        appendIpv4(request, *ipv4);
    } else if (const std::optional<QHostAddress> ipv6 = ipv6Literal(m_target.host)) {
        request += char(kIpv6Type);
        appendIpv6(request, *ipv6);
    } else {
        const QByteArray &host = m_target.host;
        if (host.isEmpty()) {
            fail(QStringLiteral("The target has no host name for SOCKS5h to send"));
            return {};
        }
        if (host.size() > kFieldLimit) {
            fail(QStringLiteral("The target's host name is over %1 bytes").arg(kFieldLimit));
            return {};
        }
        request += char(kDomainType);
        request += char(host.size());
        request += host;
    }
    appendPort(request, m_target.port);
    return request;
}

// VER 1, ULEN, UNAME, PLEN, PASSWD (RFC 1929).
QByteArray SocksHandshake::userPasswordRequest()
{
    const ProxyCredentials &credentials = *m_credentials;
    if (credentials.user.size() > kFieldLimit) {
        fail(QStringLiteral("The user name is over %1 bytes, more than SOCKS5 allows").arg(kFieldLimit));
        return {};
    }
    if (credentials.password.size() > kFieldLimit) {
        fail(QStringLiteral("The password is over %1 bytes, more than SOCKS5 allows").arg(kFieldLimit));
        return {};
    }
    QByteArray request;
    request += char(1);
    request += char(credentials.user.size());
    request += credentials.user;
    request += char(credentials.password.size());
    request += credentials.password;
    return request;
}

void SocksHandshake::fail(const QString &reason)
{
    m_state = State::Failed;
    m_step = Step::Done;
    m_error = reason;
    m_received.clear();
    m_toSend.clear();
}

bool SocksHandshake::isSocks5() const
{
    return m_protocol == ProxyProtocol::Socks5 || m_protocol == ProxyProtocol::Socks5h;
}

QString SocksHandshake::versionName() const
{
    switch (m_protocol) {
    case ProxyProtocol::Socks4:
        return QStringLiteral("SOCKS4");
    case ProxyProtocol::Socks4a:
        return QStringLiteral("SOCKS4a");
    case ProxyProtocol::Socks5:
        return QStringLiteral("SOCKS5");
    case ProxyProtocol::Socks5h:
        return QStringLiteral("SOCKS5h");
    case ProxyProtocol::Http:
    case ProxyProtocol::Direct:
        break;
    }
    return QStringLiteral("HTTP");
}
