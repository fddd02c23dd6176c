// SPDX-License-Identifier: MIT
// The check mode's protocols as a script runs them: the real program,
// gatelark --check --jobs 64, in a child process over the same hosts, each
// a loopback address of its own with a port for each protocol on one fake
// (a FleetProxy of one process, unless --workers says more), side by side
// round by round:
//
// - plain HTTP proxies (bare entries): GET in absolute form, the reply;
// - SOCKS5 proxies (socks5:// entries): the greeting, the CONNECT, then the
//   origin-form GET through the tunnel and the reply; against Debian's
//   proxycheck -m 64 -M 64 on the same ports, whose chat sends an HTTP
//   request head through the same tunnel and finds the reply;
// - HTTP proxies with an https target: CONNECT, TLS to the target (a
//   certificate made here, trusted through SSL_CERT_FILE), the GET inside
//   TLS and the reply.
//
// A fake of one process is kept busier than each of several, which sleep
// between a check's round trips: a write into a sleeping fake wakes it on another
// CPU, paid in the writer's system time, and a SOCKS5 check writes three
// times to plain HTTP's once, so that cost weighs on the SOCKS5 figure most
// (measured in docs/benchmarks.md).
//
// Every run must find every proxy working. Beside the rates: the CPU the
// program takes per TLS check (its user and system time), TLS checks a
// second with the program pinned to one CPU, and system calls per check of
// each, counted in the kernel in runs of their own after the timed ones.
//
// OpenSSL's configuration chooses the key exchange, which is most of what a
// TLS check costs, and a machine's may differ from the one OpenSSL ships
// with: both sides run under a configuration of the benchmark's own that
// leaves OpenSSL's defaults (X25519 first), and the CPU per TLS check is
// also taken under the configuration this machine gives its programs.
#include "benchapp.h"
#include "benchcertificate.h"
#include "benchreport.h"
#include "childrun.h"
#include "fleetproxy.h"
#include "syscallcounter.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// The target of the plain and SOCKS5 checks, as proxycheck's -d names it:
// both hand a SOCKS5 proxy the same IPv4 address and port.
const std::string kPlainTarget = "127.0.0.1:25";
// A name, so the TLS check sends SNI and matches a name, as on the web.
const std::string kTlsUrl = "https://localhost/";
// Answers every check here: a status of 200 for gatelark, and text for
// proxycheck's chat to find.
const std::string kOpenReply = "HTTP/1.0 200 OK\r\n\r\n220 ready\r\n";
// proxycheck ends the chat's string with CR LF: this is a whole request head.
const std::string kProxycheckChat = "chat:GET / HTTP/1.0\r\n:220";

enum Kind { Plain, Socks5, Tls, kKinds };

std::vector<std::string> checkCommand(const std::string &program, Kind kind, const QString &list)
{
    return {program, "--check", "--url", kind == Tls ? kTlsUrl : "http://" + kPlainTarget + "/", "--jobs", "64",
        list.toStdString()};
}

std::vector<std::string> proxycheckCommand(const QString &list)
{
    return {"proxycheck", "-m", "64", "-M", "64", "-t", "2", "-d", kPlainTarget, "-c", kProxycheckChat, "-i",
        list.toStdString()};
}

std::vector<std::string> pinned(int cpu, std::vector<std::string> command)
{
    command.insert(command.begin(), {"taskset", "-c", std::to_string(cpu)});
    return command;
}

// The last CPU this process may run on.
std::optional<int> lastCpu()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return std::nullopt;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (CPU_ISSET(cpu, &set))
            return cpu;
    }
    return std::nullopt;
}

// Keeps the proxies off the CPU the program is pinned to.
void keepOff(int cpu, const FleetProxy &proxies)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ::sched_getaffinity(0, sizeof set, &set);
    if (CPU_COUNT(&set) < 2)
        return;
    CPU_CLR(cpu, &set);
    for (const pid_t pid : proxies.processes())
        ::sched_setaffinity(pid, sizeof set, &set);
}

qsizetype lineCount(const QByteArray &bytes)
{
    return bytes.count('\n');
}

