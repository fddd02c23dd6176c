// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// A proxy on 127.0.0.1 for the benchmarks, on a thread of its own with a
// plain blocking accept loop, so the same server answers the plain socket
// loop and the program's own client alike. One connection at a time: it
// reads up to the request's blank line, sends the reply and closes.
//
// Every wait is bounded: a peer that sends nothing is dropped after a
// second, and stop() ends the thread within a tenth of one.
class LoopbackProxy
{
public:
    explicit LoopbackProxy(std::string reply = "HTTP/1.0 200 OK\r\n\r\n");
    ~LoopbackProxy();
    LoopbackProxy(const LoopbackProxy &) = delete;
    LoopbackProxy &operator=(const LoopbackProxy &) = delete;

    bool start(); // false when no port on 127.0.0.1 could be had
    void stop();
    std::uint16_t port() const { return m_port; }
    std::uint64_t answered() const { return m_answered.load(); }

private:
    void serve();
    void answer(int connection);

    std::string m_reply;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::uint64_t> m_answered{0};
    std::thread m_thread;
};
