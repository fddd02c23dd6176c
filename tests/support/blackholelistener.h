// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A listener on 127.0.0.1 whose backlog is full and never accepted: further
// SYNs are dropped, and a connect to it hangs until the client gives up.
class BlackHoleListener
{
public:
    BlackHoleListener() = default;
    BlackHoleListener(const BlackHoleListener &) = delete;
    BlackHoleListener &operator=(const BlackHoleListener &) = delete;
    ~BlackHoleListener()
    {
        for (int filler : m_fillers)
            ::close(filler);
        if (m_listener >= 0)
            ::close(m_listener);
    }

    // False when the backlog could not be filled.
    bool open()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        for (int i = 0; i < 3; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            m_fillers.push_back(filler);
        }
        // The first takes the backlog's one place; the others' SYNs are dropped.
        pollfd first{m_fillers.front(), POLLOUT, 0};
        return ::poll(&first, 1, 5000) == 1;
    }

    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};
