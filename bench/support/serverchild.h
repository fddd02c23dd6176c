// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// A server a benchmark runs in a child process of its own for as long as it
// measures against it (the judge, nginx), with the port it listens on at
// 127.0.0.1; ended with its signal by stop(), or killed when it goes out of
// scope still running.
class ServerChild
{
public:
    ServerChild(pid_t pid, quint16 port)
        : m_pid(pid)
        , m_port(port)
    {
    }
    ~ServerChild();
    ServerChild(ServerChild &&other) noexcept;
    ServerChild &operator=(ServerChild &&other) noexcept;
    ServerChild(const ServerChild &) = delete;
    ServerChild &operator=(const ServerChild &) = delete;

    // The judge, gatelark --judge, on a free port of 127.0.0.1, read from
    // the URL it prints. With a log descriptor, it runs with --verbose and
    // writes its line a request there.
    static std::optional<ServerChild> startJudge(const std::string &program, int logFd = -1);

    pid_t pid() const { return m_pid; }
    quint16 port() const { return m_port; }
    // http://127.0.0.1:PORT/
    std::string url() const;
    // Sends the signal and waits for the process to end.
    void stop(int signalNumber);

private:
    pid_t m_pid = -1;
    quint16 m_port = 0;
};

// Starts a program without waiting for it, standard input from /dev/null,
// standard output and error onto the descriptors given (the benchmark's
// own where one is -1).
std::optional<pid_t> spawnChild(const std::vector<std::string> &arguments, int out, int err);
