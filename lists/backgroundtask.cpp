// SPDX-License-Identifier: MIT
#include "backgroundtask.h"

#include <system_error>

BackgroundTask::BackgroundTask(std::function<void(std::stop_token)> work, std::function<void()> done, QObject *parent)
    : QObject(parent)
    , m_done(std::move(done))
{
    try {
        m_thread = std::jthread([this, work = std::move(work)](std::stop_token stop) {
            work(stop);
            postDone();
        });
    } catch (const std::system_error &) {
        m_ran = false;
        postDone();
    }
}

void BackgroundTask::postDone()
{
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
