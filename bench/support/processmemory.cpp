// SPDX-License-Identifier: MIT
#include "processmemory.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>

namespace ProcessMemory {

namespace {

// Reads this process's memory figures from procfs, and resets the kernel's peak or trims the heap
// between measurements. Both readings scan the status text for one label, and give -1 when it
// cannot be read.
std::int64_t statusField(const char *field)
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    std::int64_t kib = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        // The colon rules out a longer label that merely begins with this one.
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            long long value = 0;
            if (std::sscanf(line + length + 1, "%lld", &value) == 1)
                kib = value;
            break;
        }
    }
    std::fclose(status);
    // The kernel reports KiB: 2048 becomes 2097152.
    return kib < 0 ? -1 : kib * 1024;
}

} // namespace

std::int64_t residentBytes()
{
    return statusField("VmRSS");
}

std::int64_t peakBytes()
{
    return statusField("VmHWM");
}

bool resetPeak()
{
    std::FILE *refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs)
        return false;
    const bool written = std::fputs("5", refs) >= 0;
    // The write is buffered, so a refusal by the kernel may show only when the file is closed.
    return std::fclose(refs) == 0 && written;
}

void releaseFreed()
{
    malloc_trim(0);
}

} // namespace ProcessMemory
