// SPDX-License-Identifier: MIT
#pragma once

#include "proxyendpoint.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

#include <optional>

// The client's side of a SOCKS4, SOCKS4a, SOCKS5 or SOCKS5h handshake, up to
// the tunnel: bytes in, bytes out, and in plain words why it failed. It
// knows nothing of sockets or time: the caller sends what takeToSend gives
// and feeds what arrives, split anywhere.
//
// Replies are read to their last byte and no further, so the tunnel's first
// bytes, even when they come with the last reply, are left for the caller.
// Once Established or Failed the state stays as it is; a failure is told as
// soon as the bytes in show it, without waiting for the rest of the reply.
class SocksHandshake
{
public:
    enum class State { Waiting, Established, Failed };

    struct Target
    {
        // The target's host name as ASCII (IDNA done by the caller), or an IP
        // literal without brackets.
        QByteArray host;
        // The target's address when resolved here (SOCKS4: IPv4, SOCKS5: IPv4
        // or IPv6); null otherwise.
        QHostAddress address;
        quint16 port = 0;
    };

    // The longest user name, password or host name a request may carry.
    static constexpr qsizetype kFieldLimit = 255;

    // protocol is one of the four SOCKS ones.
    SocksHandshake(ProxyProtocol protocol, const Target &target, const std::optional<ProxyCredentials> &credentials);

    // Puts the first bytes to send in takeToSend (SOCKS5's greeting, SOCKS4's
    // or SOCKS4a's whole request), or fails when the request cannot be made
    // at all (a field over kFieldLimit bytes, a NUL in a SOCKS4 user id or
    // host name, SOCKS4 without an IPv4 address...). Bytes fed before it
    // wait for it.
    State start();
    // Takes the bytes that arrived. Once Established they are the tunnel's
    // and go to takeLeftover; once Failed they are dropped.
    State feed(QByteArrayView bytes);
    // What to send next (the first bytes, then SOCKS5's user and password
    // request and its CONNECT request); empty when nothing, and always once
    // Failed.
    QByteArray takeToSend();
    State state() const { return m_state; }
    // Why it failed, for a user; empty unless Failed.
    QString error() const { return m_error; }
    // The bytes that came after the last reply: the tunnel's. Empty unless
    // Established.
    QByteArray takeLeftover();

private:
    enum class Step { NotStarted, Socks4Reply, MethodReply, AuthReply, ConnectReply, Done };

    // Each reads its reply from the front of m_received: the bytes it used,
    // or 0 while it needs more (or once it has failed).
    qsizetype readSocks4Reply();
    qsizetype readMethodReply();
    qsizetype readAuthReply();
    qsizetype readConnectReply();
    // Fails on a reply that starts with the wrong version byte, once there
    // are enough bytes to tell HTTP from anything else.
    void failOnWrongVersion();
    void readReplies();
    // The SOCKS4 or SOCKS4a request; empty after a failure.
    QByteArray socks4Request();
    // SOCKS5's CONNECT request; empty after a failure.
    QByteArray socks5ConnectRequest();
    // RFC 1929's request; empty after a failure.
    QByteArray userPasswordRequest();
    void fail(const QString &reason);
    bool isSocks5() const;
    QString versionName() const;

    ProxyProtocol m_protocol;
    Target m_target;
    std::optional<ProxyCredentials> m_credentials;
    Step m_step = Step::NotStarted;
    State m_state = State::Waiting;
    QByteArray m_received; // not read yet; the tunnel's once Established
    QByteArray m_toSend;
    QByteArray m_authRequest; // SOCKS5's, made at the start so that it fails there
    QByteArray m_connectRequest; // likewise
    QString m_error;
};
