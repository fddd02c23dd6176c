// SPDX-License-Identifier: MIT
#pragma once

#include "entrylist.h"
#include "entrystore.h"

#include <QStringList>

// A list's entries in order, for comparing with QCOMPARE.
inline QStringList entriesOf(const EntryList &list)
{
    QStringList entries;
    for (qsizetype i = 0; i < list.count(); ++i)
        entries.append(list.item(i));
    return entries;
}

// Same result as the overload above, so expected lists compare alike for either kind of container;
// an empty store gives an empty list.
inline QStringList entriesOf(const EntryStore &store)
{
    QStringList entries;
    for (qsizetype i = 0; i < store.count(); ++i)
        entries.append(store.at(i));
    return entries;
}

inline EntryStore storeOf(const QStringList &entries)
{
    EntryStore store;
    // Entries go in one at a time in list order, so whatever append() does with an entry applies
    // here too.
    for (const QString &entry : entries)
        store.append(entry);
    return store;
}
