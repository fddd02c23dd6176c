// SPDX-License-Identifier: MIT
#include "serverchild.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

extern char **environ;

ServerChild::ServerChild(ServerChild &&other) noexcept
    : m_pid(other.m_pid)
    , m_port(other.m_port)
{
    other.m_pid = -1;
}

ServerChild &ServerChild::operator=(ServerChild &&other) noexcept
{
    if (this != &other) {
        stop(SIGKILL);
        m_pid = std::exchange(other.m_pid, -1);
        m_port = other.m_port;
    }
    return *this;
}

ServerChild::~ServerChild()
{
    stop(SIGKILL);
}

std::optional<ServerChild> ServerChild::startJudge(const std::string &program, int logFd)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    std::vector<std::string> command{program, "--judge", "127.0.0.1:0"};
    if (logFd >= 0)
        command.push_back("--verbose");
    const std::optional<pid_t> pid = spawnChild(command, pipe[1], logFd);
    ::close(pipe[1]);
    if (!pid) {
        ::close(pipe[0]);
        return std::nullopt;
    }
    ServerChild judge(*pid, 0);
    QByteArray line;
    char c = 0;
    pollfd ready{pipe[0], POLLIN, 0};
    while (line.size() < 100 && ::poll(&ready, 1, 10'000) == 1 && ::read(pipe[0], &c, 1) == 1 && c != '\n')
        line.append(c);
    ::close(pipe[0]);
    const QRegularExpressionMatch url
        = QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:(\\d+)/$")).match(QString::fromLatin1(line));
    if (!url.hasMatch()) {
        std::fprintf(stderr, "the judge printed '%s'\n", line.constData());
        return std::nullopt;
    }
    judge.m_port = url.captured(1).toUShort();
    return judge;
}

std::string ServerChild::url() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

void ServerChild::stop(int signalNumber)
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, signalNumber);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::optional<pid_t> spawnChild(const std::vector<std::string> &arguments, int out, int err)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    return pid;
}
