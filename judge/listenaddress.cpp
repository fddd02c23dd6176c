// SPDX-License-Identifier: MIT
#include "listenaddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// A whole decimal number up to 65535, 0 included.
std::optional<quint16> portOf(QStringView text)
{
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    int port = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        port = port * 10 + (c.unicode() - u'0');
    }
    if (port > 65535)
        return std::nullopt;
    return quint16(port);
}

bool isAddress(int family, const QByteArray &text)
{
    in6_addr bytes{};
    return ::inet_pton(family, text.constData(), &bytes) == 1;
}

} // namespace

std::optional<ListenAddress> ListenAddress::parse(const QString &text, QString &error)
{
    error = QStringLiteral("--judge takes [ADDRESS:]PORT (8080, 127.0.0.1:8080, [::1]:8080; port 0 for any free "
                           "one), not '%1'")
                .arg(text);
    const qsizetype colon = text.lastIndexOf(u':');
    const std::optional<quint16> port = portOf(QStringView(text).sliced(colon + 1));
    if (!port)
        return std::nullopt;
    ListenAddress where;
    where.port = *port;
    if (colon < 0) {
        error.clear();
        return where;
    }
    QStringView address = QStringView(text).first(colon);
    const bool bracketed = address.startsWith(u'[') && address.endsWith(u']') && address.size() >= 2;
    if (bracketed)
        address = address.sliced(1, address.size() - 2);
    for (const QChar c : address) {
        if (c.unicode() == 0 || c.unicode() >= 0x80)
            return std::nullopt;
    }
    where.address = address.toLatin1();
    if (!(bracketed ? isAddress(AF_INET6, where.address) : isAddress(AF_INET, where.address)))
        return std::nullopt;
    error.clear();
    return where;
}
