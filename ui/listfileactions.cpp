// SPDX-License-Identifier: MIT
#include "listfileactions.h"

#include "filedialog.h"
#include "listfile.h"
#include "messagebox.h"
#include "product.h"
#include "proxylist.h"
#include "skiponfailure.h"

#include <QFile>

#include <stop_token>

namespace {

// The most failures one box names; the rest it counts.
constexpr qsizetype kFailuresNamed = 10;

const QString kUnexpectedFailure = QStringLiteral("An unexpected failure");

} // namespace

struct ListFileActions::Load
{
    QByteArray path;
    std::stop_source stop;
    qsizetype landed = 0;
    QString readError; // written on the loader's thread, read once it is done
};

struct ListFileActions::Save
{
    QString path;
    EntryStore entries; // the list as it stood when the file was chosen
    quint64 serial;
    QPointer<ProxyList> list;
    bool written = false;
    ListFile::WriteFailure failure;
};

ListFileActions::ListFileActions(FileDialog &CMD1, MessageBox &messages, ProxyList &queue, QObject *parent)
    : QObject(parent)
    , m_CMD1(CMD1)
    , m_messages(messages)
    , m_queue(queue)
{
}

// What the user asked to keep is kept: every save asked for is written
// before the saver's thread ends. Loads are dropped. There is no one left to
// show a box to, so failures go to standard error.
ListFileActions::~ListFileActions()
{
    abortLoad();
    m_saver.waitUntilIdle();
    for (const std::shared_ptr<Save> &save : m_saves) {
        if (!save->written)
            qWarning("Could not save the proxy list to \"%s\": %s", qPrintable(save->path),
                qPrintable(save->failure.reason.isEmpty() ? kUnexpectedFailure : save->failure.reason));
    }
}

void ListFileActions::LoadPx()
{
    const QPointer<ListFileActions> self(this);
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
    LoadNativeFile(QFile::encodeName(path));
}

void ListFileActions::LoadNativeFile(const QByteArray &path)
{
    const auto load = std::make_shared<Load>();
    load->path = path;
    m_loads.push_back(load);
    const auto read = [this, load] {
        const std::stop_token stop = load->stop.get_token();
        const std::optional<QByteArray> bytes = ListFile::readFileBytes(load->path, load->readError, stop);
        if (!bytes)
            return;
        ListFile::entries(
            *bytes, kBatchEntries,
            [this, load](EntryStore &&batch) {
                m_loader.toOwner([this, load, batch = std::move(batch)]() mutable { land(load, batch); });
            },
            stop);
    };
    m_loader.post(read, [this, load](const QString &failure) { loadDone(load, failure); });
}

void ListFileActions::land(const std::shared_ptr<Load> &load, EntryStore &batch)
{
    if (load->stop.stop_requested())
        return;
    const qsizetype count = batch.count();
    if (!skipOnFailure([&] { m_queue.appendStore(std::move(batch)); })) {
        // For want of memory: the rest of the file will not fit either.
        load->stop.request_stop();
        load->readError = ListFile::kNoMemory;
        return;
    }
    load->landed += count;
    Q_EMIT entriesLanded();
}

void ListFileActions::loadDone(const std::shared_ptr<Load> &load, const QString &failure)
{
    // An aborted load has left the list already.
    if (m_loads.empty() || m_loads.front() != load)
        return;
    m_loads.pop_front();
    const QString reason = !load->readError.isEmpty() ? load->readError : failure;
    const QPointer<ListFileActions> self(this);
    if (!reason.isEmpty()) {
        const QString name = QFile::decodeName(load->path);
        tell(Kind::Load,
            load->landed == 0
                ? QStringLiteral("Could not load the proxy list file \"%1\": %2. Nothing was added to the queue.")
                      .arg(name, reason)
                : QStringLiteral("Could not load all of the proxy list file \"%1\": %2. Only its first %3 "
                                 "entries were added to the queue.")
                      .arg(name, reason)
                      .arg(load->landed));
    }
    if (self)
        Q_EMIT finished();
}

void ListFileActions::abortLoad()
{
    ++m_aborts;
    for (const std::shared_ptr<Load> &load : m_loads)
        load->stop.request_stop();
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

    const auto save = std::make_shared<Save>(Save{path, list.snapshot(), list.appendSerial(), saved, false, {}});
    m_saves.push_back(save);
    m_saver.post([save] { save->written = ListFile::writeFile(save->path, save->entries, save->failure); },
        [this, save](const QString &failure) { saveDone(save, failure); });
}

void ListFileActions::saveDone(const std::shared_ptr<Save> &save, const QString &failure)
{
    // Told already, by finishSaves().
    if (m_saves.empty() || m_saves.front() != save)
        return;
    m_saves.pop_front();
    const QPointer<ListFileActions> self(this);
    if (save->written) {
        if (save->list)
            save->list->markSavedUpTo(save->serial);
    } else {
        if (save->failure.reason.isEmpty()) // it threw
            save->failure.reason = failure.isEmpty() ? kUnexpectedFailure : failure;
        const QString outcome = save->failure.fileChanged
            ? QStringLiteral("The file may now hold only part of the list.")
            : QStringLiteral("Any file already there is unchanged.");
        tell(Kind::Save,
            QStringLiteral("Could not save the proxy list to \"%1\": %2. %3")
                .arg(save->path, save->failure.reason, outcome));
    }
    if (self)
        Q_EMIT finished();
}

void ListFileActions::finishSaves()
{
    m_saver.waitUntilIdle();
    const QPointer<ListFileActions> self(this);
    while (self && !m_saves.empty())
        saveDone(m_saves.front(), QString());
}

void ListFileActions::tell(Kind kind, const QString &failure)
{
    m_untold.emplace_back(kind, failure);
    ++(kind == Kind::Load ? m_untoldLoadFailures : m_untoldSaveFailures);
    // From an event of its own, so that entries and results go on arriving
    // while a box is up; those told meanwhile wait for the next box.
    if (!m_telling && m_untold.size() == 1)
        QMetaObject::invokeMethod(this, &ListFileActions::showUntold, Qt::QueuedConnection);
}

void ListFileActions::showUntold()
{
    if (m_telling || m_untold.empty())
        return;
    m_telling = true;
    const QPointer<ListFileActions> self(this);
    while (!m_untold.empty()) {
        const std::deque<std::pair<Kind, QString>> failures = std::exchange(m_untold, {});
        QString text = failures.front().second;
        if (failures.size() > 1) {
            text = QStringLiteral("%1 proxy list files could not be loaded or saved:").arg(failures.size());
            for (qsizetype i = 0; i < qMin(qsizetype(failures.size()), kFailuresNamed); ++i)
                text += u'\n' + failures[size_t(i)].second;
            if (qsizetype(failures.size()) > kFailuresNamed)
                text += QStringLiteral("\nand %1 more.").arg(qsizetype(failures.size()) - kFailuresNamed);
        }
        m_messages.show(text, Product::kName, MessageBox::Icon::Warning); // runs an event loop of its own
        if (!self)
            return;
        for (const auto &[kind, told] : failures)
            --(kind == Kind::Load ? m_untoldLoadFailures : m_untoldSaveFailures);
        Q_EMIT finished();
    }
    m_telling = false;
}
