// SPDX-License-Identifier: MIT
#pragma once

#include "fileworker.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <memory>

class EntryStore;
class FileDialog;
class MessageBox;
class ProxyList;

// Loading the queue from a list file and saving a result list to one.
//
// Files are read and written on threads of their own (one for loads, one for
// saves), so the window keeps answering and a run goes on however long the
// file or slow the disk.
//
// A load reads the whole file before its first entry is added, so a file
// that cannot be read, or held, adds nothing and tells why. Its entries then
// land at the end of the queue in batches, in file order, each from the
// event loop, behind whatever the queue holds by then: a run and the window
// go on while a long file lands. Loads run in the order asked for.
//
// A save writes the list as it stood when its file was chosen; the list may
// change meanwhile. Saves run in the order asked for, and every save asked
// for is written, even when this object is destroyed first. A failed one
// leaves any file already there as it was (see ListFile::writeFile); once
// one succeeds, the list counts as saved up to that moment.
//
// Failures are told one message box at a time, in the order they happened:
// those that come while a box is open are told together in the next one.
//
// The dialog, the message box and the lists must outlive this object.
class ListFileActions : public QObject
{
    Q_OBJECT

public:
    ListFileActions(FileDialog &CMD1, MessageBox &messages, ProxyList &queue, QObject *parent = nullptr);
    ~ListFileActions() override;

    void LoadPx();
    // What LoadPx does with the file chosen in its dialog.
    void LoadFile(const QString &path);
    // The same for a path as the system spells it, which need not be text
    // in any encoding (a name given on the command line).
    void LoadNativeFile(const QByteArray &path);
    // A cancelled dialog writes nothing and says nothing.
    void SavePx(ProxyList &list);

    // Drops every load whose entries have not all landed yet, and any load
    // whose dialog is open now.
    void abortLoad();
    // Writes every save asked for before returning, telling any failure, as
    // the window closes.
    void finishSaves();

    // A load or save has ended once its entries have all landed or its file
    // is written, and its failure, if any, has been told.
    bool isLoading() const { return !m_loads.empty() || m_untoldLoadFailures > 0; }
    bool isSaving() const { return !m_saves.empty() || m_untoldSaveFailures > 0; }

    // The most entries that land in one turn of the event loop.
    static constexpr qsizetype kBatchEntries = 64 * 1024;

Q_SIGNALS:
    // Entries of a load have joined the queue.
    void entriesLanded();
    // A load or save has ended, well or not.
    void finished();

private:
    struct Load;
    struct Save;

    void land(const std::shared_ptr<Load> &load, EntryStore &batch);
    void loadDone(const std::shared_ptr<Load> &load, const QString &failure);
    void saveDone(const std::shared_ptr<Save> &save, const QString &failure);
    // Shows the failure from the event loop, with any others that came
    // before the box opens, or after the box open now.
    enum class Kind { Load, Save };
    void tell(Kind kind, const QString &failure);
    void showUntold();

    FileDialog &m_CMD1;
    MessageBox &m_messages;
    ProxyList &m_queue;

    std::deque<std::shared_ptr<Load>> m_loads; // asked for, in order, not yet ended
    std::deque<std::shared_ptr<Save>> m_saves; // asked for, in order, not yet told
    quint64 m_aborts = 0;
    std::deque<std::pair<Kind, QString>> m_untold;
    int m_untoldLoadFailures = 0; // still to be told, or in the box open now
    int m_untoldSaveFailures = 0;
    bool m_telling = false;

    FileWorker m_loader;
    FileWorker m_saver;
};
