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
// - The limit: the check rate at --jobs 1, 64, 256 and 1024 against
//   epollclient, a plain single-threaded epoll client sending the very
//   bytes the program sends (caught from it by a one-shot listener here),
//   the two in turn round by round, over the same hosts; the CPU per check
//   at 64 (less a run of one entry, so that start-up drops out) against the
//   client's; the peak memory at --jobs 1024; and whether the proxies have
//   headroom, two clients at once against one.
// - Working entries to a pipe a drain reads, against --working FILE: the
//   wall time and the CPU, side by side round by round.
// - The peak memory of 2,000,000 and of 10,000,000 entries streamed from
//   standard input at --jobs 256, fed through a pipe as they are read. One
//   in eight is refused at once (127.0.0.1 on a port with nothing
//   listening), the others are 10.x.y.z:0, which the program files as an
//   invalid port without a socket, so that a run takes seconds and not
//   the minutes refusals alone would.
//
// The list file is written and its start-up counted in every time. Every
// child's peak memory and CPU are counted by peaklauncher, its own and not
// the benchmark's; a program of known size shows it first.
#include "benchapp.h"
#include "benchreport.h"
#include "childrun.h"
#include "fleetproxy.h"
#include "loopbackproxy.h"
#include "processmemory.h"

#include "probe.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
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

constexpr double kMiB = 1024.0 * 1024.0;
// The targets on the newer peaks are stated in MB.
constexpr double kMB = 1e6;

// The child this benchmark makes of itself to show what the peak counts:
// touches the memory it is told and ends.
int touchMemory(const char *mib)
{
    const std::size_t bytes = std::size_t(std::atol(mib)) << 20;
    char *memory = static_cast<char *>(std::malloc(bytes ? bytes : 1));
    if (!memory)
        return 1;
    for (std::size_t i = 0; i < bytes; i += 4096)
        memory[i] = char(i);
    std::printf("%d\n", memory[bytes / 2]);
    std::free(memory);
    return 0;
}

// The bytes the program sends a plain HTTP proxy for the target: caught by
// a listener of one connection, which answers 200 and closes.
std::optional<std::string> programRequest(const std::string &program, const QString &scratch)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return std::nullopt;
    std::string request;
    std::thread catcher([&] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        char chunk[4096];
        ssize_t got = 0;
        while (request.find("\r\n\r\n") == std::string::npos && (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
            request.append(chunk, std::size_t(got));
        static const char kReply[] = "HTTP/1.0 200 OK\r\n\r\n";
        ::send(fd, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
        ::close(fd);
    });
    const QString list = scratch + QStringLiteral("/catch.pxy");
    writeListFile(list, {entry(ntohs(address.sin_port))});
    const std::optional<ChildRun> run = ChildRun::run(checkCommand(program, 1, list), scratch + QStringLiteral("/out"));
    if (!run || run->exitCode != 0) {
        // The catcher may still wait: a connection of its own ends it.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::close(fd);
    }
    catcher.join();
    ::close(listener);
    if (!run || run->exitCode != 0 || request.find("\r\n\r\n") == std::string::npos)
        return std::nullopt;
    return request;
}

// Runs the command with standard output onto a pipe that a thread of this
// benchmark reads to its end, counting the lines.
std::optional<ChildRun> runIntoDrain(const std::vector<std::string> &command, qsizetype &lines)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    lines = 0;
    std::thread drain([&] {
        char chunk[1 << 16];
        ssize_t got = 0;
        while ((got = ::read(pipe[0], chunk, sizeof chunk)) > 0)
            lines += std::count(chunk, chunk + got, '\n');
    });
    std::optional<ChildRun> run = ChildRun::run(command, ChildRun::Streams{{}, -1, pipe[1], false});
    ::close(pipe[1]);
    drain.join();
    ::close(pipe[0]);
    return run;
}

// The streamed list: one entry in eight refused at once, the others an
// invalid port, each line ended by LF as a generator's are.
class StreamedEntries
{
public:
    StreamedEntries(std::uint16_t refusedAt, long long count)
        : m_refused("127.0.0.1:" + std::to_string(refusedAt) + '\n')
        , m_count(count)
    {
    }

