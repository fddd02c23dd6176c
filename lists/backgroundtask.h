// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>
#include <stop_token>
#include <thread>

// Runs work on a thread of its own. Once the work returns, done runs on the
// thread that made the task, from its event loop. Destroying the task asks
// the work to stop, waits for it to return, and drops done.
class BackgroundTask final : public QObject
{
    Q_OBJECT

public:
    BackgroundTask(std::function<void(std::stop_token)> work, std::function<void()> done, QObject *parent = nullptr);
    ~BackgroundTask() override;

    // Blocks until the work has returned; done still comes from the event
    // loop, unless the task is destroyed first.
    void wait();

private:
    std::function<void()> m_done;
    std::jthread m_thread;
};
