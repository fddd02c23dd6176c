// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

// The host and port of a queue entry, as every check reads them: the host is
// everything before the first colon, the port everything after it, with any
// further colons dropped, so a:80:1 is host a, port 801.
//
// Both are views of the entry, which must outlive this object: an entry of a
// gigabyte costs no more than reading it. Only a port written with more
// colons is copied, without them.
class EntryAddress
{
public:
    EntryAddress() = default;
    // May throw for want of memory when the port holds further colons.
    explicit EntryAddress(QStringView entry);

    QStringView host() const { return m_host; }
    QStringView port() const { return m_portWithoutColons.isNull() ? m_port : QStringView(m_portWithoutColons); }
    bool hasColon() const { return m_hasColon; }

    // Why the entry cannot be connected to, or an empty string: no colon, or
    // a host or port that Address refuses.
    QString problem() const;

private:
    QStringView m_host; // holds no colon
    QStringView m_port;
    QString m_portWithoutColons;
    bool m_hasColon = false;
};
