// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs jobs one at a time, in the order they were posted, on a thread of its
// own, so that reading or writing a file never holds up the window.
//
// Every job ends in its done, called from the event loop of the context
// object: with an empty failure when the job returned, with the text of what
// it threw when it threw (nothing thrown on the thread goes further), and
// with kNoThread when no thread could be had to run it. A job may post more
// to the context itself; what it posts arrives before its done.
//
// Destroying the worker runs every job already posted to its end before it
// returns; done callbacks that have not been delivered by then are dropped.
// The context must outlive the worker (as the object that holds it does).
class FileWorker final
{
public:
    explicit FileWorker(QObject &context);
    ~FileWorker();
    FileWorker(const FileWorker &) = delete;
    FileWorker &operator=(const FileWorker &) = delete;

    using Job = std::function<void()>;
    using Done = std::function<void(const QString &failure)>;
    void post(Job job, Done done);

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
    void deliver(Done done, const QString &failure);

    QObject &m_context;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Task> m_tasks; // posted and not yet taken
    bool m_busy = false; // a task has been taken and is running
    bool m_ending = false;
    std::thread m_thread;
};
