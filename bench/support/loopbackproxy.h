// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <sys/types.h>

// A proxy on 127.0.0.1 for the benchmarks, in a process of its own with a
// plain blocking accept loop, so the same server answers the plain socket
// loop and the program's own client alike, and nothing it does counts as
// the benchmark's: not its CPU time, its system calls nor its threads. One
// connection at a time: it reads up to the request's blank line, sends the
// reply and closes.
//
// With a pace, the reply goes out a byte at a time, one each pace, and stops
// when the peer closes. A peer that sends nothing is dropped after a
// second. The process ends
// with this object, and with the benchmark's main thread should that end
// first.
class LoopbackProxy
{
public:
    explicit LoopbackProxy(std::string reply = "HTTP/1.0 200 OK\r\n\r\n", int paceMs = 0);
    ~LoopbackProxy();
    LoopbackProxy(const LoopbackProxy &) = delete;
    LoopbackProxy &operator=(const LoopbackProxy &) = delete;

    // Call before any thread starts: it forks. False when no port on
    // 127.0.0.1 could be had or the process could not start.
    bool start();
    void stop();
    std::uint16_t port() const { return m_port; }
    // Replies sent so far.
    std::uint64_t answered() const;

private:
    void serve();
    void answer(int connection);
    bool sendPaced(int connection) const;

    std::string m_reply;
    int m_paceMs;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    pid_t m_pid = -1;
    std::atomic<std::uint64_t> *m_answered = nullptr; // shared with the process
};
