// SPDX-License-Identifier: MIT
#include "fileworker.h"

#include <exception>
#include <new>
#include <system_error>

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

FileWorker::FileWorker(QObject &context)
    : m_context(context)
{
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
                deliver(std::move(task.done), kNoThread);
            return;
        }
    }
    lock.unlock();
    m_changed.notify_all();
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
        deliver(std::move(task.done), failure);
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

void FileWorker::deliver(Done done, const QString &failure)
{
    // Queued on the context, so it is dropped if the context goes first.
    QMetaObject::invokeMethod(
        &m_context, [done = std::move(done), failure] { done(failure); }, Qt::QueuedConnection);
}
