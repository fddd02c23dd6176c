// SPDX-License-Identifier: MIT
#include "address.h"

#include "controlcharacter.h"

#include <algorithm>

namespace Address {

namespace {

unsigned codeOf(QChar unit)
{
    return unit.unicode();
}

unsigned codeOf(char unit)
{
    return uchar(unit);
}

// Only ASCII digits count, and a character beyond ASCII is no digit in
// either form, so both read alike unit by unit.
template <typename Text> std::optional<quint16> readPort(Text text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const auto unit : text) {
        const unsigned code = codeOf(unit);
        if (code < u'0' || code > u'9')
            return std::nullopt;
        value = value * 10 + (code - u'0');
        if (value > 65535)
            return std::nullopt;
    }
    if (!isPort(value))
        return std::nullopt;
    return quint16(value);
}

} // namespace

std::optional<quint16> portNumber(QStringView text)
{
    return readPort(text);
}

std::optional<quint16> portNumber(QByteArrayView utf8)
{
    return readPort(utf8);
}

bool isPort(qint64 port)
{
    return port >= 1 && port <= 65535;
}

QString hostProblem(QStringView host)
{
    if (host.isEmpty())
        return QStringLiteral("Missing host name");
    const QStringView name = host.endsWith(u'.') ? host.chopped(1) : host;
    if (name.size() > kLongestHostName)
        return QStringLiteral("Host name too long");
    if (std::any_of(host.begin(), host.end(), [](QChar c) { return isControlCharacter(c.unicode()); }))
        return QStringLiteral("Invalid character in host name");
    return {};
}

QString hostProblem(QByteArrayView utf8)
{
    // A character takes at most four bytes: past this many bytes the name,
    // final dot or not, has more characters than any host name.
    if (utf8.size() > 4 * (kLongestHostName + 1))
        return QStringLiteral("Host name too long");
    return hostProblem(QString::fromUtf8(utf8));
}

} // namespace Address
