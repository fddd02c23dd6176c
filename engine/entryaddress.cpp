// SPDX-License-Identifier: MIT
#include "entryaddress.h"

#include "address.h"

// Splits an entry at its first colon into views of the caller's bytes and reads the port once;
// problem() later judges those stored pieces without parsing again.
EntryAddress::EntryAddress(const QByteArray &entry)
    : m_entry(&entry)
{
    const QByteArrayView bytes = entry;
    const qsizetype colon = bytes.indexOf(':');
    m_hasColon = colon >= 0;
    m_host = colon < 0 ? QByteArrayView() : bytes.first(colon);
    m_port = colon < 0 ? bytes : bytes.sliced(colon + 1);
    if (colon >= 0 && m_port.contains(':'))
        m_portWithoutColons = m_port.toByteArray().replace(":", "");
    // Goes through port(), so the copy without colons must already be made: for a:80:1 it reads
    // 801, not 80:1.
    m_portNumber = Address::portNumber(port());
}

QString EntryAddress::problem() const
{
    if (!m_hasColon)
        return QStringLiteral("Missing ':' between host and port");
    if (QString hostProblem = Address::hostProblem(m_host); !hostProblem.isEmpty())
        return hostProblem;
    if (!m_portNumber)
        return Address::kInvalidPort;
    return {};
}
