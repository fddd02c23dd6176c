// SPDX-License-Identifier: MIT
#pragma once

#include "entrystore.h"
#include "listsplitter.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

// The entries of the check run's lists, in list order, read as the jobs
// take them: a window of entries ahead is all that is held, however long
// the lists. A regular file is read with plain reads when the window runs
// low; standard input, a pipe or a device from the event loop, when it has
// bytes to give, whether or not its descriptor waits.
class EntrySource final : public QObject
{
    Q_OBJECT

public:
    explicit EntrySource(QObject *parent = nullptr);
    ~EntrySource() override;

    // Opens every list ("-" is standard input); false and why for the first
    // that cannot be read. With count, the regular files' entries are
    // counted now, so that the total is known from the start when there is
    // nothing else.
    bool open(const QList<QByteArray> &files, bool count, QString &error);

    // Reads until entries wait ahead, or the lists are over or wait for
    // bytes; those come later, told by entriesReady().
    void fill();
    bool hasNext() const { return m_ahead.count() > 0; }
    // Every entry handed out, and every list read to its end.
    bool atEnd() const { return m_ahead.count() == 0 && allRead(); }
    // The next entry's place in the lists; then takeNext() hands it out, as
    // UTF-8.
    qsizetype nextIndex() const { return m_handedOut; }
    QByteArray takeNext();
    // How many entries the lists hold, once they are counted or read; -1
    // until then.
    qsizetype total() const;

    // Hands every entry not yet handed out to entry, in order: those ahead
    // at once, then the rest of the lists as they are read, from the event
    // loop; restHandedOut() once they are all gone, they cannot be read, or
    // entry returns false.
    void handOutRest(std::function<bool(QByteArrayView)> entry);
    // Holds the rest back until resumeRest(): what it goes to is behind.
    void pauseRest();
    void resumeRest();
    // Reads nothing more.
    void stopReading();
    bool hasFailed() const { return !m_failure.isEmpty(); }

Q_SIGNALS:
    // Entries wait ahead, or the lists are over.
    void entriesReady();
    // A list could not be read: the whole message.
    void failed(const QString &error);
    void restHandedOut();

private:
    struct Input
    {
        QByteArray path;
        int descriptor = -1;
        bool stream = false; // read from the event loop
    };

    bool allRead() const { return m_input >= m_inputs.size(); }
    bool openInput(const QByteArray &path, Input &input, QString &reason);
    // Reads once from the list being read, a stream only when it has
    // bytes; false when what follows must wait.
    bool readChunk();
    void endInput();
    void onReadable();
    void watchReadable(bool on);
    void fail(const QString &reason);
    void handOutAhead();
    void readRest();

    std::vector<Input> m_inputs;
    size_t m_input = 0;
    ListSplitter m_splitter;
    EntryStore m_ahead;
    QByteArray m_chunk;
    std::unique_ptr<QSocketNotifier> m_readable;
    qsizetype m_handedOut = 0;
    qsizetype m_split = 0; // entries read so far
    qsizetype m_counted = -1; // every list a counted regular file
    QString m_failure;
    bool m_stopped = false;
    std::function<bool(QByteArrayView)> m_rest;
    bool m_restPaused = false;
    QTimer m_restTurn; // the rest of a file, a chunk a turn
};
