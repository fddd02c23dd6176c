// SPDX-License-Identifier: MIT
#include "listsplitter.h"

#include "checklist.h"

#include <new>
#include <optional>

namespace {

// Where the first line end of the bytes is, or -1.
qsizetype firstLineEnd(QByteArrayView bytes)
{
    const char *at = bytes.data();
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (at[i] == '\n' || at[i] == '\r')
            return i;
    }
    return -1;
}

qsizetype lastLineEnd(QByteArrayView bytes)
{
    for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
        if (bytes[i] == '\n' || bytes[i] == '\r')
            return i;
    }
    return -1;
}

} // namespace

void ListSplitter::split(QByteArrayView lines, EntryStore &entries)
{
    std::optional<EntryStore> split = CheckList::entries(lines);
    if (!split)
        throw std::bad_alloc();
    entries.appendStore(std::move(*split));
}

void ListSplitter::feed(QByteArrayView bytes, EntryStore &entries)
{
    if (bytes.isEmpty())
        return;
    if (m_afterCr && bytes.front() == '\n')
        bytes = bytes.sliced(1); // the second half of a CR LF
    m_afterCr = false;
    if (bytes.isEmpty())
        return;
    if (!m_held.isEmpty()) {
        const qsizetype end = firstLineEnd(bytes);
        if (end < 0) {
            // Grown by what comes and no more: a line of a hundred
            // megabytes must not take twice that while it is read.
            if (m_held.capacity() < m_held.size() + bytes.size())
                m_held.reserve(m_held.size() + qMax(bytes.size(), m_held.size() / 8));
            m_held.append(bytes);
            return;
        }
        m_held.append(bytes.first(end + 1));
        bytes = bytes.sliced(end + 1);
        const QByteArray line = std::move(m_held);
        m_held = QByteArray();
        split(line, entries);
        if (line.back() == '\r') {
            if (!bytes.isEmpty() && bytes.front() == '\n')
                bytes = bytes.sliced(1);
            else if (bytes.isEmpty())
                m_afterCr = true;
        }
        if (bytes.isEmpty())
            return;
    }
    const qsizetype end = lastLineEnd(bytes);
    if (end >= 0) {
        split(bytes.first(end + 1), entries);
        m_afterCr = end == bytes.size() - 1 && bytes[end] == '\r';
    }
    m_held = bytes.sliced(end + 1).toByteArray();
}

void ListSplitter::finish(EntryStore &entries)
{
    m_afterCr = false;
    if (m_held.isEmpty())
        return;
    const QByteArray line = std::move(m_held);
    m_held = QByteArray();
    split(line, entries);
}
