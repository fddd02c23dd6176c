// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Counts the system calls of every thread of this process, in the kernel:
// a perf counter on the raw_syscalls:sys_enter tracepoint, inherited by
// every thread started after it is opened. Open it on the main thread
// before any other thread starts, and after the last child process has
// been forked, or the children are counted too.
//
// Where the kernel does not let this process trace (no tracefs, not
// permitted by perf_event_paranoid, no perf events at all), open() says why.
class SyscallCounter
{
public:
    SyscallCounter() = default;
    ~SyscallCounter();
    SyscallCounter(const SyscallCounter &) = delete;
    SyscallCounter &operator=(const SyscallCounter &) = delete;

    bool open(std::string &whyNot);
    bool isOpen() const { return m_fd >= 0; }
    // Every call counted since open(), threads that have ended included.
    std::optional<std::uint64_t> read() const;

private:
    int m_fd = -1;
};
