// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QSocketNotifier;

// Runs jobs one at a time, in the order they were posted, on a thread of its
// own, so that reading or writing a file never holds up the window.
//
// Every job ends in its done, called from the event loop of the thread that
// made the worker: with an empty failure when the job returned, with the
// text of what it threw when it threw (nothing thrown on the thread goes
// further), and with kNoThread when no thread could be had to run it. A job
// hands anything else back through toOwner(), which arrives before its done.
//
// Everything crosses between the threads through this object's own lock, so
// what a job made is all there when its owner's thread takes it.
//
// Destroying the worker runs every job already posted to its end before it
// returns; what has not been handed back by then is dropped.
class FileWorker final : public QObject
{
    Q_OBJECT

public:
    explicit FileWorker(QObject *parent = nullptr);
    ~FileWorker() override;

    using Job = std::function<void()>;
    using Done = std::function<void(const QString &failure)>;
    void post(Job job, Done done);
    // From a job: runs call on the owner's event loop.
    void toOwner(std::function<void()> call);

    // Blocks until every job posted so far has returned. Their done
    // callbacks still come from the event loop.
    void waitUntilIdle();

    static const QString kNoThread;

private:
    struct Task
    {
        Job job;
        Done done;
    };

    void run();
    // On the owner's thread.
    void deliverAll();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Task> m_tasks; // posted and not yet taken
    bool m_busy = false; // a task has been taken and is running
    bool m_ending = false;
    std::deque<std::function<void()>> m_outbox; // for the owner's thread
    std::deque<std::function<void()>> m_inHand; // taken by the owner's thread, not yet called
    int m_wakeUp = -1; // an eventfd the owner's event loop watches
    QSocketNotifier *m_outboxReady = nullptr;
    std::thread m_thread;
};
