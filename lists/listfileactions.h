// SPDX-License-Identifier: MIT
#pragma once

#include "listfile.h"

#include <QObject>
#include <QString>

#include <deque>

class EntryList;
class FileDialog;
class MessageBox;
class ProxyList;

// Loading the queue from a list file and saving a result list to one.
//
// LoadPx reads the whole file first, so a file that cannot be read adds
// nothing, and then takes its fields and appends them one by one, letting
// the event loop run after each: a check run goes on and the window keeps
// answering while a long file loads. After each entry every event posted in
// the program runs; the window system, the sockets and the timers, which
// only a poll of the system can tell about, are asked at least every
// kFullTurnUs, since a full turn with nothing to do costs more than
// appending an entry. So every event can arrive in the middle of a load:
// - the queue may be cleared or thinned; entries still go to its end;
// - a second LoadPx asks for its file and reads it, then returns at once;
//   its entries follow those of the load in progress, in order;
// - the window calls abortLoad() when it closes, and the load returns at its
//   next yield;
// - this object may be destroyed; the load then returns without touching it.
//   The dialog, the message box and the queue must outlive this object.
class ListFileActions : public QObject
{
    Q_OBJECT

public:
    // The product's name, the caption of the messages shown here and of
    // the windows' own message boxes.
    static inline const QString kCaption = QStringLiteral("Gatelark");

    ListFileActions(FileDialog &CMD1, MessageBox &messages, EntryList &queue, QObject *parent = nullptr);

    void LoadPx();
    // A cancelled dialog writes nothing and says nothing; a failed save tells
    // the user and leaves any existing file as it was. A save that succeeds
    // marks the list saved up to what it held when the save began.
    void SavePx(ProxyList &list);

    // Drops whatever is still to be appended, including files asked for by a
    // second LoadPx, and any load whose dialog is open now.
    void abortLoad();
    bool isLoading() const { return m_loading; }

    static constexpr int kFullTurnUs = 100;

private:
    void appendPending();

    FileDialog &m_CMD1;
    MessageBox &m_messages;
    EntryList &m_queue;

    std::deque<QByteArray> m_pending; // files read, not yet appended
    bool m_loading = false;
    quint64 m_aborts = 0;
};
