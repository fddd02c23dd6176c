// SPDX-License-Identifier: MIT
#include "address.h"

#include "probe.h"

#include <algorithm>

namespace Address {

// Checks the two halves of an address: portNumber() accepts ASCII digits only, with no sign or
// space, and hostProblem() returns the reason a host is refused, or an empty string.
std::optional<quint16> portNumber(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Checked at each digit, so a long text cannot overflow value.
        if (value > 65535)
            return std::nullopt;
    }
    // Only 0 is still refused here.
    if (!isPort(value))
        return std::nullopt;
    return quint16(value);
}

bool isPort(qint64 port)
{
    return port >= 1 && port <= 65535;
}

QString hostProblem(QStringView host)
{
    if (host.isEmpty())
        return QStringLiteral("Missing host name");
    // One trailing dot does not count towards the length.
    const QStringView name = host.endsWith(u'.') ? host.chopped(1) : host;
    if (name.size() > kLongestHostName)
        return QStringLiteral("Host name too long");
    if (std::any_of(host.begin(), host.end(), [](QChar c) { return Probe::isControl(c.unicode()); }))
        return QStringLiteral("Invalid character in host name");
    return {};
}

} // namespace Address
