// SPDX-License-Identifier: MIT
// The check mode as a script runs it: the real program, gatelark --check,
// in a child process against loopback proxies of the benchmark's own.
//
// - Check rate at --jobs 64 against Debian's proxycheck -m 64 -M 64 on the
//   same proxy, which answers a request and a CONNECT alike, the two in turn
//   round by round; and at --jobs 1 against a plain blocking socket loop in
//   this process doing the same exchange one connection at a time.
// - A mixed list (refused, accepting and silent, answering after a second,
//   403, 200) at --jobs 256 with 2 s time-outs: the wall time against the
//   least it can take, every job busy for as long as its entries make it
//   wait; and every verdict checked against what its proxy does.
// - 200,000 refused entries at --jobs 256: the program's peak memory.
//
// The list file is written and its start-up counted in every time.
#include "benchapp.h"
#include "benchreport.h"
#include "childrun.h"
#include "fleetproxy.h"
#include "loopbackproxy.h"

#include "probe.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

const QString kTargetUrl = QStringLiteral("http://example.com/");
// A reply both checkers take as an open proxy: a status of 200 for
// gatelark, and the destination's greeting for proxycheck's chat.
const std::string kOpenReply = "HTTP/1.0 200 OK\r\n\r\n220 ready\r\n";

double nowSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QByteArray entry(std::uint16_t port)
{
    return "127.0.0.1:" + QByteArray::number(port);
}

std::uint16_t refusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Connect, send, take the first block, close, with blocking calls: the
// plain checker the program's one-at-a-time run is set against.
std::optional<double> plainLoopRate(std::uint16_t port, int checks)
{
    const QByteArray request = Probe::request(kTargetUrl);
    sockaddr_in proxy{};
    proxy.sin_family = AF_INET;
    proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    proxy.sin_port = htons(port);
    char block[64 * 1024];
    const double start = nowSeconds();
    for (int i = 0; i < checks; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool sent = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&proxy), sizeof proxy) == 0
            && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
        const ssize_t got = sent ? ::recv(fd, block, sizeof block, 0) : -1;
        if (fd >= 0)
            ::close(fd);
        if (got <= 0 || !Probe::isWorking(QByteArrayView(block, got)))
            return std::nullopt;
    }
    return checks / (nowSeconds() - start);
}

std::vector<std::string> checkCommand(
    const std::string &program, int jobs, const QString &list, std::vector<std::string> more = {})
{
    std::vector<std::string> command
        = {program, "--check", "--url", kTargetUrl.toStdString(), "--jobs", std::to_string(jobs)};
    command.insert(command.end(), more.begin(), more.end());
    command.push_back(list.toStdString());
    return command;
}

