// SPDX-License-Identifier: MIT
#pragma once

#include "proxyendpoint.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The client's side of an HTTP proxy's CONNECT, up to the tunnel: the
// request, then the answer fed as it comes, split anywhere. It knows
// nothing of sockets or time.
//
// A 2xx answer is Established once its whole header block is in (ended by
// an empty line, CRLF or bare LF); any other status fails as soon as its
// status line is in. Once Established or Failed the state stays as it is.
class ConnectHandshake
{
public:
    enum class State { Waiting, Established, Failed };

    // The most of the answer's header block read, its last line end included.
    static constexpr qsizetype kAnswerLimit = 64 * 1024;
    // The most of the proxy's status line an error quotes.
    static constexpr qsizetype kQuotedLimit = 200;

    // authority: "host:port" as the target URL gives it ("[::1]:443" for
    // IPv6). One with a space or a control character would change the
    // request's meaning: the handshake is Failed at once and request() is
    // empty.
    ConnectHandshake(QByteArrayView authority, const std::optional<ProxyCredentials> &credentials);

    // "CONNECT host:port HTTP/1.1\r\nHost: host:port\r\n", a
    // Proxy-Authorization line with credentials, then "\r\n".
    QByteArray request() const { return m_request; }
    // Takes the bytes that arrived. Once Established they are the tunnel's
    // and go to takeLeftover; once Failed they are dropped.
    State feed(QByteArrayView bytes);
    State state() const { return m_state; }
    // The answer's three-digit status code, once its status line is in.
    QByteArray statusToken() const { return m_statusToken; }
    // Why it failed, for a user; empty unless Failed.
    QString error() const { return m_error; }
    // The bytes after the answer's header block: the tunnel's (the TLS
    // server's first bytes). Empty unless Established.
    QByteArray takeLeftover();

private:
    void readAnswer();
    void readStatusLine(QByteArrayView line);
    void fail(const QString &reason);

    QByteArray m_request;
    bool m_hasCredentials = false;
    State m_state = State::Waiting;
    QByteArray m_received; // the answer so far; the tunnel's once Established
    qsizetype m_scanned = 0; // how much of it has been looked at for line ends
    qsizetype m_lineStart = 0; // where the line being looked at starts
    QByteArray m_statusToken;
    QString m_error;
};