    // Writes every entry into the descriptor, then closes it.
    void feed(int fd) const
    {
        std::string chunk;
        for (long long i = 0; i < m_count;) {
            chunk.clear();
            for (; i < m_count && chunk.size() < (1 << 20); ++i) {
                if (i % 8 == 0)
                    chunk += m_refused;
                else
                    chunk += "10." + std::to_string(i >> 16 & 255) + '.' + std::to_string(i >> 8 & 255) + '.'
                        + std::to_string(i & 255) + ":0\n";
            }
            for (std::size_t written = 0; written < chunk.size();) {
                const ssize_t got = ::write(fd, chunk.data() + written, chunk.size() - written);
                if (got <= 0) {
                    ::close(fd);
                    return;
                }
                written += std::size_t(got);
            }
        }
        ::close(fd);
    }

    long long count() const { return m_count; }

private:
    std::string m_refused;
    long long m_count;
};

// The program reading the entries from standard input, a pipe fed by a
// thread of this benchmark as the program reads it.
std::optional<ChildRun> runStreamed(
    const std::vector<std::string> &command, const StreamedEntries &entries, const QString &out)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    std::thread feeder([&] { entries.feed(pipe[1]); });
    std::optional<ChildRun> run = ChildRun::run(command, ChildRun::Streams{out, pipe[0], -1, false});
    // A program that ended before reading everything leaves the feeder a
    // pipe with no reader: its write fails and it ends.
    ::close(pipe[0]);
    feeder.join();
    return run;
}

std::vector<std::string> epollCommand(int jobs, const QString &request, const QString &list)
{
    return {
        GATELARK_EPOLL_CLIENT, "--jobs", std::to_string(jobs), "--request", request.toStdString(), list.toStdString()};
}

} // namespace

