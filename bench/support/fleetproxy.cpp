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

#include <openssl/ssl.h>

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

enum class Stage {
    Greeting, // SOCKS5: the methods offered
    SocksRequest, // SOCKS5: the CONNECT request
    Head, // the request, up to its blank line (a CONNECT's, for ConnectTls)
    TlsHandshake,
    TlsHead, // the request inside TLS
    Requested, // a silent or waiting one reads on and says nothing
};

struct Connection
{
    std::size_t behaviour = 0;
    std::uint64_t serial = 0; // tells a reused descriptor from the one a reply was due for
    std::string seen; // the last bytes of the request, enough to find its end
    std::string socks; // the SOCKS5 messages not yet whole
    SSL *tls = nullptr;
    Stage stage = Stage::Head;
    bool open = false;
};

// Whether the request's blank line has come, keeping only the last bytes.
bool headEnded(std::string &seen, const char *bytes, std::size_t size)
{
    seen.append(bytes, size);
    if (seen.find("\r\n\r\n") != std::string::npos)
        return true;
    if (seen.size() > 8)
        seen.erase(0, seen.size() - 8);
    return false;
}

// The length of the whole SOCKS5 message at the start of bytes, 0 while it
// is not all in, or -1 when it is not SOCKS5.
long socksMessageLength(Stage stage, const std::string &bytes)
{
    if (bytes.size() < 2)
        return 0;
    if (bytes[0] != 5)
        return -1;
    if (stage == Stage::Greeting) {
        const std::size_t length = 2 + std::uint8_t(bytes[1]);
        return bytes.size() >= length ? long(length) : 0;
    }
    if (bytes.size() < 5)
        return 0;
    std::size_t address = 0;
    switch (bytes[3]) {
    case 1:
        address = 4;
        break;
    case 3:
        address = 1 + std::uint8_t(bytes[4]);
        break;
    case 4:
        address = 16;
        break;
    default:
        return -1;
    }
    const std::size_t length = 4 + address + 2;
    return bytes.size() >= length ? long(length) : 0;
}

SSL_CTX *serverContext(const FleetProxy::TlsIdentity &identity)
{
    if (identity.chainFile.empty())
        return nullptr;
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    if (context
        && (SSL_CTX_use_certificate_chain_file(context, identity.chainFile.c_str()) != 1
            || SSL_CTX_use_PrivateKey_file(context, identity.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)) {
        SSL_CTX_free(context);
        context = nullptr;
    }
    return context;
}

} // namespace

