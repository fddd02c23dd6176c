// SPDX-License-Identifier: MIT
#pragma once

#include "entrylist.h"
#include "entrystore.h"
#include "throttle.h"

#include <QAbstractListModel>

// One proxy list: unsorted, duplicates allowed, as long as memory allows.
//
// The entries themselves change at once, so count() and item() always tell
// the truth to the check run. Views learn about appended rows in batches
// (see rowsShown()): a list view that is told about every single row while a
// million-entry file loads spends its time laying out, not loading. Removals
// and clears reach the views at once.
class ProxyList : public QAbstractListModel, public EntryList
{
    Q_OBJECT

public:
    explicit ProxyList(QObject *parent = nullptr);

    qsizetype count() const override { return m_store.count(); }
    QString item(qsizetype index) const override;
    void append(const QString &entry) override;
    void remove(qsizetype index) override;
    void clear() override;
    qsizetype selection() const override { return m_selection; }
    void setSelection(qsizetype index) override;
    quint64 topId() const override { return m_topId; }

    // The first maxChars characters of an entry, as cheap for a huge entry
    // as for a short one; empty out of range.
    QString itemPrefix(qsizetype index, qsizetype maxChars) const;
    // Moves every entry of the store to the end of the list, without copying.
    void appendStore(EntryStore &&entries);
    // The entries as they are now; cheap, and safe to read on another thread
    // while the list goes on changing.
    EntryStore snapshot() const { return m_store; }

    // Removes the highlighted entry; nothing happens when none is.
    void removeSelected();

    // Appends ever made; with markSavedUpTo() it tells whether the list holds
    // entries that were never saved.
    quint64 appendSerial() const { return m_appendSerial; }
    // The entries appended up to the given serial are saved; never moves back.
    void markSavedUpTo(quint64 serial) { m_savedSerial = qMax(m_savedSerial, serial); }
    // An entry was appended after the last save or clear.
    bool hasUnsavedEntries() const { return m_appendSerial > m_savedSerial; }

    // The rows the views have been told about so far.
    qsizetype rowsShown() const { return m_rowsShown; }
    // Tells the views about every pending row now.
    void flushRows();

    qsizetype memoryBytes() const { return m_store.capacityBytes(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Longest wait between an append and the views hearing of it.
    static constexpr int kRowBatchMs = 15;

Q_SIGNALS:
    void selectionChanged(qsizetype index);
    void countChanged(qsizetype count);

private:
    void appendedRows(qsizetype rows);

    EntryStore m_store;
    qsizetype m_rowsShown = 0;
    qsizetype m_selection = -1;
    quint64 m_topId = 0;
    quint64 m_appendSerial = 0;
    quint64 m_savedSerial = 0;
    Throttle m_rowBatch{kRowBatchMs, [this] { flushRows(); }};
};
