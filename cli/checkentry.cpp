// SPDX-License-Identifier: MIT
#include "checkentry.h"

#include "address.h"

#include <QHostAddress>

namespace {

bool isIpv6(QByteArrayView text)
{
    return QHostAddress(QString::fromUtf8(text)).protocol() == QAbstractSocket::IPv6Protocol;
}

QByteArray percentEncoded(const QByteArray &text)
{
    return text.toPercentEncoding();
}

} // namespace

CheckEntry CheckEntry::read(QByteArrayView entry)
{
    CheckEntry read;
    if (const qsizetype schemeEnd = entry.indexOf("://"); schemeEnd >= 0) {
        const QByteArrayView scheme = entry.first(schemeEnd);
        read.m_scheme = ProxyProtocols::fromScheme(scheme);
        if (!read.m_scheme) {
            read.m_problem
                = QStringLiteral("Unknown proxy scheme \"%1\": http, socks4, socks4a, socks5 and socks5h are known")
                      .arg(QString::fromUtf8(scheme));
            return read;
        }
        QByteArrayView authority = entry.sliced(schemeEnd + 3);
        if (authority.contains('/')) {
            read.m_problem = QStringLiteral("A proxy URL takes no path: SCHEME://[USER[:PASSWORD]@]HOST:PORT");
            return read;
        }
        if (const qsizetype at = authority.lastIndexOf('@'); at >= 0) {
            const QByteArrayView userInfo = authority.first(at);
            const qsizetype colon = userInfo.indexOf(':');
            ProxyCredentials credentials;
            credentials.user
                = QByteArray::fromPercentEncoding(userInfo.first(colon < 0 ? userInfo.size() : colon).toByteArray());
            if (colon >= 0)
                credentials.password = QByteArray::fromPercentEncoding(userInfo.sliced(colon + 1).toByteArray());
            read.m_credentials = credentials;
            authority = authority.sliced(at + 1);
        }
        read.m_problem = read.readHostAndPort(authority);
        return read;
    }

    // HOST:PORT or HOST:PORT:USER:PASSWORD, the password taking any colons
    // left.
    if (entry.contains('@')) {
        read.m_problem = QStringLiteral("USER:PASSWORD@ goes with a scheme, as in http://USER:PASSWORD@HOST:PORT");
        return read;
    }
    if (!entry.startsWith('[') && entry.count(':') >= 2
        && (isIpv6(entry) || isIpv6(entry.first(entry.lastIndexOf(':'))))) {
        read.m_problem = QStringLiteral("An IPv6 address must be in brackets, as in [::1]:3128");
        return read;
    }
    qsizetype hostEnd = 0;
    if (entry.startsWith('[')) {
        hostEnd = entry.indexOf(']');
        hostEnd = hostEnd < 0 ? entry.size() : hostEnd + 1;
    }
    const qsizetype portColon = entry.indexOf(':', hostEnd);
    const qsizetype userColon = portColon < 0 ? -1 : entry.indexOf(':', portColon + 1);
    const qsizetype passwordColon = userColon < 0 ? -1 : entry.indexOf(':', userColon + 1);
    if (userColon >= 0 && passwordColon < 0) {
        read.m_problem = QStringLiteral("Expected HOST:PORT or HOST:PORT:USER:PASSWORD");
        return read;
    }
    if (userColon >= 0)
        read.m_credentials = ProxyCredentials{entry.sliced(userColon + 1, passwordColon - userColon - 1).toByteArray(),
            entry.sliced(passwordColon + 1).toByteArray()};
    read.m_problem = read.readHostAndPort(userColon < 0 ? entry : entry.first(userColon));
    return read;
}

QString CheckEntry::readHostAndPort(QByteArrayView text)
{
    QByteArrayView host;
    QByteArrayView port;
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close < 0 || !isIpv6(text.sliced(1, close - 1)))
            return QStringLiteral("Invalid IPv6 address");
        host = text.sliced(1, close - 1);
        if (close + 1 >= text.size() || text[close + 1] != ':')
            return QStringLiteral("Missing ':' between host and port");
        port = text.sliced(close + 2);
    } else {
        const qsizetype colon = text.indexOf(':');
        if (colon < 0)
            return QStringLiteral("Missing ':' between host and port");
        host = text.first(colon);
        port = text.sliced(colon + 1);
        if (port.contains(':'))
            return isIpv6(text) || isIpv6(host)
                ? QStringLiteral("An IPv6 address must be in brackets, as in [::1]:3128")
                : Address::kInvalidPort;
    }
    if (QString problem = Address::hostProblem(host); !problem.isEmpty())
        return problem;
    const std::optional<quint16> number = Address::portNumber(port);
    if (!number)
        return Address::kInvalidPort;
    m_host = QString::fromUtf8(host);
    m_port = *number;
    return {};
}

QByteArray CheckEntry::filed(ProxyProtocol protocol) const
{
    const QByteArray host = m_host.toUtf8();
    QByteArray hostAndPort = m_host.contains(u':') ? '[' + host + ']' : host;
    hostAndPort += ':' + QByteArray::number(m_port);
    if (!m_scheme && protocol == ProxyProtocol::Http && !m_credentials)
        return hostAndPort;
    QByteArray url = ProxyProtocols::scheme(protocol) + "://";
    if (m_credentials) {
        url += percentEncoded(m_credentials->user);
        if (!m_credentials->password.isEmpty())
            url += ':' + percentEncoded(m_credentials->password);
        url += '@';
    }
    return url + hostAndPort;
}
