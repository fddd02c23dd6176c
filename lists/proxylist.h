// SPDX-License-Identifier: MIT
#pragma once

#include "entrylist.h"
#include "entrynotes.h"
#include "entrystore.h"

#include <QObject>

// One proxy list: unsorted, duplicates allowed, as long as memory allows.
//
// Every change is made at once, so count() and item() always tell the truth
// to the check run, and is told through countChanged(): the list box decides
// how often it looks.
class ProxyList : public QObject, public EntryList
{
    Q_OBJECT

public:
    using QObject::QObject;

    qsizetype count() const override { return m_store.count(); }
    QString item(qsizetype index) const override;
    void append(const QString &entry) override;
    QByteArray itemUtf8(qsizetype index) const override;
    void appendUtf8(const QByteArray &entry) override;
    void noteLast(const QString &note) override;
    void remove(qsizetype index) override;
    void clear() override;
    qsizetype selection() const override { return m_selection; }
    void setSelection(qsizetype index) override;
    quint64 topId() const override { return m_topId; }

    // The first maxChars characters of an entry, as cheap for a huge entry
    // as for a short one; empty out of range.
    QString itemPrefix(qsizetype index, qsizetype maxChars) const;
    // What the check of the entry found, or empty: entries loaded from a file
    // have no note.
    QString note(qsizetype index) const { return m_notes.at(index); }
    // Moves every entry of the store to the end of the list, without copying;
    // for want of memory, none.
    void appendStore(EntryStore &&entries);
    // The entries as they are now; cheap, and safe to read on another thread
    // while the list goes on changing.
    EntryStore snapshot() const { return m_store; }

    // What clear() takes out, to be put back whole.
    struct Cleared
    {
        EntryStore entries;
        EntryNotes notes;
        quint64 savedSerial = 0; // markSavedUpTo() as it stood
    };
    // Clears the list, as clear() does, handing its entries over.
    Cleared takeAll();
    // Puts entries taken out by takeAll() back into the list, which must be
    // empty, as they were: those never saved count as unsaved again.
    void putBack(Cleared &&cleared);

    // Removes the highlighted entry; nothing happens when none is.
    void removeSelected();

    // Appends ever made; with markSavedUpTo() it tells whether the list holds
    // entries that were never saved.
    quint64 appendSerial() const { return m_appendSerial; }
    // The entries appended up to the given serial are saved; never moves back.
    void markSavedUpTo(quint64 serial) { m_savedSerial = qMax(m_savedSerial, serial); }
    // An entry was appended after the last save or clear.
    bool hasUnsavedEntries() const { return m_appendSerial > m_savedSerial; }

    // The entries' bytes and their notes'.
    qsizetype memoryBytes() const { return m_store.capacityBytes() + m_notes.capacityBytes(); }
    qsizetype noteCount() const { return m_notes.count(); }

Q_SIGNALS:
    void countChanged(qsizetype count);
    void selectionChanged(qsizetype index);

private:
    EntryStore m_store;
    EntryNotes m_notes;
    qsizetype m_selection = -1;
    quint64 m_topId = 0;
    quint64 m_appendSerial = 0;
    quint64 m_savedSerial = 0;
};
