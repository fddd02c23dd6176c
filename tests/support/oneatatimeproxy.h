// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <sys/types.h>

// A proxy in a child process of its own that serves one connection at a
// time, as some real ones do: it answers "HTTP/1.0 200 OK" once the request
// has come, leaves closing to the client, and closes unanswered a connection
// made while the one before is still open. Being another process, it sees
// the client's connections in the order the kernel has them, which a server
// on the test's own event loop, running only between the client's handlers,
// cannot.
class OneAtATimeProxy
{
public:
    OneAtATimeProxy() = default;
    ~OneAtATimeProxy();
    OneAtATimeProxy(const OneAtATimeProxy &) = delete;
    OneAtATimeProxy &operator=(const OneAtATimeProxy &) = delete;

    // Listens on a free port of 127.0.0.1.
    bool start();
    quint16 port() const { return m_port; }

private:
    pid_t m_child = -1;
    int m_stop = -1; // the child ends when this closes
    quint16 m_port = 0;
};
