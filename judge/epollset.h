// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

class QSocketNotifier;

// Descriptors watched through one epoll descriptor of their own, which the
// Qt event loop watches in turn with a single socket notifier.
//
// Both of Qt's event loops on Linux hand poll() every watched descriptor on
// every turn, and glib's wakes itself whenever one is added or removed: a
// socket notifier a connection would make each turn cost as much as the
// connections open, and each connection two more wake-ups. Here a turn
// costs what is ready, and a connection costs one epoll_ctl() at most.
// Under ab -c 64 the judge took 25 us of CPU a request this way against 32
// with a notifier a connection, and with 1,000 idle connections held
// 19 us against 37.
//
// Level-triggered: what a watcher leaves unread is told again next turn.
// At most kBatch descriptors are told in one turn, so the loop's other
// sources (the termination signals) still get their turn under load.
class EpollSet final : public QObject
{
    Q_OBJECT

public:
    // Told of its descriptor's events (EPOLLIN, EPOLLOUT, EPOLLERR...).
    class Watcher
    {
    public:
        virtual void onEvents(std::uint32_t events) = 0;

    protected:
        ~Watcher() = default;
    };

    static constexpr int kBatch = 256;

    // afterBatch runs after the watchers of each turn have been told, to
    // free what they have closed: a watcher must stay alive until then
    // once it has been added, events of that turn may still name it.
    explicit EpollSet(std::function<void()> afterBatch, QObject *parent = nullptr);
    ~EpollSet() override;

    // False, with errno set, when the epoll descriptor could not be made.
    bool isValid() const { return m_epoll >= 0; }

    // False, with errno set, when the kernel refuses.
    bool add(int descriptor, std::uint32_t events, Watcher &watcher);
    bool change(int descriptor, std::uint32_t events, Watcher &watcher);
    // Closing a descriptor takes it out of the set by itself.

private:
    void onReady();

    int m_epoll = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::function<void()> m_afterBatch;
};
