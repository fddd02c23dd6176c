// SPDX-License-Identifier: MIT
#pragma once

#include "entrystore.h"

#include <QByteArray>
#include <QList>

#include <algorithm>

// The entries of a check run, handed out one at a time, in list order, to
// whichever job asks next. Each is read from the store when it is handed
// out: no job holds more than the entry under its check.
class CheckQueue
{
public:
    explicit CheckQueue(EntryStore entries)
        : m_entries(std::move(entries))
    {
    }

    qsizetype count() const { return m_entries.count(); }
    bool atEnd() const { return m_next >= m_entries.count(); }
    // The next entry's place in the list; then takeNext() hands it out.
    qsizetype nextIndex() const { return m_next; }
    // UTF-8, as the store keeps it; a long entry shared, not copied.
    QByteArray takeNext() { return m_entries.utf8Bytes(m_next++); }

    // The entries not checked yet, in list order: those handed out whose
    // checks were dropped (their places given), then those never handed out.
    EntryStore unchecked(QList<qsizetype> dropped) const
    {
        std::sort(dropped.begin(), dropped.end());
        EntryStore left;
        for (const qsizetype index : dropped)
            left.appendUtf8(m_entries.utf8Bytes(index));
        for (qsizetype index = m_next; index < m_entries.count(); ++index)
            left.appendUtf8(m_entries.utf8Bytes(index));
        return left;
    }

private:
    EntryStore m_entries;
    qsizetype m_next = 0;
};
