// SPDX-License-Identifier: MIT
#include "checktarget.h"

#include "address.h"
#include "probe.h"

#include <QHostAddress>
#include <QUrl>

#include <algorithm>

namespace {

constexpr QByteArrayView kHttps = "https://";
constexpr QByteArrayView kHttp = "http://";

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

} // namespace

CheckTarget::CheckTarget(const QString &url)
    : m_url(url)
    , m_proxyRequest(Probe::request(url))
{
    readParts();
}

QByteArray CheckTarget::proxyRequest(const std::optional<ProxyCredentials> &credentials) const
{
    if (!credentials)
        return m_proxyRequest;
    const QByteArray header = "Proxy-Authorization: " + ProxyProtocols::basicAuthorization(*credentials) + "\r\n";
    return Probe::request(Probe::requestTarget(m_url), header);
}

QByteArray CheckTarget::authority() const
{
    const QByteArray port = ':' + QByteArray::number(m_port);
    if (m_host.contains(':'))
        return '[' + m_host + ']' + port;
    return m_host + port;
}

void CheckTarget::readParts()
{
    // The URL as the request line carries it: a host beyond Latin-1 in its
    // IDNA form, controls and the rest percent-encoded, so "/?#@[]:" are
    // the URL's own.
    const QByteArray encoded = Probe::requestTarget(m_url);
    const QByteArrayView url = encoded;
    m_https = url.startsWith(kHttps);
    const qsizetype authorityStart = m_https ? kHttps.size() : url.startsWith(kHttp) ? kHttp.size() : -1;
    if (authorityStart < 0) {
        m_tunnelProblem = QStringLiteral("The target URL is neither http:// nor https://");
        return;
    }
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < url.size() && !QByteArrayView("/?#").contains(url[authorityEnd]))
        ++authorityEnd;
    QByteArrayView authority = url.sliced(authorityStart, authorityEnd - authorityStart);
    if (const qsizetype at = authority.lastIndexOf('@'); at >= 0)
        authority = authority.sliced(at + 1); // the target's own user is no business of a tunnel

    QByteArrayView host = authority;
    QByteArrayView portText;
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        host = close < 0 ? authority : authority.sliced(1, close - 1);
        const QByteArrayView after = close < 0 ? QByteArrayView() : authority.sliced(close + 1);
        if (close < 0 || (!after.isEmpty() && !after.startsWith(':'))
            || QHostAddress(QString::fromLatin1(host)).protocol() != QAbstractSocket::IPv6Protocol) {
            m_tunnelProblem = QStringLiteral("Invalid IPv6 address in the target URL");
            return;
        }
        portText = after.isEmpty() ? after : after.sliced(1);
    } else if (const qsizetype colon = authority.indexOf(':'); colon >= 0) {
        host = authority.first(colon);
        portText = authority.sliced(colon + 1);
    }
    if (host.isEmpty()) {
        m_tunnelProblem = QStringLiteral("No host in the target URL");
        return;
    }
    m_host = isAscii(host) ? host.toByteArray() : QUrl::toAce(QString::fromLatin1(host));
    if (m_host.isEmpty() || !Address::hostProblem(QString::fromLatin1(m_host)).isEmpty() || m_host.contains(' ')) {
        m_host.clear();
        m_tunnelProblem = QStringLiteral("Invalid host name in the target URL");
        return;
    }
    const std::optional<quint16> port
        = portText.isEmpty() ? std::optional<quint16>(m_https ? 443 : 80) : Address::portNumber(portText);
    if (!port) {
        m_tunnelProblem = QStringLiteral("Invalid port in the target URL");
        return;
    }
    m_port = *port;

    QByteArrayView path = url.sliced(authorityEnd);
    if (const qsizetype fragment = path.indexOf('#'); fragment >= 0)
        path = path.first(fragment);
    m_hostHeader = m_host.contains(':') ? '[' + m_host + ']' : m_host;
    if (!portText.isEmpty())
        m_hostHeader += ':' + portText.toByteArray();
    const QByteArray hostHeader = "Host: " + m_hostHeader + "\r\n";
    QByteArray originTarget = path.toByteArray();
    if (!originTarget.startsWith('/'))
        originTarget.prepend('/');
    m_originRequest = Probe::request(originTarget, hostHeader);
}
