// SPDX-License-Identifier: MIT
#pragma once

#include "proxyendpoint.h"

#include <QByteArray>
#include <QString>

#include <optional>

// How one check of one proxy ended.
struct CheckOutcome
{
    // The steps of a check, in order.
    enum class Phase { Lookup, Connect, Handshake, Tls, Reply };
    // What TLS to the target gave.
    struct Tls
    {
        QString version; // "TLSv1.3"
        bool verified = false; // the chain and the name
    };

    // The error number of a failure of the check's own rather than of the
    // connection (a handshake, TLS, a time-out after the connect).
    static constexpr qint16 kCheckFailure = -1;

    bool working = false;
    // The verdict came from the reply rule, on a reply; otherwise the check
    // failed before a reply or without one, as error says.
    bool judged = false;
    Phase phase = Phase::Lookup; // where the check ended
    bool timedOut = false; // in that phase
    QByteArray statusToken; // of the reply, or of the answer to CONNECT
    QString error; // why it is not working; empty when working
    qint16 errorNumber = 0; // the TCP client's, or kCheckFailure
    qint64 lagMs = -1; // from the start of the check to the first byte of the reply
    ProxyProtocol protocol = ProxyProtocol::Http;
    std::optional<Tls> tls;
    QByteArray reply; // the whole reply, when the rule keeps it

    // The proxy took the connection: another protocol may be tried on it.
    bool reachedProxy() const { return phase >= Phase::Handshake; }
};
