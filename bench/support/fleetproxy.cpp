// SPDX-License-Identifier: MIT
#include "fleetproxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <new>
#include <utility>

namespace {

// Serves many loopback connections from forked worker processes. start() maps a shared counter,
// binds one listener per behaviour, forks the workers and closes the parent's listeners. Each
// worker then stays in serve(), with its own epoll set, connection table and queue of delayed
// replies; only the counter is shared with the parent. stop() kills and reaps the workers before
// it unmaps the counter. Delays are measured on the monotonic clock, so setting the system time
// does not move them.
std::int64_t nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

struct Connection
{
    std::size_t behaviour = 0;
    std::uint64_t serial = 0; // tells a reused descriptor from the one a reply was due for
    std::string seen; // the last bytes of the request, enough to find its end
    bool requested = false;
    bool open = false;
};

} // namespace

FleetProxy::FleetProxy(std::vector<Behaviour> behaviours, int workers)
    : m_behaviours(std::move(behaviours))
    , m_workers(workers)
{
}

FleetProxy::~FleetProxy()
{
    stop();
}

bool FleetProxy::start()
{
    // Shared and anonymous, so that increments made in the workers are seen here; ordinary memory
    // would become a private copy at fork().
    void *shared = ::mmap(nullptr, sizeof *m_answered, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return false;
    m_answered = new (shared) std::atomic<std::uint64_t>(0);
    for (std::size_t i = 0; i < m_behaviours.size(); ++i) {
        // Non-blocking, because workers share the listener and each accepts until nothing is left;
        // a blocking accept would stall the whole worker.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listener < 0)
            return false;
        m_listeners.push_back(listener);
        sockaddr_in address{};
        // The port stays zero, so the kernel picks a free one and getsockname() reads it back.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(m_behaviours[i].address);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(listener, 4096) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            stop();
            return false;
        }
        m_ports.push_back(ntohs(address.sin_port));
    }
    const pid_t parent = ::getpid();
    for (int i = 0; i < m_workers; ++i) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            stop();
            return false;
        }
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The death signal covers only a parent that dies after it is set. If the parent has
            // gone already, the parent id differs and the child leaves at once.
            if (::getppid() == parent)
                serve();
            ::_exit(0);
        }
        m_pids.push_back(pid);
    }
    // The workers hold their own copies. With these closed, the ports stop listening once the
    // workers are gone.
    for (const int listener : m_listeners)
        ::close(listener);
    m_listeners.clear();
    return true;
}

// May be called repeatedly, and after a start() that failed halfway: each resource is released
// only if held, then forgotten.
void FleetProxy::stop()
{
    for (const pid_t pid : m_pids) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    m_pids.clear();
    for (const int listener : m_listeners)
        ::close(listener);
    m_listeners.clear();
    if (m_answered) {
        ::munmap(m_answered, sizeof *m_answered);
        m_answered = nullptr;
    }
}

std::uint64_t FleetProxy::answered() const
{
    // Zero before start() and after stop(), so read the count before stopping.
    return m_answered ? m_answered->load() : 0;
}

void FleetProxy::serve()
{
    // Made after the fork, so each worker has an epoll set of its own.
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    // Listeners are told apart from connections by a tag above any descriptor.
    constexpr std::uint64_t kListenerTag = std::uint64_t(1) << 32;
    for (std::size_t i = 0; i < m_listeners.size(); ++i) {
        epoll_event event{};
        // Exclusive wake-up keeps one new connection from having to wake every worker.
        event.events = EPOLLIN | EPOLLEXCLUSIVE;
        // Listener 2 becomes 0x100000002; clearing the tag gives the index back.
        event.data.u64 = kListenerTag | i;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, m_listeners[i], &event);
    }
    std::vector<Connection> connections;
    std::multimap<std::int64_t, std::pair<int, std::uint64_t>> due; // when, descriptor and serial
    std::uint64_t serials = 0;
    const auto closeConnection = [&](int fd) {
        // Marks the slot first, so that a delayed reply still queued for it is dropped. Closing
        // also takes the descriptor out of the epoll set.
        connections[std::size_t(fd)].open = false;
        ::close(fd);
    };
    const auto reply = [&](int fd) {
        const std::string &bytes = m_behaviours[connections[std::size_t(fd)].behaviour].reply;
        // A reply counts only when the kernel takes all of it in one send.
        if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()))
            ++*m_answered;
        closeConnection(fd);
    };
    epoll_event events[256];
    char chunk[4096];
    for (;;) {
        int waitMs = -1;
        // Sleeps until the earliest reply is due. An overdue one is clamped to 0, as a negative
        // wait would block without limit.
        if (!due.empty())
            waitMs = int(std::max<std::int64_t>(0, due.begin()->first - nowMs()));
        const int ready = ::epoll_wait(poller, events, 256, waitMs);
        for (int e = 0; e < ready; ++e) {
            const std::uint64_t tag = events[e].data.u64;
            if (tag & kListenerTag) {
                const std::size_t behaviour = std::size_t(tag & ~kListenerTag);
                for (;;) {
                    const int fd = ::accept4(m_listeners[behaviour], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (fd < 0)
                        break;
                    const int on = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    // The table is indexed by descriptor: descriptor 40 needs 41 slots.
                    if (connections.size() <= std::size_t(fd))
                        connections.resize(std::size_t(fd) + 1);
                    connections[std::size_t(fd)] = Connection{behaviour, ++serials, {}, false, true};
                    epoll_event event{};
                    event.events = EPOLLIN;
                    event.data.u64 = std::uint64_t(fd);
                    ::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
                }
                continue;
            }
            const int fd = int(tag);
            Connection &connection = connections[std::size_t(fd)];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                closeConnection(fd);
                continue;
            }
            if (connection.requested)
                continue; // a silent or waiting one reads on and says nothing
            connection.seen.append(chunk, std::size_t(got));
            if (connection.seen.find("\r\n\r\n") == std::string::npos) {
                // A blank line may be split between two reads, so the tail is kept and the rest
                // dropped, which bounds memory for a long request.
                if (connection.seen.size() > 8)
                    connection.seen.erase(0, connection.seen.size() - 8);
                continue;
            }
            connection.requested = true;
            const Behaviour &behaviour = m_behaviours[connection.behaviour];
            if (behaviour.silent)
                continue;
            if (behaviour.delayMs > 0)
                due.emplace(nowMs() + behaviour.delayMs, std::pair{fd, connection.serial});
            else
                reply(fd);
        }
        const std::int64_t now = nowMs();
        while (!due.empty() && due.begin()->first <= now) {
            // Copies the pair, since the next line destroys the entry.
            const auto [fd, serial] = due.begin()->second;
            due.erase(due.begin());
            const Connection &connection = connections[std::size_t(fd)];
            // If descriptor 9 was closed and accepted again while its reply waited, the serials
            // differ and the new connection does not get the old reply.
            if (connection.open && connection.serial == serial)
                reply(fd);
        }
    }
}
