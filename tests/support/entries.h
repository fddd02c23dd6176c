// SPDX-License-Identifier: MIT
#pragma once

#include "entrylist.h"

#include <QStringList>

// A list's entries in order, for comparing with QCOMPARE.
inline QStringList entriesOf(const EntryList &list)
{
    QStringList entries;
    for (qsizetype i = 0; i < list.count(); ++i)
        entries.append(list.item(i));
    return entries;
}
