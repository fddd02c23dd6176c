// SPDX-License-Identifier: MIT
#include "proxylist.h"

#include <utility>

// Keeps entries and their notes under the same indexes and announces changes by signal. Two
// serials run alongside: the append serial grows with each entry added, and the list counts as
// unsaved while it exceeds the saved serial. takeAll() and putBack() move entries, notes and saved
// serial together.
QString ProxyList::item(qsizetype index) const
{
    if (index < 0 || index >= count())
        return {};
    return m_store.at(index);
}

QString ProxyList::itemPrefix(qsizetype index, qsizetype maxChars) const
{
    if (index < 0 || index >= count())
        return {};
    return m_store.prefixAt(index, maxChars);
}

void ProxyList::append(const QString &entry)
{
    m_store.append(entry);
    ++m_appendSerial;
    Q_EMIT countChanged(count());
}

QByteArray ProxyList::itemUtf8(qsizetype index) const
{
    if (index < 0 || index >= count())
        return {};
    return m_store.utf8Bytes(index);
}

void ProxyList::appendUtf8(const QByteArray &entry)
{
    m_store.appendUtf8(entry);
    ++m_appendSerial;
    Q_EMIT countChanged(count());
}

void ProxyList::noteLast(const QString &note)
{
    // Goes to the newest entry, so it must be called before another append moves the last index.
    if (count() > 0)
        m_notes.add(count() - 1, note);
}

void ProxyList::appendStore(EntryStore &&entries)
{
    const qsizetype rows = entries.count();
    if (rows == 0)
        return;
    // Comes before the serial and the signal, so a failed allocation here leaves both untouched.
    m_store.appendStore(std::move(entries));
    m_appendSerial += quint64(rows);
    Q_EMIT countChanged(count());
}

void ProxyList::remove(qsizetype index)
{
    if (index < 0 || index >= count())
        return;
    m_store.removeAt(index);
    m_notes.removeAt(index);
    if (index == 0)
        ++m_topId;
    // Keeps the highlight on the same entry: with 5 selected, removing 2 selects 4.
    if (m_selection == index)
        setSelection(-1);
    else if (m_selection > index)
        setSelection(m_selection - 1);
    Q_EMIT countChanged(count());
}

void ProxyList::clear()
{
    takeAll();
}

ProxyList::Cleared ProxyList::takeAll()
{
    if (count() > 0)
        ++m_topId;
    Cleared cleared{std::exchange(m_store, EntryStore()), std::exchange(m_notes, EntryNotes()), m_savedSerial};
    // An emptied list has nothing left to save. The old value was put into cleared just above.
    m_savedSerial = m_appendSerial;
    setSelection(-1);
    Q_EMIT countChanged(0);
    return cleared;
}

void ProxyList::putBack(Cleared &&cleared)
{
    if (count() > 0 || cleared.entries.count() == 0)
        return;
    m_store = std::move(cleared.entries);
    m_notes = std::move(cleared.notes);
    // Undoes what takeAll() did: with 8 appends and 5 saved, clearing made it 8, and 5 makes the
    // last three unsaved again.
    m_savedSerial = cleared.savedSerial;
    Q_EMIT countChanged(count());
}

void ProxyList::setSelection(qsizetype index)
{
    if (index < -1 || index >= count() || index == m_selection)
        return;
    m_selection = index;
    Q_EMIT selectionChanged(index);
}

void ProxyList::removeSelected()
{
    if (m_selection != -1)
        remove(m_selection);
}
