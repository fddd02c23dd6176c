// SPDX-License-Identifier: MIT
// Per-check overhead: sequential checks against a loopback proxy through the
// program's own client and check engine, with and without the window, set
// against a plain blocking socket loop doing the same exchange with the same
// proxy, one connection at a time, in the same process.
#include "benchapp.h"
#include "windowwait.h"
#include "benchreport.h"
#include "loopbackproxy.h"

#include "checkengine.h"
#include "frmproxy.h"
#include "probe.h"
#include "proxylists.h"
#include "qtlagtimer.h"
#include "qttcpclient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

const QString kTargetUrl = QStringLiteral("http://example.com/");
constexpr int kRunLimitMs = 120'000;

struct Run
{
    double seconds = 0;
    double cpuSeconds = 0; // of this thread alone, so not the proxy's
    int working = 0;
};

double threadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The exchange with blocking calls: connect, send the request, take the
// first block of the reply, close.
std::optional<Run> plainLoop(std::uint16_t port, const QByteArray &request, int checks)
{
    sockaddr_in proxy{};
    proxy.sin_family = AF_INET;
    proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    proxy.sin_port = htons(port);
    const timeval limit{2, 0};
    char block[64 * 1024];
    Run run;
    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < checks; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return std::nullopt;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&proxy), sizeof proxy) == 0
            && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
        const ssize_t got = ok ? ::recv(fd, block, sizeof block, 0) : -1;
        ::close(fd);
        if (got <= 0)
            return std::nullopt;
        if (Probe::isWorking(QString::fromLatin1(block, got)))
            ++run.working;
    }
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.cpuSeconds = threadCpuSeconds() - cpuBefore;
    return run;
}

void fillQueue(ProxyList &queue, std::uint16_t port, int checks)
{
    const QString entry = QStringLiteral("127.0.0.1:%1").arg(port);
    for (int i = 0; i < checks; ++i)
        queue.append(entry);
}

// Starts the run and turns the event loop until the queue is empty.
std::optional<Run> runQueue(ProxyLists &lists, const std::function<void()> &start)
{
    lists.List2.clear();
    lists.List3.clear();
    QEventLoop loop;
    bool timedOut = false;
    const QMetaObject::Connection done
        = QObject::connect(&lists.List1, &ProxyList::countChanged, &loop, [&loop](qsizetype count) {
              if (count == 0)
                  loop.quit();
          });
    QTimer::singleShot(kRunLimitMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    start();
    loop.exec();
    Run run;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.cpuSeconds = threadCpuSeconds() - cpuBefore;
    run.working = int(lists.List2.count());
    QObject::disconnect(done);
    if (timedOut)
        return std::nullopt;
    return run;
}

struct EngineRig
{
    QtTcpClient Winsock1;
    QtLagTimer Timer1;
    ProxyLists lists;
    TextLog log;
    SilentMessageBox messages;
    CheckEngine engine{
        {Winsock1, Timer1, lists.List1, lists.List2, lists.List3, log, messages, [] { return kTargetUrl; }}};
};

const char *argument(int argc, char **argv, const char *name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    }
    return nullptr;
}

int argument(int argc, char **argv, const char *name, int fallback)
{
    const char *value = argument(argc, argv, name);
    return value ? std::atoi(value) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    BenchApp::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    const int checks = qMax(1, argument(argc, argv, "--checks", 2000));
    const int rounds = qMax(1, argument(argc, argv, "--rounds", 5));
    // For profiling one of the three on its own: plain, engine or window.
    const char *only = argument(argc, argv, "--only");
    if (only) {
        const std::string mode = only;
        if (mode != "plain" && mode != "engine" && mode != "window") {
            std::fprintf(stderr, "--only takes plain, engine or window\n");
            return 1;
        }
    }
    const auto runs = [only](const char *mode) { return !only || std::strcmp(only, mode) == 0; };

    LoopbackProxy proxy;
    if (!proxy.start()) {
        std::fprintf(stderr, "no loopback port for the proxy\n");
        return 1;
    }
    const QByteArray request = Probe::request(kTargetUrl).toLatin1();

    EngineRig rig;
    PresetFileDialog dialog;
    SilentMessageBox messages;
    frmproxy window(&dialog, &messages);
    window.show();
    if (!waitExposed(window)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    window.Text2->setText(kTargetUrl);

    std::vector<double> plainRates, engineRates, windowRates, plainCpu, engineCpu, windowCpu;
    for (int round = 0; round < rounds; ++round) {
        std::optional<Run> plain = Run{1, 1, checks}, engine = plain, shown = plain;
        if (runs("plain"))
            plain = plainLoop(proxy.port(), request, checks);
        if (runs("engine")) {
            fillQueue(rig.lists.List1, proxy.port(), checks);
            engine = runQueue(rig.lists, [&] { rig.engine.Start(); });
        }
        if (runs("window")) {
            fillQueue(window.lists().List1, proxy.port(), checks);
            shown = runQueue(window.lists(), [&] { window.lblstart_Click(); });
        }

        for (const auto &[name, run] : {std::pair{"plain loop", plain}, {"engine", engine}, {"window", shown}}) {
            if (!run || run->working != checks) {
                std::fprintf(stderr, "%s: %d of %d checks found the proxy working%s\n", name, run ? run->working : 0,
                    checks, run ? "" : " (timed out)");
                return 1;
            }
        }
        plainRates.push_back(checks / plain->seconds);
        engineRates.push_back(checks / engine->seconds);
        windowRates.push_back(checks / shown->seconds);
        plainCpu.push_back(plain->cpuSeconds / checks * 1e6);
        engineCpu.push_back(engine->cpuSeconds / checks * 1e6);
        windowCpu.push_back(shown->cpuSeconds / checks * 1e6);
    }

    if (only) {
        const std::vector<double> &rates = runs("plain") ? plainRates : runs("engine") ? engineRates : windowRates;
        std::printf("%s: %s checks/s\n", only, BenchReport::number(BenchApp::median(rates)).c_str());
        return 0;
    }
    const double plainRate = BenchApp::median(plainRates);
    const double engineRate = BenchApp::median(engineRates);
    const double windowRate = BenchApp::median(windowRates);
    bool ok = true;
    ok &= BenchReport::print({"check rate, engine", engineRate, plainRate, "checks/s", BenchReport::ratioAtLeast(0.6)});
    ok &= BenchReport::print({"check rate, window", windowRate, plainRate, "checks/s", BenchReport::ratioAtLeast(0.4)});
    BenchReport::print({"time per check, engine", 1e6 / engineRate, 1e6 / plainRate, "us", std::nullopt});
    BenchReport::print({"time per check, window", 1e6 / windowRate, 1e6 / plainRate, "us", std::nullopt});
    const double plainCpuUs = BenchApp::median(plainCpu);
    BenchReport::print(
        {"main-thread CPU per check, engine", BenchApp::median(engineCpu), plainCpuUs, "us", std::nullopt});
    BenchReport::print(
        {"main-thread CPU per check, window", BenchApp::median(windowCpu), plainCpuUs, "us", std::nullopt});
    std::printf("(%d rounds of %d checks each; medians; the proxy answered %llu connections)\n", rounds, checks,
        static_cast<unsigned long long>(proxy.answered()));
    return ok ? 0 : 2;
}
