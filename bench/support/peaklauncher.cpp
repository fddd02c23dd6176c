// SPDX-License-Identifier: MIT
// peaklauncher REPORT PROGRAM [ARGUMENT...]
//
// Runs the program in a child of its own and, once it has ended, writes
// what the kernel counted of that child alone to the file REPORT:
//
//   maxrss_kib user_us system_us wait_status
//
// A child started by posix_spawn (vfork, CLONE_VM) carries its parent's
// memory peak across exec, since the kernel keeps the high-water mark of
// the memory it had before exec, which was the parent's: a benchmark's
// child would never measure below the benchmark. Here the child is a fork
// of this small program, so all that carries over is its own few pages.
// Standard input, output and error are the launcher's, passed on; exits
// with the child's status, 128 and the signal's number if one ended it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: peaklauncher REPORT PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const int report = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (report < 0) {
        std::fprintf(stderr, "peaklauncher: %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::fprintf(stderr, "peaklauncher: fork: %s\n", std::strerror(errno));
        return 2;
    }
    if (pid == 0) {
        ::execvp(argv[2], argv + 2);
        std::fprintf(stderr, "peaklauncher: could not start %s: %s\n", argv[2], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t ended = -1;
    do
        ended = ::wait4(pid, &status, 0, &usage);
    while (ended < 0 && errno == EINTR);
    if (ended != pid)
        return 2;
    char line[128];
    const int length = std::snprintf(line, sizeof line, "%ld %lld %lld %d\n", usage.ru_maxrss,
        static_cast<long long>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec,
        static_cast<long long>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec, status);
    if (::write(report, line, size_t(length)) != length || ::close(report) != 0)
        return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
