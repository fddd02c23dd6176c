// SPDX-License-Identifier: MIT
#pragma once

#include "entrylist.h"
#include "entrystore.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QTimer>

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

    // Removes the highlighted entry; nothing happens when none is.
    void removeSelected();

    // The rows the views have been told about so far.
    qsizetype rowsShown() const { return m_rowsShown; }
    // Tells the views about every pending row now.
    void flushRows();

    qsizetype memoryBytes() const { return m_store.capacityBytes(); }

    // What has been saved, for the question before closing. The serial
    // counts every append ever made; a save records it before it writes and
    // marks saved what had been appended by then. A clear leaves nothing
    // unsaved.
    quint64 appendSerial() const { return m_appendSerial; }
    void markSavedUpTo(quint64 serial);
    // An entry was appended after the last save or clear.
    bool hasUnsavedEntries() const { return m_appendSerial > m_savedUpTo; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Longest wait between an append and the views hearing of it.
    static constexpr int kRowBatchMs = 15;

Q_SIGNALS:
    void selectionChanged(qsizetype index);
    void countChanged(qsizetype count);

private:
    EntryStore m_store;
    qsizetype m_rowsShown = 0;
    qsizetype m_selection = -1;
    QTimer m_batchTimer;
    quint64 m_appendSerial = 0;
    quint64 m_savedUpTo = 0;
};