FleetProxy::FleetProxy(std::vector<Behaviour> behaviours, int workers, TlsIdentity tls)
    : m_behaviours(std::move(behaviours))
    , m_workers(workers)
    , m_tls(std::move(tls))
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
    // TLS writes to the socket itself: a peer gone must not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    SSL_CTX *const tlsContext = serverContext(m_tls);
    // Listeners are told apart from connections by a tag above any descriptor.
    constexpr std::uint64_t kListenerTag = std::uint64_t(1) << 32;
    for (std::size_t i = 0; i < m_listeners.size(); ++i) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLEXCLUSIVE;
        event.data.u64 = kListenerTag | i;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, m_listeners[i], &event);
    }
    std::vector<Connection> connections;
    std::multimap<std::int64_t, std::pair<int, std::uint64_t>> due; // when, descriptor and serial
    std::uint64_t serials = 0;
    const auto closeConnection = [&](int fd) {
        Connection &connection = connections[std::size_t(fd)];
        connection.open = false;
        SSL_free(connection.tls);
        connection.tls = nullptr;
        ::close(fd);
    };
    const auto reply = [&](int fd) {
        Connection &connection = connections[std::size_t(fd)];
        const std::string &bytes = m_behaviours[connection.behaviour].reply;
        if (connection.tls) {
            std::size_t written = 0;
            if (SSL_write_ex(connection.tls, bytes.data(), bytes.size(), &written) == 1 && written == bytes.size())
                ++*m_answered;
            SSL_shutdown(connection.tls);
        } else if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size())) {
            ++*m_answered;
        }
        closeConnection(fd);
    };
    // The request for the target is in: the answer its port gives.
    const auto requested = [&](int fd) {
        Connection &connection = connections[std::size_t(fd)];
        connection.stage = Stage::Requested;
        const Behaviour &behaviour = m_behaviours[connection.behaviour];
        if (behaviour.silent)
            return;
        if (behaviour.delayMs > 0)
            due.emplace(nowMs() + behaviour.delayMs, std::pair{fd, connection.serial});
        else
            reply(fd);
    };
    const auto startTls = [&](int fd) {
        static const std::string kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";
        Connection &connection = connections[std::size_t(fd)];
        if (!tlsContext
            || ::send(fd, kEstablished.data(), kEstablished.size(), MSG_NOSIGNAL) != ssize_t(kEstablished.size())
            || !(connection.tls = SSL_new(tlsContext)) || SSL_set_fd(connection.tls, fd) != 1) {
            closeConnection(fd);
            return;
        }
        SSL_set_accept_state(connection.tls);
        connection.stage = Stage::TlsHandshake;
    };
    // Takes the handshake on, then what TLS has of the request.
    const auto readTls = [&](int fd) {
        Connection &connection = connections[std::size_t(fd)];
        if (connection.stage == Stage::TlsHandshake) {
            const int accepted = SSL_accept(connection.tls);
            if (accepted != 1) {
                if (SSL_get_error(connection.tls, accepted) != SSL_ERROR_WANT_READ)
                    closeConnection(fd);
                return;
            }
            connection.stage = Stage::TlsHead;
        }
        char plain[4096];
        for (;;) {
            std::size_t got = 0;
            if (SSL_read_ex(connection.tls, plain, sizeof plain, &got) != 1) {
                if (SSL_get_error(connection.tls, 0) != SSL_ERROR_WANT_READ)
                    closeConnection(fd);
                return;
            }
            if (headEnded(connection.seen, plain, got)) {
                requested(fd);
                return;
            }
        }
    };
    // Takes SOCKS5 messages from the bytes; what follows the tunnel's
    // opening is the start of the request.
    const auto takeSocks = [&](int fd, const char *bytes, std::size_t size) {
        static const std::string kNoAuthentication("\x05\x00", 2);
        static const std::string kSucceeded("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
        Connection &connection = connections[std::size_t(fd)];
        connection.socks.append(bytes, size);
        while (connection.stage != Stage::Head) {
            const long length = socksMessageLength(connection.stage, connection.socks);
            if (length == 0)
                return;
            const std::string &answer = connection.stage == Stage::Greeting ? kNoAuthentication : kSucceeded;
            if (length < 0 || ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != ssize_t(answer.size())) {
                closeConnection(fd);
                return;
            }
            connection.socks.erase(0, std::size_t(length));
            connection.stage = connection.stage == Stage::Greeting ? Stage::SocksRequest : Stage::Head;
        }
        const std::string rest = std::move(connection.socks);
        connection.socks.clear();
        if (!rest.empty() && headEnded(connection.seen, rest.data(), rest.size()))
            requested(fd);
    };
    epoll_event events[256];
    char chunk[4096];
    for (;;) {
        int waitMs = -1;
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
                    if (connections.size() <= std::size_t(fd))
                        connections.resize(std::size_t(fd) + 1);
                    Connection &connection = connections[std::size_t(fd)];
                    connection = Connection{};
                    connection.behaviour = behaviour;
                    connection.serial = ++serials;
                    connection.stage = m_behaviours[behaviour].speaks == Speaks::Socks5 ? Stage::Greeting : Stage::Head;
                    connection.open = true;
                    epoll_event event{};
                    event.events = EPOLLIN;
                    event.data.u64 = std::uint64_t(fd);
                    ::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
                }
                continue;
            }
            const int fd = int(tag);
            Connection &connection = connections[std::size_t(fd)];
            if (!connection.open)
                continue;
            if (connection.stage == Stage::TlsHandshake || connection.stage == Stage::TlsHead) {
                readTls(fd);
                continue;
            }
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                closeConnection(fd);
                continue;
            }
            switch (connection.stage) {
            case Stage::Greeting:
            case Stage::SocksRequest:
                takeSocks(fd, chunk, std::size_t(got));
                break;
            case Stage::Head:
                if (!headEnded(connection.seen, chunk, std::size_t(got)))
                    break;
                if (m_behaviours[connection.behaviour].speaks == Speaks::ConnectTls) {
                    connection.seen.clear();
                    startTls(fd);
                } else {
                    requested(fd);
                }
                break;
            default:
                break;
            }
        }
        const std::int64_t now = nowMs();
        while (!due.empty() && due.begin()->first <= now) {
            const auto [fd, serial] = due.begin()->second;
            due.erase(due.begin());
            const Connection &connection = connections[std::size_t(fd)];
            if (connection.open && connection.serial == serial)
                reply(fd);
        }
    }
}