// A run that must find every one of its proxies working.
std::optional<ChildRun> runAll(
    const std::vector<std::string> &command, const QString &out, qsizetype expected, const char *what)
{
    const bool proxycheck = command.front() == "proxycheck";
    std::optional<ChildRun> run = ChildRun::run(command, out, proxycheck);
    // proxycheck exits 100 when it found an open proxy.
    const int success = proxycheck ? 100 : 0;
    if (!run || run->exitCode != success || lineCount(run->out) != expected) {
        std::fprintf(stderr, "%s: %lld of %lld found working\n", what,
            run ? static_cast<long long>(lineCount(run->out)) : 0LL, static_cast<long long>(expected));
        return std::nullopt;
    }
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = qMax(1, BenchApp::argument(argc, argv, "--rounds", 5));
    // One listener for each protocol on each host, in every proxy process.
    const qsizetype room = qMax<qsizetype>(2, BenchApp::raiseOpenFileLimit() / kKinds);
    const int hosts = int(qMax<qsizetype>(2, qMin<qsizetype>(BenchApp::argument(argc, argv, "--hosts", 5000), room)));
    const char *programArgument = BenchApp::argument(argc, argv, "--program");
    const std::string program = programArgument ? programArgument : GATELARK_PROGRAM;

    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    // Before OpenSSL reads any: an empty configuration, OpenSSL's defaults.
    const char *const machineConfiguration = ::getenv("OPENSSL_CONF");
    const std::optional<std::string> machineOpensslConf
        = machineConfiguration ? std::optional<std::string>(machineConfiguration) : std::nullopt;
    const QString defaultsConf = scratch.filePath(QStringLiteral("openssl-defaults.cnf"));
    {
        QFile file(defaultsConf);
        if (!file.open(QIODevice::WriteOnly) || file.write("# OpenSSL's own defaults\n") <= 0)
            return 1;
    }
    ::setenv("OPENSSL_CONF", defaultsConf.toLocal8Bit().constData(), 1);
    const std::optional<BenchCertificate> certificate
        = BenchCertificate::make(scratch.path().toStdString(), "localhost");
    if (!certificate) {
        std::fprintf(stderr, "could not make the TLS certificates\n");
        return 1;
    }
    ::setenv("SSL_CERT_FILE", certificate->caFile.c_str(), 1);

    // Before any thread: the proxies fork.
    std::vector<FleetProxy::Behaviour> behaviours;
    std::vector<QByteArray> hostNames;
    for (int i = 0; i < hosts; ++i) {
        const std::uint32_t address = 0x7f000000u | std::uint32_t((1 + i / 250) << 8 | (1 + i % 250));
        hostNames.push_back(
            QByteArray("127.0.") + QByteArray::number(1 + i / 250) + '.' + QByteArray::number(1 + i % 250));
        for (const FleetProxy::Speaks speaks :
            {FleetProxy::Speaks::Http, FleetProxy::Speaks::Socks5, FleetProxy::Speaks::ConnectTls})
            behaviours.push_back({kOpenReply, 0, false, address, speaks});
    }
    FleetProxy proxies(behaviours, qMax(1, BenchApp::argument(argc, argv, "--workers", 1)),
        {certificate->chainFile, certificate->keyFile});
    if (!proxies.start()) {
        std::fprintf(stderr, "no loopback ports for the proxies\n");
        return 1;
    }
    const QString out = scratch.filePath(QStringLiteral("out"));
    const bool haveProxycheck = ::system("command -v proxycheck >/dev/null 2>&1") == 0;

    // The lists: every host, half of them (for the counts), and one.
    const auto port
        = [&](int host, Kind kind) { return QByteArray::number(proxies.port(size_t(host * kKinds + kind))); };
    const auto listOf = [&](Kind kind, int count) {
        const QString path = scratch.filePath(QStringLiteral("kind%1-%2.pxy").arg(kind).arg(count));
        std::vector<QByteArray> entries;
        for (int i = 0; i < count; ++i)
            entries.push_back((kind == Socks5 ? "socks5://" : "") + hostNames[size_t(i)] + ':' + port(i, kind));
        return writeListFile(path, entries) ? path : QString();
    };
    // proxycheck's own spelling of the same proxies, host:protocol:port, one a line.
    const auto proxycheckListOf = [&](int count) {
        const QString path = scratch.filePath(QStringLiteral("proxycheck-%1").arg(count));
        QByteArray bytes;
        for (int i = 0; i < count; ++i)
            bytes += hostNames[size_t(i)] + ":s5:" + port(i, Socks5) + '\n';
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
    };
    const int half = hosts / 2;
    QString lists[kKinds], halfLists[kKinds], oneLists[kKinds];
    for (const Kind kind : {Plain, Socks5, Tls}) {
        lists[kind] = listOf(kind, hosts);
        halfLists[kind] = listOf(kind, half);
        oneLists[kind] = listOf(kind, 1);
    }
    // Fewer checks under the machine's configuration, which may be slow.
    const int machineHosts = qMin(hosts, 1000);
    const QString machineList = listOf(Tls, machineHosts);
    const auto underMachineConfiguration = [&](const auto &run) {
        if (machineOpensslConf)
            ::setenv("OPENSSL_CONF", machineOpensslConf->c_str(), 1);
        else
            ::unsetenv("OPENSSL_CONF");
        const auto result = run();
        ::setenv("OPENSSL_CONF", defaultsConf.toLocal8Bit().constData(), 1);
        return result;
    };
    const QString proxycheckList = proxycheckListOf(hosts);
    const QString proxycheckHalfList = proxycheckListOf(half);
    const std::optional<int> cpu = lastCpu();
    if (!cpu)
        return 1;
    keepOff(*cpu, proxies);

    std::vector<double> rate[kKinds], proxycheckRate, proxycheckCpuUs, cpuUs[kKinds], onOneCpu[kKinds], machineRate,
        machineCpuUs;
    for (int round = 0; round < rounds; ++round) {
        for (const Kind kind : {Plain, Socks5, Tls}) {
            const std::optional<ChildRun> run
                = runAll(checkCommand(program, kind, lists[kind]), out, hosts, "gatelark");
            if (!run)
                return 1;
            rate[kind].push_back(hosts / run->seconds);
            // The start-up, and one check, taken off: the CPU of a run of one.
            const std::optional<ChildRun> one = runAll(checkCommand(program, kind, oneLists[kind]), out, 1, "gatelark");
            if (!one)
                return 1;
            cpuUs[kind].push_back((run->cpuSeconds - one->cpuSeconds) / (hosts - 1) * 1e6);
        }
        if (haveProxycheck) {
            const std::optional<ChildRun> theirs = runAll(proxycheckCommand(proxycheckList), out, hosts, "proxycheck");
            if (!theirs)
                return 1;
            proxycheckRate.push_back(hosts / theirs->seconds);
            // Its start-up, a small fraction of a millisecond, stays in.
            proxycheckCpuUs.push_back(theirs->cpuSeconds / hosts * 1e6);
        }
        for (const Kind kind : {Plain, Tls}) {
            const std::optional<ChildRun> run
                = runAll(pinned(*cpu, checkCommand(program, kind, lists[kind])), out, hosts, "gatelark on one CPU");
            if (!run)
                return 1;
            onOneCpu[kind].push_back(hosts / run->seconds);
        }
        const auto [run, one] = underMachineConfiguration([&] {
            return std::pair{runAll(checkCommand(program, Tls, machineList), out, machineHosts, "gatelark"),
                runAll(checkCommand(program, Tls, oneLists[Tls]), out, 1, "gatelark")};
        });
        if (!run || !one)
            return 1;
        machineRate.push_back(machineHosts / run->seconds);
        machineCpuUs.push_back((run->cpuSeconds - one->cpuSeconds) / (machineHosts - 1) * 1e6);
    }

    using namespace BenchReport;
    bool ok = true;
    ok &= print({"check rate, SOCKS5 entries at --jobs 64, against plain HTTP entries", rate[Socks5], rate[Plain],
        "checks/s", ratioAtLeast(0.8)});
    if (haveProxycheck)
        ok &= print({"check rate, SOCKS5 entries at --jobs 64, against proxycheck -m 64 -M 64 (s5)", rate[Socks5],
            proxycheckRate, "checks/s", ratioAtLeast(1.0)});
    else
        printNotMeasured("check rate, SOCKS5 entries at --jobs 64, against proxycheck -m 64 -M 64 (s5)",
            "proxycheck is not installed");
    print({"check rate, https target through CONNECT and TLS at --jobs 64, against plain HTTP entries", rate[Tls],
        rate[Plain], "checks/s", std::nullopt});
    print({"CPU per check (user and system), https target through CONNECT and TLS, against plain HTTP entries",
        cpuUs[Tls], cpuUs[Plain], "us", std::nullopt});
    print({"CPU per check (user and system), SOCKS5 entries, against plain HTTP entries", cpuUs[Socks5], cpuUs[Plain],
        "us", std::nullopt});
    if (haveProxycheck)
        print({"CPU per check (user and system), SOCKS5 entries, against proxycheck (s5)", cpuUs[Socks5],
            proxycheckCpuUs, "us", std::nullopt});
    print({"CPU per check (user and system), https target through CONNECT and TLS, this machine's OpenSSL "
           "configuration, against OpenSSL's defaults",
        machineCpuUs, cpuUs[Tls], "us", std::nullopt});
    print({"check rate, https target through CONNECT and TLS at --jobs 64, this machine's OpenSSL configuration, "
           "against OpenSSL's defaults",
        machineRate, rate[Tls], "checks/s", std::nullopt});
    print({"TLS checks a second on one CPU (taskset), against plain HTTP entries on one CPU", onOneCpu[Tls],
        onOneCpu[Plain], "checks/s", std::nullopt});

    // System calls per check: the calls of a run of every host less those
    // of a run of half of them, so the start-up drops out. After the timed
    // rounds, since counting slows every call; children spawned from here
    // on are counted as they end.
    SyscallCounter counter;
    std::string noCounter;
    const char *const countNames[] = {"system calls per check, plain HTTP entries",
        "system calls per check, SOCKS5 entries, against proxycheck (s5)",
        "system calls per check, https target through CONNECT and TLS, against plain HTTP entries"};
    if (!counter.open(noCounter)) {
        for (const char *name : countNames)
            printNotMeasured(name, noCounter);
    } else {
        const auto perCheck = [&](const std::vector<std::string> &all, const std::vector<std::string> &someOf,
                                  const char *what) -> std::optional<double> {
            const std::optional<std::uint64_t> before = counter.read();
            const bool halfRan = runAll(someOf, out, half, what).has_value();
            const std::optional<std::uint64_t> between = counter.read();
            const bool allRan = runAll(all, out, hosts, what).has_value();
            const std::optional<std::uint64_t> after = counter.read();
            if (!halfRan || !allRan || !before || !between || !after)
                return std::nullopt;
            return (double(*after - *between) - double(*between - *before)) / double(hosts - half);
        };
        std::vector<double> calls[kKinds], proxycheckCalls;
        for (int round = 0; round < rounds; ++round) {
            for (const Kind kind : {Plain, Socks5, Tls}) {
                const std::optional<double> count = perCheck(
                    checkCommand(program, kind, lists[kind]), checkCommand(program, kind, halfLists[kind]), "gatelark");
                if (!count)
                    return 1;
                calls[kind].push_back(*count);
            }
            if (haveProxycheck) {
                const std::optional<double> count
                    = perCheck(proxycheckCommand(proxycheckList), proxycheckCommand(proxycheckHalfList), "proxycheck");
                if (!count)
                    return 1;
                proxycheckCalls.push_back(*count);
            }
        }
        print({countNames[0], calls[Plain], {}, "calls", std::nullopt});
        print({countNames[1], calls[Socks5], proxycheckCalls, "calls", std::nullopt});
        print({countNames[2], calls[Tls], calls[Plain], "calls", std::nullopt});
    }

    std::printf("(%d rounds of %d hosts each; one CPU: %d, the proxies kept off it; the proxies answered %llu "
                "requests)\n",
        rounds, hosts, *cpu, static_cast<unsigned long long>(proxies.answered()));
    return ok ? 0 : 2;
}
