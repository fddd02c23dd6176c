// SPDX-License-Identifier: MIT
#include "oneatatimeproxy.h"

#include <cstring>
#include <string>

#include <csignal>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char kReply[] = "HTTP/1.0 200 OK\r\n\r\n";

// Asks the kernel at this moment, with no wait. The poll in serve() may be out of date by the time
// a new connection is accepted, and POLLRDHUP shows a close even behind unread bytes.
bool peerHasClosed(int connection)
{
    pollfd state{connection, POLLRDHUP, 0};
    return ::poll(&state, 1, 0) > 0;
}

// The child's whole life: one poll waits for the stop pipe, the listener and the open connection,
// if there is one.
[[noreturn]] void serve(int listener, int stop)
{
    int open = -1;
    std::string request;
    bool answered = false;
    for (;;) {
        pollfd watched[3] = {{stop, POLLIN, 0}, {listener, POLLIN, 0}, {open, POLLIN | POLLRDHUP, 0}};
        if (::poll(watched, open >= 0 ? 3 : 2, -1) < 0)
            continue;
        // Nothing is written to the pipe; closing its last write end raises POLLHUP, which is
        // reported though only POLLIN was asked for.
        if (watched[0].revents != 0)
            ::_exit(0);
        if (open >= 0 && watched[2].revents != 0) {
            char buffer[4096];
            const ssize_t got = ::read(open, buffer, sizeof buffer);
            // End of file or an error frees the place before the listener is looked at, so a
            // client that closes and connects again at once is served.
            if (got <= 0) {
                ::close(open);
                open = -1;
            } else if (!answered) {
                // The request may come in pieces, so the blank line that ends it is sought in all
                // that has gathered. After the answer, further bytes are read and dropped.
                request.append(buffer, size_t(got));
                if (request.find("\r\n\r\n") != std::string::npos) {
                    answered = true;
                    (void)!::write(open, kReply, sizeof kReply - 1);
                }
            }
        }
        if (watched[1].revents != 0) {
            const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0)
                continue;
            if (open >= 0 && !peerHasClosed(open)) {
                ::close(accepted); // busy with the client's other connection
                continue;
            }
            if (open >= 0)
                ::close(open);
            open = accepted;
            request.clear();
            answered = false;
        }
    }
}

} // namespace

OneAtATimeProxy::~OneAtATimeProxy()
{
    // Close before waiting: the child leaves its loop only when this end is gone, so the other
    // order would hang.
    if (m_stop >= 0)
        ::close(m_stop);
    if (m_child > 0)
        ::waitpid(m_child, nullptr, 0);
}

bool OneAtATimeProxy::start()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int stop[2];
    // The zeroed address asks for port 0, so the kernel picks one; getsockname() writes it back
    // into address, where m_port is read from.
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::pipe2(stop, O_CLOEXEC) != 0) {
        ::close(listener);
        return false;
    }
    m_port = ntohs(address.sin_port);
    // Taken before the fork, so that the child can tell whether its parent died before prctl()
    // took effect.
    const pid_t parent = ::getpid();
    m_child = ::fork();
    // The child must drop its copy of the write end, or the pipe would stay open after the parent
    // closes its own.
    if (m_child == 0) {
        ::close(stop[1]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // a test that dies takes it along
        if (::getppid() != parent)
            ::_exit(0);
        serve(listener, stop[0]);
    }
    ::close(listener);
    ::close(stop[0]);
    m_stop = stop[1];
    return m_child > 0;
}
