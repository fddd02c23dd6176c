// SPDX-License-Identifier: MIT
#include "syscallcounter.h"

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

// The tracepoint's number, as tracefs tells it.
std::optional<std::uint64_t> tracepointId()
{
    // The same file under the two usual mount points of tracefs; one that is absent or unreadable
    // fails the extraction, and the next is tried.
    for (const char *path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
             "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
        std::ifstream in(path);
        std::uint64_t id = 0;
        if (in >> id)
            return id;
    }
    return std::nullopt;
}

} // namespace

SyscallCounter::~SyscallCounter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SyscallCounter::open(std::string &whyNot)
{
    const std::optional<std::uint64_t> id = tracepointId();
    if (!id) {
        whyNot = "the raw_syscalls:sys_enter tracepoint cannot be read here (no tracefs, or not permitted)";
        return false;
    }
    perf_event_attr attr{};
    // The kernel uses the size to tell which layout of the structure the caller was built with.
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.config = *id;
    // Without this only the opening thread would be counted.
    attr.inherit = 1;
    // Process 0 and CPU -1 mean the calling thread on whichever CPU it runs. The attributes do not
    // ask for a disabled start, so counting begins here.
    m_fd = int(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
    if (m_fd < 0) {
        // A tracepoint fires in the kernel: counting it takes CAP_PERFMON
        // or a perf_event_paranoid of 1 or less.
        whyNot = std::string("perf_event_open on raw_syscalls:sys_enter failed: ") + std::strerror(errno);
        return false;
    }
    return true;
}

std::optional<std::uint64_t> SyscallCounter::read() const
{
    std::uint64_t count = 0;
    // With no read format set, the kernel returns a single 64-bit count; a shorter read is treated
    // as no result.
    if (m_fd < 0 || ::read(m_fd, &count, sizeof count) != ssize_t(sizeof count))
        return std::nullopt;
    return count;
}
