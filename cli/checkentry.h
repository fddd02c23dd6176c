// SPDX-License-Identifier: MIT
#pragma once

#include "proxyendpoint.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// An entry of a list the check mode checks, in one of its forms:
//
//   HOST:PORT                                  the protocols of --protocol
//   SCHEME://[USER[:PASSWORD]@]HOST:PORT       SCHEME: http, socks4, socks4a,
//                                              socks5 or socks5h; USER and
//                                              PASSWORD percent-decoded
//   HOST:PORT:USER:PASSWORD                    the protocols of --protocol
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets. Anything
// else cannot be tried, and problem() says why: an entry is never read as
// an address it does not spell.
class CheckEntry
{
public:
    // The entry's UTF-8 bytes, as the list keeps them.
    static CheckEntry read(QByteArrayView entry);

    const QString &problem() const { return m_problem; }
    // The protocol its scheme names, if it was written with one.
    std::optional<ProxyProtocol> scheme() const { return m_scheme; }
    ProxyEndpoint endpoint(ProxyProtocol protocol) const { return {m_host, m_port, protocol, m_credentials}; }

    // As the result lists and standard output give a checked entry: HOST:PORT
    // for a bare entry checked as an HTTP proxy, as it always was; the URL
    // SCHEME://[USER[:PASSWORD]@]HOST:PORT otherwise, which curl -x and
    // every tool that reads proxy URLs takes as it stands.
    QByteArray filed(ProxyProtocol protocol) const;

private:
    QString readHostAndPort(QByteArrayView text);

    QString m_host; // an IPv6 address without brackets
    quint16 m_port = 0;
    std::optional<ProxyProtocol> m_scheme;
    std::optional<ProxyCredentials> m_credentials;
    QString m_problem;
};