qsizetype lineCount(const QByteArray &bytes)
{
    return bytes.count('\n');
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = qMax(1, BenchApp::argument(argc, argv, "--rounds", 3));
    const int checks = qMax(1, BenchApp::argument(argc, argv, "--checks", 20'000));
    // proxycheck checks each host once: as many hosts, each a loopback
    // address of its own, as the descriptors the proxies may hold allow.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    const int hosts = int(qMin<rlim_t>(
        rlim_t(BenchApp::argument(argc, argv, "--hosts", 8000)), files.rlim_cur > 2048 ? files.rlim_cur - 2048 : 1));
    const int mixed = qMax(5, BenchApp::argument(argc, argv, "--mixed", 10'000));
    const int refused = qMax(1, BenchApp::argument(argc, argv, "--refused", 200'000));
    const char *programArgument = BenchApp::argument(argc, argv, "--program");
    const std::string program = programArgument ? programArgument : GATELARK_PROGRAM;

    // Before any thread: the proxies fork.
    enum Port { Open, Forbidden, Late, Silent, FirstHost };
    std::vector<FleetProxy::Behaviour> behaviours = {{kOpenReply, 0, false},
        {"HTTP/1.1 403 Forbidden\r\n\r\n", 0, false}, {"HTTP/1.0 200 OK\r\n\r\n", 1000, false}, {{}, 0, true}};
    for (int i = 0; i < hosts; ++i)
        behaviours.push_back({kOpenReply, 0, false, 0x7f000000u | std::uint32_t((1 + i / 250) << 8 | (1 + i % 250))});
    FleetProxy proxies(behaviours, qMax(1, BenchApp::argument(argc, argv, "--workers", 4)));
    // One connection at a time, as bench_checks serves its sequential checks.
    LoopbackProxy sequential;
    if (!proxies.start() || !sequential.start()) {
        std::fprintf(stderr, "no loopback ports for the proxies\n");
        return 1;
    }
    const std::uint16_t refusedAt = refusedPort();
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    const QString out = scratch.filePath(QStringLiteral("out"));
    const bool haveProxycheck = ::system("command -v proxycheck >/dev/null 2>&1") == 0;

    using namespace BenchReport;
    bool ok = true;

    // Check rates: many hosts at once, and one at a time.
    const QString hostsList = scratch.filePath(QStringLiteral("hosts.pxy"));
    // proxycheck's own spelling of the same entries: host, protocol, port.
    const QString proxycheckList = scratch.filePath(QStringLiteral("hosts.proxycheck"));
    {
        std::vector<QByteArray> entries;
        QByteArray theirs;
        for (int i = 0; i < hosts; ++i) {
            const QByteArray host
                = QByteArray("127.0.") + QByteArray::number(1 + i / 250) + '.' + QByteArray::number(1 + i % 250);
            const QByteArray port = QByteArray::number(proxies.port(size_t(FirstHost + i)));
            entries.push_back(host + ':' + port);
            theirs += host + ":hc:" + port + '\n';
        }
        writeListFile(hostsList, entries);
        QFile file(proxycheckList);
        if (!file.open(QIODevice::WriteOnly) || file.write(theirs) != theirs.size())
            return 1;
    }
    const QString openList = scratch.filePath(QStringLiteral("open.pxy"));
    writeListFile(openList, std::vector<QByteArray>(size_t(checks), entry(sequential.port())));
    std::vector<double> at64, proxycheckRate, at1, plain;
    for (int round = 0; round < rounds; ++round) {
        const std::optional<ChildRun> wide = ChildRun::run(checkCommand(program, 64, hostsList), out);
        if (!wide || wide->exitCode != 0 || lineCount(wide->out) != hosts) {
            std::fprintf(stderr, "--jobs 64: %lld of %d found working\n",
                wide ? static_cast<long long>(lineCount(wide->out)) : 0LL, hosts);
            return 1;
        }
        at64.push_back(hosts / wide->seconds);
        if (haveProxycheck) {
            const std::optional<ChildRun> theirs
                = ChildRun::run({"proxycheck", "-m", "64", "-M", "64", "-t", "2", "-d", "127.0.0.1:25", "-c",
                                    "chat::220", "-i", proxycheckList.toStdString()},
                    out, true);
            if (!theirs || lineCount(theirs->out) != hosts) {
                std::fprintf(stderr, "proxycheck: %lld of %d found open\n",
                    theirs ? static_cast<long long>(lineCount(theirs->out)) : 0LL, hosts);
                return 1;
            }
            proxycheckRate.push_back(hosts / theirs->seconds);
        }
        const std::optional<ChildRun> narrow = ChildRun::run(checkCommand(program, 1, openList), out);
        const std::optional<double> loop = plainLoopRate(sequential.port(), checks);
        if (!narrow || narrow->exitCode != 0 || lineCount(narrow->out) != checks || !loop) {
            std::fprintf(stderr, "--jobs 1 or the plain loop did not find every check working\n");
            return 1;
        }
        at1.push_back(checks / narrow->seconds);
        plain.push_back(*loop);
    }
    if (haveProxycheck)
        ok &= print({"check rate, --jobs 64, against proxycheck -m 64 -M 64", at64, proxycheckRate, "checks/s",
            ratioAtLeast(1.0)});
    else
        printNotMeasured("check rate, --jobs 64, against proxycheck -m 64 -M 64", "proxycheck is not installed");
    ok &= print({"check rate, --jobs 1, against a plain blocking loop", at1, plain, "checks/s", ratioAtLeast(0.9)});

    // The mixed list: one entry of each kind in turn.
    const std::uint16_t kinds[]
        = {refusedAt, proxies.port(Silent), proxies.port(Late), proxies.port(Forbidden), proxies.port(Open)};
    std::vector<QByteArray> mixedEntries;
    double waitSeconds = 0;
    for (int i = 0; i < mixed; ++i) {
        const std::uint16_t port = kinds[i % 5];
        mixedEntries.push_back(entry(port));
        waitSeconds += port == proxies.port(Silent) ? 2.0 : port == proxies.port(Late) ? 1.0 : 0.0;
    }
    const QString mixedList = scratch.filePath(QStringLiteral("mixed.pxy"));
    writeListFile(mixedList, mixedEntries);
    const QString report = scratch.filePath(QStringLiteral("report.jsonl"));
    constexpr int kWideJobs = 256;
    // Every job busy all the time with the waits its entries make.
    const double ideal = waitSeconds / kWideJobs;
    std::vector<double> mixedSeconds, idealSeconds;
    bool verdictsRight = true;
    std::string wrong;
    for (int round = 0; round < rounds; ++round) {
        const std::optional<ChildRun> run
            = ChildRun::run(checkCommand(program, kWideJobs, mixedList,
                                {"--connect-timeout", "2", "--reply-timeout", "2", "--report", report.toStdString()}),
                out);
        if (!run || run->exitCode != 0)
            return 1;
        mixedSeconds.push_back(run->seconds);
        idealSeconds.push_back(ideal);
        QFile file(report);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        qsizetype lines = 0;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            ++lines;
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            const quint16 port = object.value(QLatin1String("entry")).toString().section(u':', 1).toUShort();
            const bool working = object.value(QLatin1String("verdict")).toString() == QLatin1String("working");
            const QString error = object.value(QLatin1String("error")).toString();
            const bool right = port == refusedAt ? !working && error == QLatin1String("Connection refused")
                : port == proxies.port(Silent)   ? !working && error == QLatin1String("No reply within 2 s")
                : port == proxies.port(Forbidden)
                ? !working && object.value(QLatin1String("status")).toString() == QLatin1String("403")
                : working;
            if (!right && verdictsRight) {
                verdictsRight = false;
                wrong = line.toStdString();
            }
        }
        if (lines != mixed) {
            verdictsRight = false;
            wrong = std::to_string(lines) + " of " + std::to_string(mixed) + " entries in the report";
        }
    }
    ok &= print({"mixed list of " + std::to_string(mixed)
            + " at --jobs 256, 2 s time-outs, against the least it "
              "can take",
        mixedSeconds, idealSeconds, "s", ratioAtMost(1.2)});
    ok &= printCheck("mixed list, every verdict right", verdictsRight,
        verdictsRight ? std::to_string(rounds) + " rounds of " + std::to_string(mixed) + " entries" : wrong);

    // Peak memory over a long list of refused entries.
    const QString refusedList = scratch.filePath(QStringLiteral("refused.pxy"));
    writeListFile(refusedList, std::vector<QByteArray>(size_t(refused), entry(refusedAt)));
    std::vector<double> peaks, refusedSeconds;
    for (int round = 0; round < rounds; ++round) {
        const std::optional<ChildRun> run = ChildRun::run(checkCommand(program, kWideJobs, refusedList), out);
        if (!run || run->exitCode != 1)
            return 1;
        peaks.push_back(run->peakMiB);
        refusedSeconds.push_back(refused / run->seconds);
    }
    ok &= print({"peak memory, " + std::to_string(refused) + " refused entries at --jobs 256", peaks, {}, "MiB",
        worst(valueBelow(96, "MiB"))});
    print({"check rate, " + std::to_string(refused) + " refused entries at --jobs 256", refusedSeconds, {}, "checks/s",
        std::nullopt});

    std::printf("(%d rounds; %d hosts at --jobs 64 and for proxycheck, %d checks of one proxy at --jobs 1; the "
                "proxies answered %llu requests)\n",
        rounds, hosts, checks, static_cast<unsigned long long>(proxies.answered()));
    return ok ? 0 : 2;
}
