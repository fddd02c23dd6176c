// SPDX-License-Identifier: MIT
#include "threadwakeups.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ThreadWakeups {

// Adds up how often the threads besides the main one have gone to sleep of their own accord. A
// thread's count vanishes when it ends, so a difference between two readings holds only while the
// same threads live.
std::uint64_t ofOtherThreads()
{
    // On Linux the main thread's id equals the process id.
    const std::string main = std::to_string(::getpid());
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return 0;
    std::uint64_t sleeps = 0;
    while (const dirent *task = ::readdir(tasks)) {
        if (task->d_name[0] == '.' || main == task->d_name)
            continue;
        const std::string path = std::string("/proc/self/task/") + task->d_name + "/status";
        std::FILE *status = std::fopen(path.c_str(), "r");
        if (!status)
            continue; // it has just ended
        char line[256];
        constexpr char kField[] = "voluntary_ctxt_switches:";
        while (std::fgets(line, sizeof line, status)) {
            // Matching from the start of the line keeps out nonvoluntary_ctxt_switches; the -1
            // drops the terminating null.
            if (std::strncmp(line, kField, sizeof kField - 1) == 0) {
                sleeps += std::strtoull(line + sizeof kField - 1, nullptr, 10);
                break;
            }
        }
        std::fclose(status);
    }
    ::closedir(tasks);
    return sleeps;
}

} // namespace ThreadWakeups
