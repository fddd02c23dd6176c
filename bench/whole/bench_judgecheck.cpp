// SPDX-License-Identifier: MIT
// What checking against a judge costs: the real program, gatelark --check
// --jobs 64, in a child process over the same FleetProxy HTTP ports on many
// loopback hosts, side by side round by round:
//
// - a plain check, --url to the judge's address;
// - the same with --judge, the judge a gatelark --judge of the benchmark's
//   own on 127.0.0.1, which answers the one request made of it directly at
//   the start of the run; every proxy answers the request made through it
//   with the same judge page, as a proxy that fetched the judge and added a
//   Via would pass it on.
//
// Both get the very same bytes from every proxy and send it the very same
// request, so what differs is what --judge does with them: the page read
// to its end and parsed, the anonymity judged, the report's fields. Every
// run must find every proxy working, and with --judge anonymous, in its
// report; the judge's log must show the one direct request of each judged
// run and none of a plain one. Besides the rate: the CPU the program takes
// per check (its user and system time, less that of a run of one entry,
// so the start-up drops out), and system calls per check, counted in the
// kernel in runs of their own after the timed ones.
//
// The page's head ends with its Content-Length, which the check does not
// find there: it reads on to the close, a turn of the event loop more a
// check. --connection-close ends the head as gatelark --judge ends its own,
// with a Connection: close after the length, which the check does find.
#include "benchapp.h"
#include "benchreport.h"
#include "childrun.h"
#include "fleetproxy.h"
#include "serverchild.h"
#include "syscallcounter.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

enum Kind { Plain, Judged, kKinds };
const char *const kKindNames[kKinds] = {"plain check", "check with --judge"};

// The judge's page in its own JSON, for a request that reached it from
// 127.0.0.9 with a Via added: anonymous, since this machine's address
// (127.0.0.1, as the judge sees it) appears only in the Host.
std::string judgePage(quint16 judgePort, bool connectionClose)
{
    const std::string body = R"({"peer":{"address":"127.0.0.9","port":4711},"method":"GET","target":"/",)"
                             R"("version":"HTTP/1.0","headers":[["Host","127.0.0.1:)"
        + std::to_string(judgePort) + R"("],["Accept","*/*"],["Accept","text/html"],["Via","1.1 fleet"]]})";
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
        + (connectionClose ? "\r\nConnection: close" : "") + "\r\n\r\n" + body;
}

std::vector<std::string> checkCommand(
    const std::string &program, Kind kind, const std::string &judgeUrl, const QString &list, const QString &report)
{
    return {program, "--check", kind == Judged ? "--judge" : "--url", judgeUrl, "--jobs", "64", "--report",
        report.toStdString(), list.toStdString()};
}

qsizetype lineCount(const QByteArray &bytes)
{
    return bytes.count('\n');
}

