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
// connection at a time). Each port speaks its protocol up to the request
// for the target, reads up to that request's blank line and then answers as
// its port says. Ports on other loopback addresses (127.0.1.1...) stand in
// for many proxies on many hosts, for a checker that checks each host once.
class FleetProxy
{
public:
    enum class Speaks {
        // The request comes at once; the reply answers it.
        Http,
        // A SOCKS5 proxy taking no authentication (method 0) and a CONNECT
        // to any address type, which it answers with success; then it is
        // the target itself: the request and the reply come through the
        // tunnel.
        Socks5,
        // An HTTP proxy that answers a CONNECT with "HTTP/1.1 200
        // Connection established" and is then the target as a TLS server
        // (the identity given to start()): the request is read and the
        // reply sent inside TLS, then a close_notify.
        ConnectTls,
    };

    struct Behaviour
    {
        std::string reply; // sent once the request is in, then the connection is closed
        int delayMs = 0; // before the reply
        bool silent = false; // never answers; holds the connection until the peer closes it
        std::uint32_t address = 0x7f000001; // in host order: 127.0.0.1, or another of 127.0.0.0/8
        Speaks speaks = Speaks::Http;
    };

    // The TLS server's certificate chain and key, PEM files, for the ports
    // that speak ConnectTls.
    struct TlsIdentity
    {
        std::string chainFile;
        std::string keyFile;
    };

    explicit FleetProxy(std::vector<Behaviour> behaviours, int workers = 4, TlsIdentity tls = {});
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
    // The serving processes, once started.
    const std::vector<pid_t> &processes() const { return m_pids; }

private:
    void serve();

    std::vector<Behaviour> m_behaviours;
    int m_workers;
    TlsIdentity m_tls;
    std::vector<int> m_listeners;
    std::vector<std::uint16_t> m_ports;
    std::vector<pid_t> m_pids;
    std::atomic<std::uint64_t> *m_answered = nullptr; // shared with the processes
};
