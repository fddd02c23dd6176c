// SPDX-License-Identifier: MIT
#include "anonymity.h"

#include "addresstokens.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr QByteArrayView kProxyHeaders[] = {
    "Via",
    "Forwarded",
    "Forwarded-For",
    "X-Forwarded",
    "X-Forwarded-For",
    "X-Forwarded-Host",
    "X-Forwarded-Proto",
    "X-Forwarded-Port",
    "X-Forwarded-Server",
    "X-Real-IP",
    "Client-IP",
    "True-Client-IP",
    "X-Client-IP",
    "X-Originating-IP",
    "X-Remote-IP",
    "X-Remote-Addr",
    "X-Cluster-Client-IP",
    "X-ProxyUser-IP",
    "Proxy-Connection",
    "X-Proxy-ID",
    "Proxy-Agent",
    "X-BlueCoat-Via",
    "Cache-Info",
};

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool showsAny(QByteArrayView text, const QList<IpAddress> &user)
{
    for (const IpAddress &address : AddressTokens::in(text)) {
        if (user.contains(address))
            return true;
    }
    return false;
}

// The values of every header of that name, in order.
QByteArrayList valuesOf(const QList<JudgeHeader> &headers, QByteArrayView name)
{
    QByteArrayList values;
    for (const JudgeHeader &header : headers) {
        if (sameName(header.name, name))
            values.append(header.value);
    }
    return values;
}

} // namespace

namespace Anonymity {

AnonymityVerdict judge(const JudgeReached &reached, const QByteArrayList &userAddresses)
{
    QList<IpAddress> user;
    for (const QByteArray &text : userAddresses) {
        if (const std::optional<IpAddress> address = IpAddress::parse(text.trimmed()))
            user.append(*address);
    }
    if (showsAny(reached.peerAddress, user))
        return {AnonymityLevel::Transparent, {}};
    for (const JudgeHeader &header : reached.headers) {
        // Host names the judge, as the request asked for it: a judge asked
        // by an address of the user's own network is not the proxy telling.
        if (header.name.compare("host", Qt::CaseInsensitive) == 0)
            continue;
        if (showsAny(header.value, user))
            return {AnonymityLevel::Transparent, header.name};
    }
    for (const JudgeHeader &header : reached.headers) {
        if (isProxyHeader(header.name))
            return {AnonymityLevel::Anonymous, header.name};
    }
    return {AnonymityLevel::Elite, {}};
}

QByteArray exitAddress(const JudgeReached &reached)
{
    if (const std::optional<IpAddress> address = IpAddress::parse(reached.peerAddress.trimmed()))
        return address->toText();
    return reached.peerAddress;
}

QByteArrayList changedHeaders(const JudgeReached &reached, const QList<JudgeHeader> &sent)
{
    QByteArrayList changed;
    for (const JudgeHeader &header : reached.headers) {
        const bool named = std::any_of(
            changed.cbegin(), changed.cend(), [&](const QByteArray &name) { return sameName(name, header.name); });
        if (!named && valuesOf(reached.headers, header.name) != valuesOf(sent, header.name))
            changed.append(header.name);
    }
    return changed;
}

bool isProxyHeader(QByteArrayView name)
{
    return std::any_of(std::begin(kProxyHeaders), std::end(kProxyHeaders),
        [name](QByteArrayView proxyHeader) { return sameName(name, proxyHeader); });
}

QByteArray levelName(AnonymityLevel level)
{
    switch (level) {
    case AnonymityLevel::Transparent:
        return "transparent";
    case AnonymityLevel::Anonymous:
        return "anonymous";
    case AnonymityLevel::Elite:
        break;
    }
    return "elite";
}

} // namespace Anonymity
