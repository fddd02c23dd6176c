// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

// Short notes on some entries of a list, kept beside it, never in it: what
// a check found (a working proxy's lag, why another is not working). Neither
// the entries' text nor a saved file holds them.
//
// Only entries with a note cost anything, so a list of ten million loaded
// entries holds none. Notes are added only at the end of the list, which is
// where checked entries are filed, and leave with their entries; a note
// equal to one of the last few shares its text.
class EntryNotes
{
public:
    // The note on the entry at the position, or an empty string.
    QString at(qsizetype index) const;
    // The entry at the position, past every entry already noted, gets the note.
    void add(qsizetype index, const QString &note);
    // The entry at the position left the list; the later ones move up.
    void removeAt(qsizetype index);
    void clear();

    qsizetype count() const { return m_notes.size(); }
    // Bytes held for the notes, a text shared by several counted once; for
    // memory accounting, and as slow as the notes are many.
    qsizetype capacityBytes() const;

    // How many of the last notes a new one is looked for among.
    static constexpr qsizetype kSharedAmong = 8;
    // The most of a note kept. A hostile proxy's status token can be most
    // of a 64 KiB first block; thousands of such notes must not take
    // gigabytes, and no one reads past this.
    static constexpr qsizetype kLongestNote = 4096;

private:
    struct Note
    {
        // Counted from the first entry since the list was last empty:
        // removing the top entry, as every check does, moves no note.
        qsizetype position;
        QString text;
    };

    const Note *find(qsizetype position) const;

    QList<Note> m_notes; // by position, ascending
    qsizetype m_front = 0; // the position of the list's first entry
};
