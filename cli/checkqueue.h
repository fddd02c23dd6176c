// SPDX-License-Identifier: MIT
#pragma once

#include "entrystore.h"

#include <QByteArray>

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
    // UTF-8, as the store keeps it.
    QByteArray takeNext() { return m_entries.utf8At(m_next++).toByteArray(); }

private:
    EntryStore m_entries;
    qsizetype m_next = 0;
};
