// SPDX-License-Identifier: MIT
#include "backgroundtask.h"

BackgroundTask::BackgroundTask(std::function<void(std::stop_token)> work, std::function<void()> done, QObject *parent)
    : QObject(parent)
    , m_done(std::move(done))
{
    m_thread = std::jthread([this, work = std::move(work)](std::stop_token stop) {
        work(stop);
        // Posted to this object, so it is dropped if the task is destroyed
        // before the event loop gets to it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // done may well destroy this task.
                const std::function<void()> callback = std::move(m_done);
                wait();
                callback();
            },
            Qt::QueuedConnection);
    });
}

BackgroundTask::~BackgroundTask()
{
    m_thread.request_stop();
    wait();
}

void BackgroundTask::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
