// SPDX-License-Identifier: MIT
#include "fileworker.h"

#include <QSocketNotifier>

#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <new>
#include <system_error>

#include <sys/eventfd.h>
#include <unistd.h>

const QString FileWorker::kNoThread = QStringLiteral("Not enough memory to start reading or writing it");

namespace {

QString failureOf(const std::exception_ptr &thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Not enough memory");
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("An unexpected failure");
    }
}

} // namespace

FileWorker::FileWorker(QObject *parent)
    : QObject(parent)
    , m_wakeUp(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_wakeUp >= 0) {
        m_outboxReady = new QSocketNotifier(m_wakeUp, QSocketNotifier::Read, this);
        connect(m_outboxReady, &QSocketNotifier::activated, this, [this] {
            std::uint64_t count;
            (void)!::read(m_wakeUp, &count, sizeof count);
            deliverAll();
        });
    }
}

FileWorker::~FileWorker()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    delete m_outboxReady;
    if (m_wakeUp >= 0)
        ::close(m_wakeUp);
}

void FileWorker::post(Job job, Done done)
{
    std::unique_lock lock(m_mutex);
    m_tasks.push_back({std::move(job), std::move(done)});
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            // Every task waiting fails, this one included; the next post
            // tries for a thread again.
            std::deque<Task> failed = std::exchange(m_tasks, {});
            lock.unlock();
            for (Task &task : failed)
                toOwner([done = std::move(task.done)] { done(kNoThread); });
            return;
        }
    }
    lock.unlock();
    m_changed.notify_all();
}

void FileWorker::toOwner(std::function<void()> call)
{
    {
        const std::lock_guard lock(m_mutex);
        m_outbox.push_back(std::move(call));
    }
    const std::uint64_t one = 1;
    if (m_wakeUp < 0 || ::write(m_wakeUp, &one, sizeof one) != sizeof one) {
        // Without its own wake-up (no descriptor to be had), through Qt's
        // queue of posted events: the same order, from the event loop.
        QMetaObject::invokeMethod(this, &FileWorker::deliverAll, Qt::QueuedConnection);
    }
}

void FileWorker::deliverAll()
{
    {
        const std::lock_guard lock(m_mutex);
        std::move(m_outbox.begin(), m_outbox.end(), std::back_inserter(m_inHand));
        m_outbox.clear();
    }
    // A call that shows a box runs the event loop, which may come back here:
    // that one goes on with the same queue, in order.
    const QPointer<FileWorker> self(this);
    while (self && !m_inHand.empty()) {
        const std::function<void()> call = std::move(m_inHand.front());
        m_inHand.pop_front();
        call(); // may show a box, or destroy this worker's owner
    }
}

void FileWorker::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_tasks.empty() && !m_busy; });
}

void FileWorker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_tasks.empty() || m_ending; });
        if (m_tasks.empty())
            return; // ending, with nothing left to run
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_busy = true;
        lock.unlock();
        QString failure;
        try {
            task.job();
        } catch (...) {
            failure = failureOf(std::current_exception());
        }
        task.job = nullptr; // what it holds goes now, on this thread
        toOwner([done = std::move(task.done), failure] { done(failure); });
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}
