// SPDX-License-Identifier: MIT
#include "proxyendpoint.h"

#include <array>

namespace {

struct Named
{
    ProxyProtocol protocol;
    const char *scheme;
};

constexpr std::array<Named, 5> kSchemes{{
    {ProxyProtocol::Http, "http"},
    {ProxyProtocol::Socks4, "socks4"},
    {ProxyProtocol::Socks4a, "socks4a"},
    {ProxyProtocol::Socks5, "socks5"},
    {ProxyProtocol::Socks5h, "socks5h"},
}};

} // namespace

namespace ProxyProtocols {

QByteArray scheme(ProxyProtocol protocol)
{
    for (const Named &named : kSchemes) {
        if (named.protocol == protocol)
            return QByteArray(named.scheme);
    }
    return QByteArray("direct");
}

std::optional<ProxyProtocol> fromScheme(QByteArrayView scheme)
{
    for (const Named &named : kSchemes) {
        if (scheme.compare(QByteArrayView(named.scheme), Qt::CaseInsensitive) == 0)
            return named.protocol;
    }
    return std::nullopt;
}

bool resolvesTargetHere(ProxyProtocol protocol)
{
    return protocol == ProxyProtocol::Socks4 || protocol == ProxyProtocol::Socks5;
}

QByteArray basicAuthorization(const ProxyCredentials &credentials)
{
    const QByteArray pair = credentials.user + ':' + credentials.password;
    return "Basic " + pair.toBase64();
}

} // namespace ProxyProtocols
