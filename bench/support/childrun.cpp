// SPDX-License-Identifier: MIT
#include "childrun.h"

#include <QFile>
#include <QTemporaryFile>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

extern char **environ;

namespace {

double nowSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

std::optional<ChildRun> ChildRun::run(const std::vector<std::string> &arguments, const Streams &streams)
{
    QTemporaryFile reportFile;
    if (!reportFile.open())
        return std::nullopt;
    const QByteArray reportPath = QFile::encodeName(reportFile.fileName());
    std::vector<char *> argv{const_cast<char *>(GATELARK_PEAK_LAUNCHER), const_cast<char *>(reportPath.constData())};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = QFile::encodeName(streams.outPath);
    if (streams.output >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.output, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (streams.input >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (streams.dropErrors)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A benchmark may ignore SIGPIPE for its own writes: the program gets
    // the default, as from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t piped;
    sigemptyset(&piped);
    sigaddset(&piped, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &piped);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const double start = nowSeconds();
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        std::fprintf(stderr, "could not start %s\n", argv[0]);
        return std::nullopt;
    }
    int launcherStatus = 0;
    if (::waitpid(pid, &launcherStatus, 0) != pid)
        return std::nullopt;
    ChildRun run;
    run.seconds = nowSeconds() - start;
    long maxrssKib = 0;
    long long userUs = 0, systemUs = 0;
    int status = 0;
    const QByteArray report = reportFile.readAll();
    if (std::sscanf(report.constData(), "%ld %lld %lld %d", &maxrssKib, &userUs, &systemUs, &status) != 4) {
        std::fprintf(stderr, "peaklauncher did not run %s (status %d)\n", arguments.front().c_str(), launcherStatus);
        return std::nullopt;
    }
    run.cpuSeconds = double(userUs + systemUs) / 1e6;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakBytes = std::int64_t(maxrssKib) * 1024;
    if (streams.output < 0) {
        QFile file(streams.outPath);
        if (file.open(QIODevice::ReadOnly))
            run.out = file.readAll();
    }
    return run;
}

std::optional<ChildRun> ChildRun::run(
    const std::vector<std::string> &arguments, const QString &outPath, bool dropErrors)
{
    return run(arguments, Streams{outPath, -1, -1, dropErrors});
}

bool writeListFile(const QString &path, const std::vector<QByteArray> &entries)
{
    QByteArray bytes;
    for (const QByteArray &entry : entries)
        bytes += entry + "\r\n";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
