// SPDX-License-Identifier: MIT
#include "loopbackproxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <utility>

namespace {

// Answers connections one after another in a forked child. start() maps a shared counter, binds a
// port and forks; the child loops in serve(), and answer() reads a request and sends the reply
// whole or through sendPaced(). The parent only reads the counter and, in stop(), kills the child.
// The two limits here keep a stalled or endless request from blocking the connections queued
// behind it.
constexpr int kPeerTimeoutMs = 1000;
constexpr std::size_t kRequestLimit = 64 * 1024;

} // namespace

LoopbackProxy::LoopbackProxy(std::string reply, int paceMs)
    : m_reply(std::move(reply))
    , m_paceMs(paceMs)
{
}

LoopbackProxy::~LoopbackProxy()
{
    stop();
}

bool LoopbackProxy::start()
{
    // The child counts and the parent reads, so the counter must lie in memory that stays shared
    // across fork().
    void *shared = ::mmap(nullptr, sizeof *m_answered, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return false;
    m_answered = new (shared) std::atomic<std::uint64_t>(0);

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return false;
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Zero lets the kernel choose a free port, which getsockname() then reports.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 128) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        stop();
        return false;
    }
    m_port = ntohs(address.sin_port);

    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid < 0) {
        stop();
        return false;
    }
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Catches a parent that died before the death signal was set; the child would otherwise
        // serve on with no owner.
        if (::getppid() == parent)
            serve();
        ::_exit(0);
    }
    // Only the proxy accepts.
    ::close(m_listener);
    m_listener = -1;
    return true;
}

void LoopbackProxy::stop()
{
    // The guard matters: kill() with -1 would signal every process this user may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
    if (m_answered) {
        ::munmap(m_answered, sizeof *m_answered);
        m_answered = nullptr;
    }
}

std::uint64_t LoopbackProxy::answered() const
{
    // The count goes with the mapping, so it reads 0 after stop().
    return m_answered ? m_answered->load() : 0;
}

void LoopbackProxy::serve()
{
    for (;;) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        answer(connection);
        ::close(connection);
    }
}

void LoopbackProxy::answer(int connection)
{
    // The reply goes out in one segment as soon as it is written.
    const int on = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string request;
    char chunk[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd waiting{connection, POLLIN, 0};
        // The timeout covers each wait, not the whole request: a peer sending a byte every 900 ms
        // is still read until the size limit.
        if (request.size() > kRequestLimit || ::poll(&waiting, 1, kPeerTimeoutMs) <= 0)
            return;
        const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
        if (got <= 0)
            return;
        request.append(chunk, std::size_t(got));
    }
    if (m_paceMs > 0) {
        if (sendPaced(connection))
            ++*m_answered;
        return;
    }
    // A blocking send may still take only part of the reply, so it resumes from what was sent. A
    // failure leaves the reply uncounted.
    for (std::size_t sent = 0; sent < m_reply.size();) {
        const ssize_t wrote = ::send(connection, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0)
            return;
        sent += std::size_t(wrote);
    }
    ++*m_answered;
}

bool LoopbackProxy::sendPaced(int connection) const
{
    for (const char byte : m_reply) {
        if (::send(connection, &byte, 1, MSG_NOSIGNAL) != 1)
            return false;
        // Waits out the pace, or until the peer closes its end.
        pollfd waiting{connection, POLLRDHUP, 0};
        // Zero means the pace ran out with the peer still there; anything else ends the reply. The
        // default 19 bytes at 10 ms take about 190 ms.
        if (::poll(&waiting, 1, m_paceMs) != 0)
            return false;
    }
    return true;
}
