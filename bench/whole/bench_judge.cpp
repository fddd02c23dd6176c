// SPDX-License-Identifier: MIT
// The judge as a server: the real program, gatelark --judge, in a child
// process, under ApacheBench (ab -n 20000 -c 64, a new connection a
// request, as proxies reach a judge), against Debian's nginx serving a
// fixed small page with "return 200" from one process, started here by
// hand with a configuration of the benchmark's own on 127.0.0.1. The two
// run in turn, round by round:
// - requests a second, as ab counts them;
// - CPU time a request in the server's process (user and system, summed
//   over its threads from the scheduler's own count), so that the load ab
//   puts on the machine does not count.
// Every answer is checked: all complete, none failed, all 200.
#include "benchapp.h"
#include "benchreport.h"
#include "serverchild.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// nginx in one process in the foreground, everything it writes in the
// scratch folder, its page fixed: as near to the judge's work as nginx
// gets without a module of its own.
std::optional<ServerChild> startNginx(const QTemporaryDir &scratch)
{
    const QString dir = scratch.path();
    const quint16 port = freePort();
    const QString config = QStringLiteral(R"(worker_processes 1;
master_process off;
daemon off;
pid %1/nginx.pid;
error_log %1/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path %1/body;
    proxy_temp_path %1/proxy;
    fastcgi_temp_path %1/fastcgi;
    uwsgi_temp_path %1/uwsgi;
    scgi_temp_path %1/scgi;
    server {
        listen 127.0.0.1:%2 backlog=4096;
        location / {
            default_type application/json;
            return 200 '{"ok":true}\n';
        }
    }
}
)")
                               .arg(dir)
                               .arg(port);
    QFile file(scratch.filePath(QStringLiteral("nginx.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return std::nullopt;
    file.close();
    const int errors = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const std::optional<pid_t> pid = spawnChild({"nginx", "-c", file.fileName().toStdString(), "-p", dir.toStdString(),
                                                    "-e", (dir + QStringLiteral("/error.log")).toStdString()},
        -1, errors);
    ::close(errors);
    if (!pid)
        return std::nullopt;
    ServerChild server(*pid, port);
    for (int tries = 0; tries < 500 && !accepts(port); ++tries)
        ::usleep(10'000);
    if (!accepts(port)) {
        return std::nullopt;
    }
    return server;
}

// Nanoseconds the process's threads have run, as the scheduler counts them.
std::optional<double> cpuSeconds(pid_t pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double total = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        total += file.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

struct AbRun
{
    double perSecond = 0;
    double cpuMicroseconds = 0; // the server's, a request
};

double field(const QByteArray &report, const char *name)
{
    const QRegularExpressionMatch match = QRegularExpression(
        QStringLiteral("^%1:\\s+([0-9.]+)").arg(QLatin1String(name)), QRegularExpression::MultilineOption)
                                              .match(QString::fromLatin1(report));
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

// ab against the server; nothing when any request did not get its 200.
// -l: the judge's page differs in length from one peer port to the next.
std::optional<AbRun> runAb(const ServerChild &server, int requests, int concurrency, const QTemporaryDir &scratch)
{
    const QString outPath = scratch.filePath(QStringLiteral("ab.out"));
    const int out = ::open(QFile::encodeName(outPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::optional<double> before = cpuSeconds(server.pid());
    const std::optional<pid_t> pid
        = spawnChild({"ab", "-q", "-l", "-n", std::to_string(requests), "-c", std::to_string(concurrency),
                         "http://127.0.0.1:" + std::to_string(server.port()) + "/"},
            out, out);
    ::close(out);
    int status = -1;
    if (!pid || ::waitpid(*pid, &status, 0) != *pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    const std::optional<double> after = cpuSeconds(server.pid());
    QFile file(outPath);
    if (!file.open(QIODevice::ReadOnly) || !before || !after)
        return std::nullopt;
    const QByteArray report = file.readAll();
    if (field(report, "Complete requests") != requests || field(report, "Failed requests") != 0
        || report.contains("Non-2xx responses")) {
        std::fprintf(stderr, "ab did not get every answer right:\n%s\n", report.constData());
        return std::nullopt;
    }
    return AbRun{field(report, "Requests per second"), (*after - *before) * 1e6 / requests};
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = qMax(1, BenchApp::argument(argc, argv, "--rounds", 3));
    const int requests = qMax(1, BenchApp::argument(argc, argv, "--requests", 20'000));
    const int concurrency = qMax(1, BenchApp::argument(argc, argv, "--concurrency", 64));
    const char *programArgument = BenchApp::argument(argc, argv, "--program");
    const std::string program = programArgument ? programArgument : GATELARK_PROGRAM;
    const std::string name = "ab -n " + std::to_string(requests) + " -c " + std::to_string(concurrency);

    using namespace BenchReport;
    if (::system("command -v ab >/dev/null 2>&1") != 0) {
        printNotMeasured("judge, " + name, "ApacheBench (apache2-utils) is not installed");
        return 0;
    }
    QTemporaryDir scratch;
    std::optional<ServerChild> judge = ServerChild::startJudge(program);
    if (!scratch.isValid() || !judge) {
        std::fprintf(stderr, "the judge did not start\n");
        return 1;
    }
    std::optional<ServerChild> nginx;
    if (::system("command -v nginx >/dev/null 2>&1") == 0) {
        nginx = startNginx(scratch);
        if (!nginx) {
            std::fprintf(stderr, "nginx did not start\n");
            judge->stop(SIGTERM);
            return 1;
        }
    }
    // One round each first, unmeasured: the page cache, the first accepts.
    runAb(*judge, qMin(requests, 2000), concurrency, scratch);
    if (nginx)
        runAb(*nginx, qMin(requests, 2000), concurrency, scratch);

    std::vector<double> judgeRate, nginxRate, judgeCpu, nginxCpu;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        const std::optional<AbRun> ours = runAb(*judge, requests, concurrency, scratch);
        const std::optional<AbRun> theirs = nginx ? runAb(*nginx, requests, concurrency, scratch) : std::nullopt;
        ok = ours && (!nginx || theirs);
        if (!ok)
            break;
        judgeRate.push_back(ours->perSecond);
        judgeCpu.push_back(ours->cpuMicroseconds);
        if (theirs) {
            nginxRate.push_back(theirs->perSecond);
            nginxCpu.push_back(theirs->cpuMicroseconds);
        }
    }
    judge->stop(SIGTERM);
    if (nginx)
        nginx->stop(SIGQUIT);
    if (!ok) {
        std::fprintf(stderr, "a round of ab failed\n");
        return 1;
    }
    bool met = true;
    const std::string against = nginx ? ", against nginx return 200" : ", nginx not installed";
    met &= print({"judge throughput, " + name + against, judgeRate, nginxRate, "requests/s", ratioAtLeast(0.5)});
    met &= print({"judge CPU a request" + against, judgeCpu, nginxCpu, "us", ratioAtMost(2.0)});
    std::printf("(%d rounds of %d requests, %d at once, each server in one process; the CPU is the server's own)\n",
        rounds, requests, concurrency);
    return met ? 0 : 2;
}
