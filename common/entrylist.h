// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// The operations the check run, the list files and the window use on one
// proxy list. Positions count from 0; the selection is -1 when no entry is
// highlighted.
class EntryList
{
public:
    virtual ~EntryList() = default;

    virtual qsizetype count() const = 0;
    virtual QString item(qsizetype index) const = 0;
    virtual void append(const QString &entry) = 0;
    // The same as UTF-8, for a list that keeps its entries so: a long entry
    // then passes from one list to another without a copy.
    virtual QByteArray itemUtf8(qsizetype index) const { return item(index).toUtf8(); }
    virtual void appendUtf8(const QByteArray &entry) { append(QString::fromUtf8(entry)); }
    // What the check of the entry appended last found, kept beside it (its
    // text stays as it was filed).
    virtual void noteLast(const QString &note) = 0;
    // Later entries move up by one. An index out of range changes nothing.
    virtual void remove(qsizetype index) = 0;
    virtual void clear() = 0;
    virtual qsizetype selection() const = 0;
    // Anything other than -1 or a valid position changes nothing.
    virtual void setSelection(qsizetype index) = 0;
    // Tells the entry at position 0 apart from every entry that was there
    // before it: changes exactly when that entry leaves the list (removed or
    // cleared), and never comes back to an earlier value.
    virtual quint64 topId() const = 0;
};
