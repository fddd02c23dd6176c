// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <memory>

class FileDialog;
class MessageBox;
class ProxyList;

// Loading the queue from a list file and saving a result list to one.
//
// Files are read and written on a thread of their own, so the window keeps
// answering and a run goes on however long the file or slow the disk.
//
// A load reads the whole file and takes its entries apart before the first
// one is added, so a file that cannot be read, or held, adds nothing and
// tells why. Its entries then go to the end of the queue in one step, behind
// whatever the queue holds by then. Loads run in the order asked for: one
// asked for during another reads its file after it, and its entries follow.
//
// A save writes the list as it stood when its file was chosen; the list may
// change meanwhile. Saves run in the order asked for. A failed one tells the
// user and leaves any file already there as it was; once one succeeds, the
// list counts as saved up to that moment.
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
    // A cancelled dialog writes nothing and says nothing.
    void SavePx(ProxyList &list);

    // Drops every load not yet added to the queue, and any load whose dialog
    // is open now.
    void abortLoad();
    // Writes every save asked for before returning, as the window closes.
    void finishSaves();

    bool isLoading() const { return !m_loads.empty(); }
    bool isSaving() const { return !m_saves.empty(); }

Q_SIGNALS:
    // A load or save has ended, well or not.
    void finished();

private:
    struct Load;
    struct Save;

    void startLoad();
    void loadDone();
    void startSave();
    void saveDone();

    FileDialog &m_CMD1;
    MessageBox &m_messages;
    ProxyList &m_queue;

    std::deque<std::unique_ptr<Load>> m_loads; // the first one runs
    std::deque<std::unique_ptr<Save>> m_saves; // the first one runs
    quint64 m_aborts = 0;
};
