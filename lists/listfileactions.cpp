// SPDX-License-Identifier: MIT
#include "listfileactions.h"

#include "entrylist.h"
#include "filedialog.h"
#include "messagebox.h"
#include "proxylist.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <exception>

namespace {

// Lets the events in: those the program posted at every call, and all of
// them once kFullTurnUs has passed since the last full turn.
class Yield
{
public:
    Yield() { m_sinceFullTurn.start(); }

    void operator()()
    {
        QCoreApplication::sendPostedEvents();
        if (m_sinceFullTurn.nsecsElapsed() < qint64(ListFileActions::kFullTurnUs) * 1000)
            return;
        QCoreApplication::processEvents();
        m_sinceFullTurn.start();
    }

private:
    QElapsedTimer m_sinceFullTurn;
};

} // namespace

ListFileActions::ListFileActions(FileDialog &CMD1, MessageBox &messages, EntryList &queue, QObject *parent)
    : QObject(parent)
    , m_CMD1(CMD1)
    , m_messages(messages)
    , m_queue(queue)
{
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
    if (path.isEmpty())
        return;

    QString error;
    std::optional<QByteArray> bytes = ListFile::readFileBytes(path, &error);
    if (!bytes) {
        m_messages.show(QStringLiteral("Could not load the proxy list file \"%1\": %2. Nothing was added to the queue.")
                            .arg(path, error),
            kCaption, MessageBox::Icon::Warning);
        return;
    }
    m_pending.push_back(std::move(*bytes));
    if (!m_loading)
        appendPending();
}

void ListFileActions::appendPending()
{
    const QPointer<ListFileActions> self(this);
    Yield yield;
    m_loading = true;
    while (!m_pending.empty()) {
        const quint64 aborts = m_aborts;
        const QByteArray bytes = std::move(m_pending.front());
        m_pending.pop_front();
        // Each field is taken as it is appended: parsing a long file in one go
        // would keep the window from answering.
        for (ListFile::FieldReader fields(bytes); !fields.atEnd();) {
            // An entry the queue cannot take is skipped; the load goes on.
            try {
                m_queue.append(fields.next());
            } catch (const std::exception &) {
            }
            yield();
            if (!self)
                return;
            // Loads asked for after the abort are in m_pending and go on.
            if (m_aborts != aborts)
                break;
        }
    }
    m_loading = false;
}

void ListFileActions::SavePx(ProxyList &list)
{
    const QPointer<ListFileActions> self(this);
    m_CMD1.setDialogTitle(QStringLiteral("Save Proxy List File"));
    m_CMD1.setFilter(ListFile::kFilter);
    m_CMD1.ShowSave(); // runs an event loop of its own
    if (!self)
        return;
    const QString path = m_CMD1.FileName();
    if (path.isEmpty())
        return;

    const quint64 serial = list.appendSerial();
    QString error;
    if (!ListFile::writeFile(path, list, &error)) {
        m_messages.show(
            QStringLiteral("Could not save the proxy list to \"%1\": %2. Any file already there is unchanged.")
                .arg(path, error),
            kCaption, MessageBox::Icon::Warning);
        return;
    }
    list.markSavedUpTo(serial);
}

void ListFileActions::abortLoad()
{
    ++m_aborts;
    m_pending.clear();
}
