// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>
#include <stop_token>
#include <thread>

// Runs work on a thread of its own. Once the work returns, done runs on the
// thread that made the task, from its event loop. Destroying the task asks
// the work to stop, waits for it to return, and drops done.
//
// When no thread can be had, the work never runs and done comes all the
// same; ran() then says so.
class BackgroundTask final : public QObject
{
    Q_OBJECT

public:
    BackgroundTask(std::function<void(std::stop_token)> work, std::function<void()> done, QObject *parent = nullptr);
    ~BackgroundTask() override;

    // Blocks until the work has returned; done still comes from the event
    // loop, unless the task is destroyed first.
    void wait();
    bool ran() const { return m_ran; }

private:
    void postDone();

    std::function<void()> m_done;
    bool m_ran = true;
    std::jthread m_thread;
};
