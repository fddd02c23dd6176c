// SPDX-License-Identifier: MIT
#include "entrynotes.h"

#include <algorithm>

namespace {

// Keeps the notes sorted by a running position, so a lookup is a binary search and removing the
// first entry only moves m_front on. A list index becomes a position by adding m_front. Removing
// an entry further down shifts the notes behind it instead, and clear() starts the count again
// from 0.
constexpr auto kBefore = [](const auto &note, qsizetype wanted) { return note.position < wanted; };

} // namespace

const EntryNotes::Note *EntryNotes::find(qsizetype position) const
{
    const auto found = std::lower_bound(m_notes.cbegin(), m_notes.cend(), position, kBefore);
    return found != m_notes.cend() && found->position == position ? &*found : nullptr;
}

QString EntryNotes::at(qsizetype index) const
{
    const Note *note = m_notes.isEmpty() ? nullptr : find(m_front + index);
    return note ? note->text : QString();
}

void EntryNotes::add(qsizetype index, const QString &note)
{
    if (note.isEmpty())
        return;
    const qsizetype position = m_front + index;
    if (!m_notes.isEmpty() && m_notes.constLast().position >= position)
        return;
    // A run files the same few notes over and over.
    QString text = note.left(kLongestNote);
    for (qsizetype i = m_notes.size() - 1; i >= 0 && i >= m_notes.size() - kSharedAmong; --i) {
        if (m_notes[i].text == text) {
            text = m_notes[i].text;
            break;
        }
    }
    m_notes.append({position, text});
}

void EntryNotes::removeAt(qsizetype index)
{
    if (m_notes.isEmpty()) {
        if (index == 0)
            ++m_front;
        return;
    }
    const qsizetype position = m_front + index;
    // With m_front 5 and notes at 5, 7 and 9, removeAt(2) erases the note at 7 and moves 9 to 8,
    // so its index goes from 4 to 3. removeAt(0) reaches the same index by raising m_front to 6
    // and leaving 9 alone.
    auto at = std::lower_bound(m_notes.begin(), m_notes.end(), position, kBefore);
    if (index == 0) {
        ++m_front;
        if (at != m_notes.end() && at->position == position)
            m_notes.removeFirst();
        return;
    }
    if (at != m_notes.end() && at->position == position)
        at = m_notes.erase(at);
    for (; at != m_notes.end(); ++at)
        --at->position;
}

qsizetype EntryNotes::capacityBytes() const
{
    qsizetype bytes = m_notes.capacity() * qsizetype(sizeof(Note));
    for (qsizetype i = 0; i < m_notes.size(); ++i) {
        const QString &text = m_notes[i].text;
        bool counted = false;
        // Looks back as far as add() does when it shares a text.
        for (qsizetype j = i - 1; j >= 0 && j >= i - kSharedAmong && !counted; --j)
            counted = text.isSharedWith(m_notes[j].text);
        if (!counted)
            bytes += qsizetype(sizeof(QArrayData)) + (text.capacity() + 1) * qsizetype(sizeof(char16_t));
    }
    return bytes;
}

void EntryNotes::clear()
{
    m_notes.clear();
    m_front = 0;
}
