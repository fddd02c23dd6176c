// SPDX-License-Identifier: MIT
#pragma once

#include "entrystore.h"

#include <QByteArray>
#include <QByteArrayView>

// A list read a piece at a time, split into entries exactly as
// CheckList::entries splits the whole: every rule of a list is a line's
// own, so each whole line is split as it comes and only the line not yet
// ended is held. A CR that ends one piece and an LF that starts the next
// are one line end.
class ListSplitter
{
public:
    // The entries of every line the bytes end, appended in order. Throws
    // std::bad_alloc for want of memory.
    void feed(QByteArrayView bytes, EntryStore &entries);
    // The input is over: the entries of a last line without a line end.
    void finish(EntryStore &entries);
    // Bytes of a line not yet ended, held.
    qsizetype heldBytes() const { return m_held.size(); }

private:
    void split(QByteArrayView lines, EntryStore &entries);

    QByteArray m_held;
    bool m_afterCr = false; // the last piece ended in a CR
};
