// SPDX-License-Identifier: MIT
#pragma once

#include "judgereply.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>

// How much of its user a proxy showed the judge:
// - transparent: one of the user's own addresses reached it, as the peer
//   address or anywhere in a header's value but Host's (which names the
//   judge), as a whole address (AddressTokens);
// - anonymous: the user's addresses stayed hidden, but a header says the
//   request came through a proxy (isProxyHeader);
// - elite: neither.
enum class AnonymityLevel { Transparent, Anonymous, Elite };

struct AnonymityVerdict
{
    AnonymityLevel level = AnonymityLevel::Elite;
    // What told: for transparent, the header that showed the user's
    // address, by its name as it came, or empty for the peer address; for
    // anonymous, the first header that tells of a proxy; empty for elite.
    QByteArray header;

    bool operator==(const AnonymityVerdict &) const = default;
};

namespace Anonymity {

// "transparent", "anonymous" or "elite".
QByteArray levelName(AnonymityLevel level);

// userAddresses are IPv4 or IPv6 literals (brackets allowed); those that
// are not are passed over.
AnonymityVerdict judge(const JudgeReached &reached, const QByteArrayList &userAddresses);

// The address the proxy reached the judge from, written the one way
// (10.0.0.1 for ::ffff:10.0.0.1, 2001:db8::1 for 2001:DB8:0::1); as the
// page gave it when it is no address.
QByteArray exitAddress(const JudgeReached &reached);

// The headers the proxy added or changed on the way, against the request
// sent: the names (as they reached the judge, each once, in the order they
// did) of those whose values, in order, are not the ones sent, those not
// sent at all among them. Names are compared whatever their case, values
// byte for byte. Headers the proxy dropped are not named.
QByteArrayList changedHeaders(const JudgeReached &reached, const QList<JudgeHeader> &sent);

// Whether a request header, whatever its case, tells of a proxy on the
// way. The ones a proxy adds to say it forwarded a request, or whom for:
//   Via, Forwarded, Forwarded-For, X-Forwarded, X-Forwarded-For,
//   X-Forwarded-Host, X-Forwarded-Proto, X-Forwarded-Port,
//   X-Forwarded-Server, X-Real-IP, Client-IP, True-Client-IP, X-Client-IP,
//   X-Originating-IP, X-Remote-IP, X-Remote-Addr, X-Cluster-Client-IP,
//   X-ProxyUser-IP, Proxy-Connection, X-Proxy-ID, Proxy-Agent,
//   X-BlueCoat-Via, Cache-Info.
// Cache-Control is not among them: browsers and clients send it too, and
// its directives name no proxy; a proxy that adds or changes it shows in
// changedHeaders().
bool isProxyHeader(QByteArrayView name);

} // namespace Anonymity
