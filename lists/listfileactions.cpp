// SPDX-License-Identifier: MIT
#include "listfileactions.h"

#include "backgroundtask.h"
#include "filedialog.h"
#include "listfile.h"
#include "messagebox.h"
#include "product.h"
#include "proxylist.h"
#include "skiponfailure.h"

namespace {

// Runs list-file loads and saves one at a time per kind: each kind has a deque, and the front
// entry's BackgroundTask is the one at work. The task's function fills in that entry's fields; the
// matching done handler then pops the entry, starts the next and only afterwards updates a list or
// shows a message. This object may be gone once a dialog or message box returns, so a QPointer is
// tested before members are used again.
const QString kNoThread = QStringLiteral("Not enough memory to start reading or writing it");

} // namespace

// The deque holds it by pointer, so its address stays put while the background read writes into
// it. The task is declared last and so destroyed first, while the fields its function uses still
// exist.
struct ListFileActions::Load
{
    QString path;
    std::optional<EntryStore> entries; // the file's, once read
    QString error;
    std::unique_ptr<BackgroundTask> task;
};

struct ListFileActions::Save
{
    QString path;
    EntryStore entries; // the list as it stood when the file was chosen
    // The append count that goes with the snapshot. If it is 10 and two entries arrive during the
    // write, marking 10 as saved leaves 12 > 10, so the list still counts as unsaved.
    quint64 serial;
    // Cleared if the list is destroyed during the write. The snapshot is still written; just the
    // saved mark is skipped.
    QPointer<ProxyList> list;
    bool written = false;
    ListFile::WriteFailure failure;
    std::unique_ptr<BackgroundTask> task;
};

ListFileActions::ListFileActions(FileDialog &CMD1, MessageBox &messages, ProxyList &queue, QObject *parent)
    : QObject(parent)
    , m_CMD1(CMD1)
    , m_messages(messages)
    , m_queue(queue)
{
}

// The saves still running are written to the end: what the user asked to
// keep is kept. Loads are dropped.
ListFileActions::~ListFileActions()
{
    m_loads.clear();
    for (const auto &save : m_saves) {
        if (save->task)
            save->task->wait(); // the first one; the others never started
    }
}

void ListFileActions::LoadPx()
{
    const QPointer<ListFileActions> self(this);
    // No Load exists while the dialog is open, so abortLoad() has nothing to remove for it. A
    // changed count tells that it was called meanwhile, and the chosen path is dropped.
    const quint64 aborts = m_aborts;
    m_CMD1.setDialogTitle(QStringLiteral("Open Proxy List File"));
    m_CMD1.setFilter(ListFile::kFilter);
    m_CMD1.ShowOpen(); // runs an event loop of its own
    if (!self || m_aborts != aborts)
        return;
    const QString path = m_CMD1.FileName();
    if (!path.isEmpty())
        LoadFile(path);
}

void ListFileActions::LoadFile(const QString &path)
{
    m_loads.push_back(std::make_unique<Load>(Load{path, std::nullopt, QString(), nullptr}));
    // A size of 1 means nothing was running. Otherwise loadDone() starts this one when its turn
    // comes.
    if (m_loads.size() == 1)
        startLoad();
}

void ListFileActions::startLoad()
{
    Load &load = *m_loads.front();
    const auto read = [&load](std::stop_token stop) {
        std::optional<QByteArray> bytes = ListFile::readFileBytes(load.path, load.error, stop);
        if (!bytes)
            return;
        if (!skipOnFailure([&] { load.entries = ListFile::entries(*bytes, stop); }))
            load.error = ListFile::kNoMemory;
    };
    load.task = std::make_unique<BackgroundTask>(read, [this] { loadDone(); });
}

void ListFileActions::loadDone()
{
    // Owned here from now on, so an abortLoad() or another loadDone() during the message box
    // cannot destroy it while it is in use.
    const std::unique_ptr<Load> load = std::move(m_loads.front());
    m_loads.pop_front();
    if (!load->task->ran())
        load->error = kNoThread;
    // Started before any message box, which would otherwise hold up the next file until the user
    // answers.
    if (!m_loads.empty())
        startLoad();

    // All of the file or, for want of memory, nothing.
    if (load->entries && !skipOnFailure([&] { m_queue.appendStore(std::move(*load->entries)); }))
        load->error = ListFile::kNoMemory;
    if (!load->error.isEmpty()) {
        const QPointer<ListFileActions> self(this);
        m_messages.show(QStringLiteral("Could not load the proxy list file \"%1\": %2. Nothing was added to the queue.")
                            .arg(load->path, load->error),
            Product::kName, MessageBox::Icon::Warning);
        if (!self)
            return;
    }
    Q_EMIT finished();
}

void ListFileActions::abortLoad()
{
    ++m_aborts;
    m_loads.clear();
}

void ListFileActions::SavePx(ProxyList &list)
{
    const QPointer<ListFileActions> self(this);
    const QPointer<ProxyList> saved(&list);
    m_CMD1.setDialogTitle(QStringLiteral("Save Proxy List File"));
    m_CMD1.setFilter(ListFile::kFilter);
    m_CMD1.ShowSave(); // runs an event loop of its own
    if (!self || !saved)
        return;
    const QString path = m_CMD1.FileName();
    if (path.isEmpty())
        return;

    // Snapshot and serial are taken together, after the dialog has closed, so the serial covers
    // exactly the entries being written.
    m_saves.push_back(
        std::make_unique<Save>(Save{path, list.snapshot(), list.appendSerial(), saved, false, {}, nullptr}));
    if (m_saves.size() == 1)
        startSave();
}

void ListFileActions::startSave()
{
    Save &save = *m_saves.front();
    const auto write
        = [&save](std::stop_token) { save.written = ListFile::writeFile(save.path, save.entries, save.failure); };
    save.task = std::make_unique<BackgroundTask>(write, [this] { saveDone(); });
}

void ListFileActions::saveDone()
{
    const std::unique_ptr<Save> save = std::move(m_saves.front());
    m_saves.pop_front();
    if (!save->task->ran())
        save->failure.reason = kNoThread;
    if (!m_saves.empty())
        startSave();

    if (save->written) {
        if (save->list)
            save->list->markSavedUpTo(save->serial);
    } else {
        const QPointer<ListFileActions> self(this);
        const QString outcome = save->failure.fileChanged
            ? QStringLiteral("The file may now hold only part of the list.")
            : QStringLiteral("Any file already there is unchanged.");
        m_messages.show(QStringLiteral("Could not save the proxy list to \"%1\": %2. %3")
                            .arg(save->path, save->failure.reason, outcome),
            Product::kName, MessageBox::Icon::Warning);
        if (!self)
            return;
    }
    Q_EMIT finished();
}

void ListFileActions::finishSaves()
{
    // Calls the done handler directly instead of waiting for the event loop. It pops the front
    // save and starts the next, so the loop works through the queue in order.
    while (!m_saves.empty()) {
        m_saves.front()->task->wait();
        saveDone();
    }
}
