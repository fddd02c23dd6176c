// SPDX-License-Identifier: MIT
#include "entrystore.h"

#include <algorithm>

QString EntryStore::at(qsizetype index) const
{
    const qsizetype slot = m_first + index;
    const qsizetype start = startOf(slot);
    return QString::fromUtf8(m_bytes.constData() + start, m_ends[size_t(slot)] - start);
}

void EntryStore::append(const QString &entry)
{
    m_bytes.append(entry.toUtf8());
    m_ends.push_back(m_bytes.size());
}

void EntryStore::removeAt(qsizetype index)
{
    if (index < 0 || index >= count())
        return;
    if (index == 0) {
        ++m_first;
        if (m_first == qsizetype(m_ends.size()))
            clear();
        else if (m_first >= 4096 && m_first * 2 >= qsizetype(m_ends.size()))
            compactFront();
        return;
    }
    const qsizetype slot = m_first + index;
    const qsizetype start = startOf(slot);
    const qsizetype length = m_ends[size_t(slot)] - start;
    m_bytes.remove(start, length);
    m_ends.erase(m_ends.begin() + slot);
    std::for_each(m_ends.begin() + slot, m_ends.end(), [length](qsizetype &end) { end -= length; });
}

void EntryStore::clear()
{
    m_bytes = QByteArray();
    m_ends = {};
    m_first = 0;
}

qsizetype EntryStore::capacityBytes() const
{
    return m_bytes.capacity() + qsizetype(m_ends.capacity() * sizeof(qsizetype));
}

void EntryStore::compactFront()
{
    const qsizetype dropped = startOf(m_first);
    m_bytes.remove(0, dropped);
    m_ends.erase(m_ends.begin(), m_ends.begin() + m_first);
    for (qsizetype &end : m_ends)
        end -= dropped;
    m_first = 0;
}