// Whether the report has every entry once, each working, and with --judge
// anonymous, from the page's peer, with the Via as the one header added;
// says what was wrong otherwise.
bool reportRight(const QString &path, Kind kind, qsizetype expected)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: no report\n", kKindNames[kind]);
        return false;
    }
    QSet<QByteArray> entries;
    qsizetype wrong = 0;
    QByteArray firstWrong;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject result = QJsonDocument::fromJson(line).object();
        entries.insert(result.value(QStringLiteral("entry")).toString().toUtf8());
        const bool right = result.value(QStringLiteral("verdict")).toString() == QStringLiteral("working")
            && (kind == Plain
                || (result.value(QStringLiteral("anonymity")).toString() == QStringLiteral("anonymous")
                    && result.value(QStringLiteral("exit_address")).toString() == QStringLiteral("127.0.0.9")
                    && result.value(QStringLiteral("added_headers")).toArray() == QJsonArray{QStringLiteral("Via")}));
        if (!right && wrong++ == 0)
            firstWrong = line;
    }
    if (wrong > 0 || entries.size() != expected) {
        std::fprintf(stderr, "%s: %lld entries reported, %lld of them not as they should be (first: %s)\n",
            kKindNames[kind], static_cast<long long>(entries.size()), static_cast<long long>(wrong),
            firstWrong.constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = qMax(1, BenchApp::argument(argc, argv, "--rounds", 5));
    // One listener on each host, in every proxy process.
    const qsizetype room = qMax<qsizetype>(2, BenchApp::raiseOpenFileLimit());
    const int hosts = int(qMax<qsizetype>(2, qMin<qsizetype>(BenchApp::argument(argc, argv, "--hosts", 15000), room)));
    const char *programArgument = BenchApp::argument(argc, argv, "--program");
    const std::string program = programArgument ? programArgument : GATELARK_PROGRAM;

    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    // The judge first: the proxies' page names its port in the Host.
    const QString judgeLogPath = scratch.filePath(QStringLiteral("judge.log"));
    const int judgeLog = ::open(
        QFile::encodeName(judgeLogPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    std::optional<ServerChild> judge = ServerChild::startJudge(program, judgeLog);
    ::close(judgeLog);
    if (!judge) {
        std::fprintf(stderr, "the judge did not start\n");
        return 1;
    }
    const std::string judgeUrl = judge->url();
    const bool connectionClose = BenchApp::flag(argc, argv, "--connection-close");
    const std::string page = judgePage(judge->port(), connectionClose);

    // Before any thread: the proxies fork.
    std::vector<FleetProxy::Behaviour> behaviours;
    std::vector<QByteArray> hostNames;
    for (int i = 0; i < hosts; ++i) {
        const std::uint32_t address = 0x7f000000u | std::uint32_t((1 + i / 250) << 8 | (1 + i % 250));
        hostNames.push_back(
            QByteArray("127.0.") + QByteArray::number(1 + i / 250) + '.' + QByteArray::number(1 + i % 250));
        behaviours.push_back({page, 0, false, address, FleetProxy::Speaks::Http});
    }
    FleetProxy proxies(behaviours, qMax(1, BenchApp::argument(argc, argv, "--workers", 4)));
    if (!proxies.start()) {
        std::fprintf(stderr, "no loopback ports for the proxies\n");
        return 1;
    }
    const QString out = scratch.filePath(QStringLiteral("out"));
    const QString report = scratch.filePath(QStringLiteral("report.jsonl"));

    // The lists: every host, half of them (for the counts), and one.
    const auto listOf = [&](int count) {
        const QString path = scratch.filePath(QStringLiteral("hosts-%1.pxy").arg(count));
        std::vector<QByteArray> entries;
        for (int i = 0; i < count; ++i)
            entries.push_back(hostNames[size_t(i)] + ':' + QByteArray::number(proxies.port(size_t(i))));
        return writeListFile(path, entries) ? path : QString();
    };
    const int half = hosts / 2;
    const QString list = listOf(hosts), halfList = listOf(half), oneList = listOf(1);

    const auto judgeRequests = [&] {
        QFile file(judgeLogPath);
        return file.open(QIODevice::ReadOnly) ? lineCount(file.readAll()) : qsizetype(-1);
    };
    // A run that must find every one of its proxies working, with one
    // request of the proxies a check and, with --judge, one of the judge.
    const auto runAll = [&](Kind kind, const QString &entries, qsizetype expected) -> std::optional<ChildRun> {
        const qsizetype judgedBefore = judgeRequests();
        const std::uint64_t answeredBefore = proxies.answered();
        std::optional<ChildRun> run = ChildRun::run(checkCommand(program, kind, judgeUrl, entries, report), out);
        const qsizetype toJudge = judgeRequests() - judgedBefore;
        const std::uint64_t toProxies = proxies.answered() - answeredBefore;
        if (!run || run->exitCode != 0 || lineCount(run->out) != expected) {
            std::fprintf(stderr, "%s: %lld of %lld found working\n", kKindNames[kind],
                run ? static_cast<long long>(lineCount(run->out)) : 0LL, static_cast<long long>(expected));
            return std::nullopt;
        }
        if (!reportRight(report, kind, expected))
            return std::nullopt;
        if (toJudge != (kind == Judged ? 1 : 0) || toProxies != std::uint64_t(expected)) {
            std::fprintf(stderr, "%s: the judge was asked %lld times and the proxies answered %llu\n", kKindNames[kind],
                static_cast<long long>(toJudge), static_cast<unsigned long long>(toProxies));
            return std::nullopt;
        }
        return run;
    };

    std::vector<double> rate[kKinds], cpuUs[kKinds];
    for (int round = 0; round < rounds; ++round) {
        // Each goes first in every other round, so a drift of the machine's
        // load within a round falls on both alike.
        const Kind order[2] = {round % 2 ? Judged : Plain, round % 2 ? Plain : Judged};
        for (const Kind kind : order) {
            const std::optional<ChildRun> run = runAll(kind, list, hosts);
            if (!run)
                return 1;
            rate[kind].push_back(hosts / run->seconds);
            // The start-up, the judge's direct request and one check taken
            // off: the CPU of a run of one.
            const std::optional<ChildRun> one = runAll(kind, oneList, 1);
            if (!one)
                return 1;
            cpuUs[kind].push_back((run->cpuSeconds - one->cpuSeconds) / (hosts - 1) * 1e6);
        }
    }

    using namespace BenchReport;
    bool ok = true;
    ok &= print({"check rate with --judge at --jobs 64, against a plain check of the same proxies", rate[Judged],
        rate[Plain], "checks/s", ratioAtLeast(1 / 1.2)});
    ok &= print({"CPU per check (user and system) with --judge, against a plain check of the same proxies",
        cpuUs[Judged], cpuUs[Plain], "us", ratioAtMost(1.2)});

    // System calls per check: the calls of a run of every host less those
    // of a run of half of them, so the start-up drops out. After the timed
    // rounds, since counting slows every call; the judge and the proxies
    // were started before the counter and are not counted.
    const char *const countName = "system calls per check with --judge, against a plain check of the same proxies";
    SyscallCounter counter;
    std::string noCounter;
    if (!counter.open(noCounter)) {
        printNotMeasured(countName, noCounter);
    } else {
        const auto perCheck = [&](Kind kind) -> std::optional<double> {
            const std::optional<std::uint64_t> before = counter.read();
            const bool halfRan = runAll(kind, halfList, half).has_value();
            const std::optional<std::uint64_t> between = counter.read();
            const bool allRan = runAll(kind, list, hosts).has_value();
            const std::optional<std::uint64_t> after = counter.read();
            if (!halfRan || !allRan || !before || !between || !after)
                return std::nullopt;
            return (double(*after - *between) - double(*between - *before)) / double(hosts - half);
        };
        std::vector<double> calls[kKinds];
        for (int round = 0; round < rounds; ++round) {
            for (const Kind kind : {Plain, Judged}) {
                const std::optional<double> count = perCheck(kind);
                if (!count)
                    return 1;
                calls[kind].push_back(*count);
            }
        }
        print({countName, calls[Judged], calls[Plain], "calls", std::nullopt});
    }

    std::printf("(%d rounds of %d hosts each; every proxy answered both with the same %zu-byte judge page%s; the "
                "proxies answered %llu requests, the judge %lld)\n",
        rounds, hosts, page.size(), connectionClose ? ", Connection: close after its length" : "",
        static_cast<unsigned long long>(proxies.answered()), static_cast<long long>(judgeRequests()));
    return ok ? 0 : 2;
}
