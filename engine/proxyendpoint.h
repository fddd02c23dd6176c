// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The protocols a proxy may speak. SOCKS4 and SOCKS5 take the target's
// address, resolved here; SOCKS4a and SOCKS5h take its name, resolved by
// the proxy. Direct is no proxy at all: the endpoint is the target itself,
// asked as through an open tunnel (a judge asked what it sees of us).
enum class ProxyProtocol { Http, Socks4, Socks4a, Socks5, Socks5h, Direct };

// A user name and password for a proxy, as bytes (a list may hold any).
struct ProxyCredentials
{
    QByteArray user;
    QByteArray password;

    bool operator==(const ProxyCredentials &) const = default;
};

// What a check connects to: a proxy's host and port, the protocol to speak
// to it, and the credentials it wants, if any.
struct ProxyEndpoint
{
    QString host; // a name or an address, an IPv6 one without brackets
    quint16 port = 0;
    ProxyProtocol protocol = ProxyProtocol::Http;
    std::optional<ProxyCredentials> credentials;

    bool operator==(const ProxyEndpoint &) const = default;
};

namespace ProxyProtocols {

// The scheme of a proxy URL for the protocol: "http", "socks4", "socks4a",
// "socks5", "socks5h"; "direct" for no proxy, which is no scheme.
QByteArray scheme(ProxyProtocol protocol);
// The protocol a scheme names, in any case; nothing for another scheme.
std::optional<ProxyProtocol> fromScheme(QByteArrayView scheme);
// Whether the proxy is handed the target's address rather than its name.
bool resolvesTargetHere(ProxyProtocol protocol);

// The value of a Proxy-Authorization header for the credentials, RFC 7617:
// "Basic " and the base64 of user ":" password.
QByteArray basicAuthorization(const ProxyCredentials &credentials);

} // namespace ProxyProtocols
