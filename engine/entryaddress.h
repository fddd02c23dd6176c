// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The host and port of a queue entry, as every check reads them: the host is
// everything before the first colon, the port everything after it, with any
// further colons dropped, so a:80:1 is host a, port 801.
//
// The entry is UTF-8, as the lists keep it, and must outlive this object.
// Host and port are views of it, not copies: an entry of a gigabyte costs no
// more than reading it. A colon is one byte in UTF-8 and never part of
// another character. Only a port written with more colons is copied,
// without them.
class EntryAddress
{
public:
    EntryAddress() = default;
    // May throw for want of memory when the port holds further colons.
    explicit EntryAddress(const QByteArray &entry);

    QByteArrayView host() const { return m_host; }
    QByteArrayView port() const { return m_portWithoutColons.isNull() ? m_port : QByteArrayView(m_portWithoutColons); }
    // The port as a number, read once; nothing when it is not one.
    std::optional<quint16> portNumber() const { return m_portNumber; }
    // The bytes each view lies in, for a log that keeps pieces of them.
    const QByteArray &hostBytes() const { return m_entry ? *m_entry : m_portWithoutColons; }
    const QByteArray &portBytes() const
    {
        return m_portWithoutColons.isNull() && m_entry ? *m_entry : m_portWithoutColons;
    }

    // Why the entry cannot be connected to, or an empty string: no colon, or
    // a host or port that Address refuses.
    QString problem() const;

private:
    const QByteArray *m_entry = nullptr;
    QByteArrayView m_host; // holds no colon
    QByteArrayView m_port;
    QByteArray m_portWithoutColons;
    bool m_hasColon = false;
    std::optional<quint16> m_portNumber;
};
