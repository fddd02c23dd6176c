// SPDX-License-Identifier: MIT
#include "entryaddress.h"

#include "address.h"

EntryAddress::EntryAddress(QStringView entry)
{
    const qsizetype colon = entry.indexOf(u':');
    m_hasColon = colon >= 0;
    m_host = colon < 0 ? QStringView() : entry.first(colon);
    m_port = colon < 0 ? entry : entry.sliced(colon + 1);
    if (colon >= 0 && m_port.contains(u':'))
        m_portWithoutColons = m_port.toString().remove(u':');
}

QString EntryAddress::problem() const
{
    if (!m_hasColon)
        return QStringLiteral("Missing ':' between host and port");
    if (QString hostProblem = Address::hostProblem(m_host); !hostProblem.isEmpty())
        return hostProblem;
    if (!Address::portNumber(port()))
        return Address::kInvalidPort;
    return {};
}
