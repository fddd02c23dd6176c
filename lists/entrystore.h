// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Compact storage for a long ordered list of short strings: every entry's
// UTF-8 bytes go into one buffer and only an end offset is kept per entry,
// about 30 bytes for a typical host:port instead of a hundred for a
// separately allocated QString. Removing the first entry, which the check
// run does after every check, is O(1) amortised.
class EntryStore
{
public:
    qsizetype count() const { return qsizetype(m_ends.size()) - m_first; }
    QString at(qsizetype index) const;
    void append(const QString &entry);
    void removeAt(qsizetype index);
    void clear();
    // Bytes held by the buffers, for memory accounting.
    qsizetype capacityBytes() const;

private:
    qsizetype startOf(qsizetype slot) const { return slot == 0 ? 0 : m_ends[size_t(slot - 1)]; }
    void compactFront();

    QByteArray m_bytes;
    std::vector<qsizetype> m_ends; // end offset in m_bytes of each slot
    qsizetype m_first = 0;         // slots before this one were removed
};
