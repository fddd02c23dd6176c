// SPDX-License-Identifier: MIT
#include "epollset.h"

#include <QSocketNotifier>

#include <cerrno>

#include <sys/epoll.h>
#include <unistd.h>

// Hooks an epoll descriptor into Qt's event loop: add() and change() leave the watcher's address
// with the kernel, and onReady() gets it back with each event to call that watcher.
EpollSet::EpollSet(std::function<void()> afterBatch, QObject *parent)
    : QObject(parent)
    , m_epoll(::epoll_create1(EPOLL_CLOEXEC))
    , m_afterBatch(std::move(afterBatch))
{
    if (m_epoll < 0)
        return;
    m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EpollSet::onReady);
}

EpollSet::~EpollSet()
{
    // Deleted here rather than left to QObject's child cleanup, which runs only after the
    // descriptor has been closed and would leave the notifier watching a dead number.
    delete m_notifier;
    if (m_epoll >= 0)
        ::close(m_epoll);
}

bool EpollSet::add(int descriptor, std::uint32_t events, Watcher &watcher)
{
    epoll_event event{};
    event.events = events;
    event.data.ptr = &watcher;
    return ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, descriptor, &event) == 0;
}

bool EpollSet::change(int descriptor, std::uint32_t events, Watcher &watcher)
{
    epoll_event event{};
    event.events = events;
    event.data.ptr = &watcher;
    return ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, descriptor, &event) == 0;
}

void EpollSet::onReady()
{
    epoll_event events[kBatch];
    int ready;
    do {
        // The time-out of 0 keeps this from blocking the Qt loop when nothing is ready.
        ready = ::epoll_wait(m_epoll, events, kBatch, 0);
    } while (ready < 0 && errno == EINTR);
    for (int i = 0; i < ready; ++i)
        static_cast<Watcher *>(events[i].data.ptr)->onEvents(events[i].events);
    m_afterBatch();
}
