// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

// Proxies on 127.0.0.1 for the benchmarks of many checks at once: one port
// per way of answering, served by a few processes of their own, each an
// event loop over every port, so hundreds of connections are held at once
// and nothing they do counts as the benchmark's (LoopbackProxy serves one
// connection at a time). Each reads up to the request's blank line and then
// answers as its port says. Ports on other loopback addresses (127.0.1.1...)
// stand in for many proxies on many hosts, for a checker that checks each
// host once.
class FleetProxy
{
public:
    struct Behaviour
    {
        std::string reply; // sent once the request is in, then the connection is closed
        int delayMs = 0; // before the reply
        bool silent = false; // never answers; holds the connection until the peer closes it
        std::uint32_t address = 0x7f000001; // in host order: 127.0.0.1, or another of 127.0.0.0/8
    };

    explicit FleetProxy(std::vector<Behaviour> behaviours, int workers = 4);
    ~FleetProxy();
    FleetProxy(const FleetProxy &) = delete;
    FleetProxy &operator=(const FleetProxy &) = delete;

    // Call before any thread starts: it forks. False when a port could not
    // be had or a process could not start.
    bool start();
    void stop();
    // The port of behaviour i, in the order given.
    std::uint16_t port(std::size_t i) const { return m_ports[i]; }
    // Replies sent so far, by every process.
    std::uint64_t answered() const;

private:
    void serve();

    std::vector<Behaviour> m_behaviours;
    int m_workers;
    std::vector<int> m_listeners;
    std::vector<std::uint16_t> m_ports;
    std::vector<pid_t> m_pids;
    std::atomic<std::uint64_t> *m_answered = nullptr; // shared with the processes
};