int main(int argc, char **argv)
{
    if (const char *mib = BenchApp::argument(argc, argv, "--touch-mib"))
        return touchMemory(mib);
    const int rounds = qMax(1, BenchApp::argument(argc, argv, "--rounds", 3));
    const int checks = qMax(1, BenchApp::argument(argc, argv, "--checks", 20'000));
    // proxycheck checks each host once: as many hosts, each a loopback
    // address of its own, as the descriptors the proxies may hold allow.
    const int hosts = int(qMin<qsizetype>(
        BenchApp::argument(argc, argv, "--hosts", 8000), qMax<qsizetype>(1, BenchApp::raiseOpenFileLimit())));
    const int mixed = qMax(5, BenchApp::argument(argc, argv, "--mixed", 10'000));
    const int refused = qMax(1, BenchApp::argument(argc, argv, "--refused", 200'000));
    // The limit's runs: the hosts again and again, so that each run lasts.
    const int limitChecks = qMax(2, BenchApp::argument(argc, argv, "--limit-checks", 40'000));
    const long long streamed = qMax(1, BenchApp::argument(argc, argv, "--streamed", 2'000'000));
    const long long streamedLong = qMax(1, BenchApp::argument(argc, argv, "--streamed-long", 10'000'000));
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
    // A feeder whose reader has gone gets an error, not the signal; the
    // children are started with the signal's default again.
    ::signal(SIGPIPE, SIG_IGN);

    using namespace BenchReport;
    bool ok = true;

    // What the peak counts: this benchmark started again as a program that
    // touches 64 MiB, and one that touches none, both under the launcher,
    // while the benchmark itself holds more than either.
    {
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            return 1;
        std::vector<char> held(size_t(96) << 20, 1);
        const volatile char *const touchedHeld = held.data();
        const std::optional<ChildRun> none = ChildRun::run({self, "--touch-mib", "0"}, out);
        const std::optional<ChildRun> touched = ChildRun::run({self, "--touch-mib", "64"}, out);
        const std::optional<ChildRun> tiny = ChildRun::run({"true"}, out);
        if (!none || !touched || !tiny || none->exitCode != 0 || touched->exitCode != 0) {
            std::fprintf(stderr, "the launcher did not run this program\n");
            return 1;
        }
        const double grown = double(touched->peakBytes - none->peakBytes) / kMiB;
        const double own = double(ProcessMemory::peakBytes()) / kMiB;
        const bool right = grown > 62 && grown < 66 && none->peakBytes * 2 < ProcessMemory::peakBytes()
            && touchedHeld[held.size() / 2] == 1;
        char outcome[256];
        std::snprintf(outcome, sizeof outcome,
            "touching 64 MiB peaks %.2f MiB above touching none (%.2f MiB), with the benchmark's own peak at %.1f "
            "MiB; true peaks at %.2f MiB",
            grown, double(none->peakBytes) / kMiB, own, double(tiny->peakBytes) / kMiB);
        ok &= printCheck("peak memory counts the child alone", right, outcome);
    }
    const std::optional<std::string> request = programRequest(program, scratch.path());
    const QString requestFile = scratch.filePath(QStringLiteral("request"));
    {
        QFile file(requestFile);
        if (!request || !file.open(QIODevice::WriteOnly)
            || file.write(request->data(), qint64(request->size())) != qint64(request->size())) {
            std::fprintf(stderr, "could not catch the program's request\n");
            return 1;
        }
    }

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

    // The limit: the program against the epoll client on the same hosts,
    // each first in every other round.
    const QString limitList = scratch.filePath(QStringLiteral("limit.pxy"));
    const QString oneList = scratch.filePath(QStringLiteral("one.pxy"));
    {
        std::vector<QByteArray> entries;
        for (int i = 0; i < limitChecks; ++i) {
            const int host = i % hosts;
            entries.push_back(QByteArray("127.0.") + QByteArray::number(1 + host / 250) + '.'
                + QByteArray::number(1 + host % 250) + ':'
                + QByteArray::number(proxies.port(size_t(FirstHost + host))));
        }
        writeListFile(limitList, entries);
        writeListFile(oneList, {entries.front()});
    }
    const int limitJobs[] = {1, 64, 256, 1024};
    constexpr int kLimitLevels = 4;
    std::vector<double> programRate[kLimitLevels], clientRate[kLimitLevels];
    std::vector<double> programCpuUs, clientCpuUs, peakAt1024, pairRate, singleRate;
    const QString clientOut = scratch.filePath(QStringLiteral("client.out"));
    const auto runWorking = [&](const std::vector<std::string> &command, const QString &into, qsizetype expected,
                                const char *who) -> std::optional<ChildRun> {
        std::optional<ChildRun> run = ChildRun::run(command, into);
        if (!run || run->exitCode != 0 || lineCount(run->out) != expected) {
            std::fprintf(stderr, "%s: %lld of %lld found working\n", who,
                run ? static_cast<long long>(lineCount(run->out)) : 0LL, static_cast<long long>(expected));
            return std::nullopt;
        }
        return run;
    };
    for (int round = 0; round < rounds; ++round) {
        for (int level = 0; level < kLimitLevels; ++level) {
            const int jobs = limitJobs[level];
            std::optional<ChildRun> theirs, ours;
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == (round % 2 == 0))
                    ours = runWorking(checkCommand(program, jobs, limitList), out, limitChecks, "gatelark");
                else
                    theirs
                        = runWorking(epollCommand(jobs, requestFile, limitList), clientOut, limitChecks, "epollclient");
            }
            if (!ours || !theirs)
                return 1;
            programRate[level].push_back(limitChecks / ours->seconds);
            clientRate[level].push_back(limitChecks / theirs->seconds);
            if (jobs == 64) {
                const std::optional<ChildRun> oursOne
                    = runWorking(checkCommand(program, 64, oneList), out, 1, "gatelark");
                const std::optional<ChildRun> theirsOne
                    = runWorking(epollCommand(64, requestFile, oneList), clientOut, 1, "epollclient");
                if (!oursOne || !theirsOne)
                    return 1;
                programCpuUs.push_back((ours->cpuSeconds - oursOne->cpuSeconds) / (limitChecks - 1) * 1e6);
                clientCpuUs.push_back((theirs->cpuSeconds - theirsOne->cpuSeconds) / (limitChecks - 1) * 1e6);
            }
            if (jobs == 1024) {
                peakAt1024.push_back(double(ours->peakBytes) / kMB);
                // Headroom: two clients at once must each run about as fast
                // as one alone, or the proxies, not the checkers, set the pace.
                std::optional<ChildRun> pair[2];
                {
                    std::thread second([&] {
                        pair[1] = runWorking(epollCommand(jobs, requestFile, limitList),
                            scratch.filePath(QStringLiteral("client2.out")), limitChecks, "second epollclient");
                    });
                    pair[0]
                        = runWorking(epollCommand(jobs, requestFile, limitList), clientOut, limitChecks, "epollclient");
                    second.join();
                }
                if (!pair[0] || !pair[1])
                    return 1;
                pairRate.push_back(limitChecks / pair[0]->seconds + limitChecks / pair[1]->seconds);
                singleRate.push_back(limitChecks / theirs->seconds);
            }
        }
    }
    for (int level = 0; level < kLimitLevels; ++level)
        ok &= print({"check rate, --jobs " + std::to_string(limitJobs[level]) + ", against a plain epoll client",
            programRate[level], clientRate[level], "checks/s", ratioAtLeast(0.95)});
    ok &= print({"CPU per check (user and system), --jobs 64, against the epoll client", programCpuUs, clientCpuUs,
        "us", ratioAtMost(1.05)});
    ok &= print({"peak memory at --jobs 1024", peakAt1024, {}, "MB", worst(valueAtMost(25, "MB"))});
    ok &= print({"proxies' headroom, two epoll clients at once at --jobs 1024, their rates summed, against one alone",
        pairRate, singleRate, "checks/s", ratioAtLeast(1.8)});

    // Working entries onto a pipe that is read as they come, against the
    // same into a file, each first in every other round.
    const QString workingFile = scratch.filePath(QStringLiteral("working.pxy"));
    std::vector<double> pipeSeconds, fileSeconds, pipeCpu, fileCpu;
    for (int round = 0; round < rounds; ++round) {
        std::optional<ChildRun> piped, filed;
        qsizetype pipedLines = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (round % 2 == 0))
                piped = runIntoDrain(checkCommand(program, 64, limitList), pipedLines);
            else
                filed = ChildRun::run(
                    checkCommand(program, 64, limitList, {"--working", workingFile.toStdString()}), out);
        }
        QFile written(workingFile);
        const qsizetype filedLines = written.open(QIODevice::ReadOnly) ? lineCount(written.readAll()) : 0;
        if (!piped || !filed || piped->exitCode != 0 || filed->exitCode != 0 || pipedLines != limitChecks
            || filedLines != limitChecks) {
            std::fprintf(stderr, "working entries: %lld to the pipe, %lld to the file, of %d\n",
                static_cast<long long>(pipedLines), static_cast<long long>(filedLines), limitChecks);
            return 1;
        }
        pipeSeconds.push_back(piped->seconds);
        fileSeconds.push_back(filed->seconds);
        pipeCpu.push_back(piped->cpuSeconds);
        fileCpu.push_back(filed->cpuSeconds);
    }
    ok &= print({"working entries to a pipe, wall time, against --working FILE, --jobs 64", pipeSeconds, fileSeconds,
        "s", ratioAtMost(1.05)});
    ok &= print({"working entries to a pipe, CPU (user and system), against --working FILE, --jobs 64", pipeCpu,
        fileCpu, "s", ratioAtMost(1.05)});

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
        peaks.push_back(double(run->peakBytes) / kMiB);
        refusedSeconds.push_back(refused / run->seconds);
    }
    ok &= print({"peak memory, " + std::to_string(refused) + " refused entries at --jobs 256", peaks, {}, "MiB",
        worst(valueBelow(96, "MiB"))});
    print({"check rate, " + std::to_string(refused) + " refused entries at --jobs 256", refusedSeconds, {}, "checks/s",
        std::nullopt});

    // Entries streamed from standard input.
    for (const long long count : {streamed, streamedLong}) {
        const StreamedEntries entries(refusedAt, count);
        std::vector<double> streamPeaks, streamRates;
        for (int round = 0; round < rounds; ++round) {
            const std::optional<ChildRun> run
                = runStreamed(checkCommand(program, kWideJobs, QStringLiteral("-")), entries, out);
            if (!run || run->exitCode != 1 || !run->out.isEmpty()) {
                std::fprintf(stderr, "%lld streamed entries: exit code %d\n", count, run ? run->exitCode : -1);
                return 1;
            }
            streamPeaks.push_back(double(run->peakBytes) / kMB);
            streamRates.push_back(double(count) / run->seconds);
        }
        const std::string what = std::to_string(count) + " entries streamed from standard input at --jobs 256";
        ok &= print({"peak memory, " + what, streamPeaks, {}, "MB", worst(valueAtMost(32, "MB"))});
        print({"entry rate, " + what, streamRates, {}, "entries/s", std::nullopt});
    }

    std::printf("(%d rounds; %d hosts at --jobs 64 and for proxycheck, %d checks of one proxy at --jobs 1, %d checks "
                "of those hosts against the epoll client; the proxies answered %llu requests)\n",
        rounds, hosts, checks, limitChecks, static_cast<unsigned long long>(proxies.answered()));
    return ok ? 0 : 2;
}
