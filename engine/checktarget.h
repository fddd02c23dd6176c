// SPDX-License-Identifier: MIT
#pragma once

#include "proxyendpoint.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The target URL of a check, read once: what a plain HTTP proxy is asked
// for, and, through a tunnel (SOCKS, CONNECT), the host and port the tunnel
// leads to and what the target itself is asked for.
//
// A plain HTTP proxy is sent the URL as it stands, in absolute form: the
// window's target, "http://" and whatever was typed, goes out whatever it
// holds. Only a tunnel needs its parts, and says why when it cannot have
// them.
class CheckTarget
{
public:
    CheckTarget() = default;
    explicit CheckTarget(const QString &url);

    const QString &url() const { return m_url; }
    bool isHttps() const { return m_https; }

    // The absolute-form GET, with Proxy-Authorization for credentials.
    QByteArray proxyRequest(const std::optional<ProxyCredentials> &credentials) const;
    // The origin-form GET with a Host header, for the target at the end of
    // a tunnel.
    const QByteArray &originRequest() const { return m_originRequest; }

    // The host as a tunnel names it: ASCII (IDNA for a name beyond it), an
    // IPv6 address without brackets.
    const QByteArray &host() const { return m_host; }
    quint16 port() const { return m_port; }
    // host:port, an IPv6 address in brackets.
    QByteArray authority() const;
    // The Host header's value a tunnel's request carries: the host, and the
    // port where the URL names one.
    const QByteArray &hostHeader() const { return m_hostHeader; }
    // Why no tunnel can lead to the target, or an empty string.
    const QString &tunnelProblem() const { return m_tunnelProblem; }

private:
    void readParts();

    QString m_url;
    QByteArray m_proxyRequest; // without credentials
    QByteArray m_originRequest;
    QByteArray m_host;
    QByteArray m_hostHeader;
    QString m_tunnelProblem;
    quint16 m_port = 0;
    bool m_https = false;
};
