// SPDX-License-Identifier: MIT
#include "addresstokens.h"

#include <QByteArray>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// Longer than any address with a port: not worth a look.
constexpr qsizetype kLongestToken = INET6_ADDRSTRLEN + 6;

bool isTokenByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == ':';
}

bool isDigits(QByteArrayView text)
{
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::optional<IpAddress> parseIpv4(QByteArrayView text)
{
    char copy[INET6_ADDRSTRLEN];
    if (text.size() >= qsizetype(sizeof copy))
        return std::nullopt;
    std::memcpy(copy, text.data(), size_t(text.size()));
    copy[text.size()] = '\0';
    in_addr v4{};
    if (::inet_pton(AF_INET, copy, &v4) != 1)
        return std::nullopt;
    IpAddress address;
    address.bytes[10] = 0xff;
    address.bytes[11] = 0xff;
    std::memcpy(address.bytes.data() + 12, &v4, 4);
    return address;
}

std::optional<IpAddress> parseIpv6(QByteArrayView text)
{
    char copy[INET6_ADDRSTRLEN];
    if (text.size() >= qsizetype(sizeof copy))
        return std::nullopt;
    std::memcpy(copy, text.data(), size_t(text.size()));
    copy[text.size()] = '\0';
    in6_addr v6{};
    if (::inet_pton(AF_INET6, copy, &v6) != 1)
        return std::nullopt;
    IpAddress address;
    std::memcpy(address.bytes.data(), &v6, 16);
    return address;
}

std::optional<IpAddress> parseEither(QByteArrayView text)
{
    if (text.contains(':'))
        return parseIpv6(text);
    return parseIpv4(text);
}

// The address a token is, if it is one.
std::optional<IpAddress> addressOf(QByteArrayView token)
{
    while (token.endsWith('.'))
        token.chop(1);
    if (const std::optional<IpAddress> whole = parseEither(token))
        return whole;
    // An IPv4 address and its port.
    const qsizetype colon = token.lastIndexOf(':');
    if (colon > 0 && isDigits(token.sliced(colon + 1)))
        return parseIpv4(token.first(colon));
    return std::nullopt;
}

} // namespace

std::optional<IpAddress> IpAddress::parse(QByteArrayView text)
{
    if (text.startsWith('[') && text.endsWith(']'))
        return text.size() > 2 ? parseIpv6(text.sliced(1, text.size() - 2)) : std::nullopt;
    return parseEither(text);
}

bool IpAddress::isIpv4() const
{
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes.data(), kMapped, sizeof kMapped) == 0;
}

QByteArray IpAddress::toText() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (isIpv4())
        ::inet_ntop(AF_INET, bytes.data() + 12, text, sizeof text);
    else
        ::inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    return QByteArray(text);
}

namespace AddressTokens {

QList<IpAddress> in(QByteArrayView text)
{
    QList<IpAddress> found;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isTokenByte(text[i])) {
            ++i;
            continue;
        }
        const qsizetype from = i;
        while (i < text.size() && isTokenByte(text[i]))
            ++i;
        const QByteArrayView token = text.sliced(from, i - from);
        if (token.size() > kLongestToken)
            continue;
        if (const std::optional<IpAddress> address = addressOf(token))
            found.append(*address);
    }
    return found;
}

} // namespace AddressTokens
