// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QList>

#include <array>
#include <optional>

// An IPv4 or IPv6 address, compared as an address rather than as text: an
// IPv4 one is held as its IPv4-mapped IPv6 form, so 10.0.0.1 and
// ::ffff:10.0.0.1 are one address, and so are 2001:db8::1 and
// 2001:DB8:0::1.
struct IpAddress
{
    std::array<unsigned char, 16> bytes{};

    // A literal alone (10.0.0.1, 2001:db8::1, [2001:db8::1]); nothing for
    // anything else, a host name or a port among it.
    static std::optional<IpAddress> parse(QByteArrayView text);

    bool isIpv4() const;
    // 10.0.0.1 for an IPv4 one (mapped or not), 2001:db8::1 otherwise.
    QByteArray toText() const;

    bool operator==(const IpAddress &) const = default;
};

// The addresses written in a piece of text as whole tokens, as headers
// carry them: 10.0.0.1, 10.0.0.1:5555, for=10.0.0.1;proto=http,
// for="[2001:db8::1]:4711", unknown, 10.0.0.1.
//
// A token is a run of letters, digits, dots and colons, which brackets,
// quotes, commas, semicolons, equals signs, spaces and the like end; it is
// an address when it is one whole (a final dot dropped), or an IPv4 address
// and a port after a colon. So 10.0.0.1 is not found in 10.0.0.12,
// 110.0.0.1, 10.0.0.1.5 or x10.0.0.1.
namespace AddressTokens {

QList<IpAddress> in(QByteArrayView text);

} // namespace AddressTokens
