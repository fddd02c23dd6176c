// SPDX-License-Identifier: MIT
// Per-check cost: sequential checks against a loopback proxy through the
// program's own client and check engine, alone and in the shown window, set
// against a plain blocking socket loop doing the same exchange with the same
// proxy, one connection at a time, the three interleaved round by round in
// one process.
//
// The window runs on the xcb platform under an X server of the benchmark's
// own unless --platform offscreen is given. The proxy runs in a process of
// its own, so its CPU time, system calls and threads are not counted.
#include "benchapp.h"
#include "benchengine.h"
#include "benchreport.h"
#include "benchwindow.h"
#include "eventloop.h"
#include "loopbackproxy.h"
#include "syscallcounter.h"
#include "threadwakeups.h"
#include "windowwait.h"
#include "xserver.h"

#include "checkengine.h"
#include "clocklagtimer.h"
#include "frmproxy.h"
#include "posixtcpclient.h"
#include "probe.h"
#include "proxylists.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using BenchEngine::kTargetUrl;
constexpr int kRunLimitMs = 120'000;
constexpr unsigned kPlainLimitSeconds = 120;
// Longer than any of the window's gathering intervals, so that what the
// filling of a queue set off is over before a run starts.
constexpr int kSettleMs = 300;

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What one stretch of checks cost, per check.
struct Run
{
    double seconds = 0;
    double mainCpuUs = 0; // this thread's
    double allCpuUs = 0; // every thread's of this process, not the proxy's
    std::optional<double> syscalls;
    double otherWakeups = 0;
    int working = 0;
};

// Reads every counter at the start of a stretch and again at its end.
class Stretch
{
public:
    explicit Stretch(const SyscallCounter &counter)
        : m_counter(counter)
        , m_wakeups(ThreadWakeups::ofOtherThreads())
        , m_syscalls(counter.read())
        , m_mainCpu(cpuSeconds(RUSAGE_THREAD))
        , m_allCpu(cpuSeconds(RUSAGE_SELF))
    {
        m_clock.start();
    }

    Run end(int checks) const
    {
        Run run;
        run.seconds = double(m_clock.nsecsElapsed()) / 1e9;
        run.mainCpuUs = (cpuSeconds(RUSAGE_THREAD) - m_mainCpu) / checks * 1e6;
        run.allCpuUs = (cpuSeconds(RUSAGE_SELF) - m_allCpu) / checks * 1e6;
        if (const std::optional<std::uint64_t> now = m_counter.read(); now && m_syscalls)
            run.syscalls = double(*now - *m_syscalls) / checks;
        run.otherWakeups = double(ThreadWakeups::ofOtherThreads() - m_wakeups) / checks;
        return run;
    }

private:
    const SyscallCounter &m_counter;
    const std::uint64_t m_wakeups;
    const std::optional<std::uint64_t> m_syscalls;
    const double m_mainCpu;
    const double m_allCpu;
    QElapsedTimer m_clock;
};

void plainLoopStuck(int)
{
    constexpr char kMessage[] = "the plain loop got no answer from the proxy\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    ::_exit(1);
}

// The exchange with blocking calls, as a plain checker makes it: connect,
// send the request, take the first block of the reply, close. Five system
// calls a check; an alarm, not a time-out on every socket, ends a run the
// proxy does not answer.
std::optional<Run> plainLoop(const SyscallCounter &counter, std::uint16_t port, const QByteArray &request, int checks)
{
    sockaddr_in proxy{};
    proxy.sin_family = AF_INET;
    proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    proxy.sin_port = htons(port);
    char block[64 * 1024];
    int working = 0;
    ::signal(SIGALRM, plainLoopStuck);
    ::alarm(kPlainLimitSeconds);
    const Stretch stretch(counter);
    for (int i = 0; i < checks; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return std::nullopt;
        const bool sent = ::connect(fd, reinterpret_cast<const sockaddr *>(&proxy), sizeof proxy) == 0
            && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
        const ssize_t got = sent ? ::recv(fd, block, sizeof block, 0) : -1;
        ::close(fd);
        if (got <= 0)
            return std::nullopt;
        if (Probe::isWorking(QByteArrayView(block, got)))
            ++working;
    }
    Run run = stretch.end(checks);
    ::alarm(0);
    run.working = working;
    return run;
}

void fillQueue(ProxyList &queue, std::uint16_t port, int checks)
{
    const QString entry = QStringLiteral("127.0.0.1:%1").arg(port);
    for (int i = 0; i < checks; ++i)
        queue.append(entry);
    EventLoop::turnFor(kSettleMs);
}

// Starts the run and turns the event loop until the queue is empty.
std::optional<Run> runQueue(
    const SyscallCounter &counter, ProxyLists &lists, int checks, const std::function<void()> &start)
{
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
    const Stretch stretch(counter);
    start();
    loop.exec();
    Run run = stretch.end(checks);
    QObject::disconnect(done);
    run.working = int(lists.List2.count());
    lists.List2.clear();
    lists.List3.clear();
    if (timedOut)
        return std::nullopt;
    return run;
}

// Counts the window's repaints: each update request is one pass of painting
// and handing the result to the platform.
class RepaintCounter : public QObject
{
public:
    explicit RepaintCounter(QWidget &window) { window.installEventFilter(this); }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++repaints;
        return false;
    }

    qint64 repaints = 0;
};

struct Series
{
    std::vector<double> rate, mainCpu, allCpu, syscalls, wakeups;

    void add(const Run &run, int checks)
    {
        rate.push_back(checks / run.seconds);
        mainCpu.push_back(run.mainCpuUs);
        allCpu.push_back(run.allCpuUs);
        if (run.syscalls)
            syscalls.push_back(*run.syscalls);
        wakeups.push_back(run.otherWakeups);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Child processes first, then the counter, then the threads.
    XServer server;
    const std::string platform = BenchApp::setUpPlatform(argc, argv, server);
    if (platform.empty())
        return 1;
    LoopbackProxy proxy;
    if (!proxy.start()) {
        std::fprintf(stderr, "no loopback port for the proxy\n");
        return 1;
    }
    // The counter puts every system call through the kernel's slow path,
    // the more so the more calls a check makes: times are taken without it,
    // and the counts in a second run of this program, with --count.
    const bool counting = BenchApp::flag(argc, argv, "--count");
    SyscallCounter counter;
    std::string noCounter;
    if (counting)
        counter.open(noCounter);

    QApplication app(argc, argv);
    const int checks = qMax(1, BenchApp::argument(argc, argv, "--checks", 5000));
    const int rounds = qMax(1, BenchApp::argument(argc, argv, "--rounds", 5));
    // For profiling one of the three on its own: plain, engine or window.
    const char *only = BenchApp::argument(argc, argv, "--only");
    if (only) {
        const std::string mode = only;
        if (mode != "plain" && mode != "engine" && mode != "window") {
            std::fprintf(stderr, "--only takes plain, engine or window\n");
            return 1;
        }
    }
    const auto runs = [only](const char *mode) { return !only || std::strcmp(only, mode) == 0; };
    const QByteArray request = Probe::request(kTargetUrl);

    BenchEngine::Rig rig;
    PresetFileDialog dialog;
    SilentMessageBox messages;
    frmproxy window(&dialog, &messages);
    window.show();
    if (!waitExposed(window)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    window.Text2->setText(kTargetUrl);
    RepaintCounter repaints(window);
    std::vector<double> repaintsPerSecond;

    Series plain, engine, shown;
    for (int round = 0; round < rounds; ++round) {
        const Run skipped{1, 1, 1, 1, 0, checks};
        std::optional<Run> plainRun = skipped, engineRun = skipped, windowRun = skipped;
        if (runs("plain"))
            plainRun = plainLoop(counter, proxy.port(), request, checks);
        if (runs("engine")) {
            fillQueue(rig.lists.List1, proxy.port(), checks);
            engineRun = runQueue(counter, rig.lists, checks, [&] { rig.engine.Start(); });
        }
        if (runs("window")) {
            fillQueue(window.lists().List1, proxy.port(), checks);
            const qint64 repaintsBefore = repaints.repaints;
            windowRun = runQueue(counter, window.lists(), checks, [&] { window.lblstart_Click(); });
            if (windowRun)
                repaintsPerSecond.push_back(double(repaints.repaints - repaintsBefore) / windowRun->seconds);
        }

        for (const auto &[name, run] :
            {std::pair{"plain loop", plainRun}, {"engine", engineRun}, {"window", windowRun}}) {
            if (!run || run->working != checks) {
                std::fprintf(stderr, "%s: %d of %d checks found the proxy working%s\n", name, run ? run->working : 0,
                    checks, run ? "" : " (timed out)");
                return 1;
            }
        }
        plain.add(*plainRun, checks);
        engine.add(*engineRun, checks);
        shown.add(*windowRun, checks);
    }

    const std::string tag = " (" + platform + ")";
    if (only) {
        const Series &series = runs("plain") ? plain : runs("engine") ? engine : shown;
        const auto median = [](const std::vector<double> &values) {
            return BenchReport::number(BenchReport::spreadOf(values).median);
        };
        std::printf("%s%s: %s checks/s, %s system calls and %s wake-ups of other threads per check (medians)\n", only,
            tag.c_str(), median(series.rate).c_str(),
            series.syscalls.empty() ? "(not counted)" : median(series.syscalls).c_str(),
            median(series.wakeups).c_str());
        return 0;
    }

    using namespace BenchReport;
    bool ok = true;
    if (!counting) {
        ok &= print({"check rate, engine" + tag, engine.rate, plain.rate, "checks/s", ratioAtLeast(0.85)});
        ok &= print({"check rate, window" + tag, shown.rate, plain.rate, "checks/s", ratioAtLeast(0.8)});
        ok &= print({"main-thread CPU per check, engine" + tag, engine.mainCpu, plain.mainCpu, "us", ratioAtMost(1.3)});
        print({"main-thread CPU per check, window" + tag, shown.mainCpu, plain.mainCpu, "us", std::nullopt});
        print({"CPU per check of all threads, engine" + tag, engine.allCpu, plain.allCpu, "us", std::nullopt});
        // What the window adds to the engine's work, in the same round.
        std::vector<double> windowOwn;
        for (int round = 0; round < rounds; ++round)
            windowOwn.push_back(shown.allCpu[size_t(round)] - engine.allCpu[size_t(round)]);
        ok &= print(
            {"window's own CPU per check, all threads" + tag, windowOwn, engine.allCpu, "us", ratioAtMost(0.15)});
    } else if (counter.isOpen()) {
        ok &= print({"system calls per check, engine" + tag, engine.syscalls, plain.syscalls, "calls",
            valueAtMost(12, "calls")});
        ok &= print({"system calls per check, window" + tag, shown.syscalls, plain.syscalls, "calls",
            valueAtMost(12, "calls")});
    } else {
        printNotMeasured("system calls per check" + tag, noCounter);
    }
    if (counting) {
        ok &= print({"wake-ups of other threads per check, engine" + tag, engine.wakeups, plain.wakeups, "wake-ups",
            valueBelow(0.1, "wake-ups")});
        ok &= print({"wake-ups of other threads per check, window" + tag, shown.wakeups, plain.wakeups, "wake-ups",
            valueBelow(0.1, "wake-ups")});
        print({"window repaints per second during a run" + tag, repaintsPerSecond, {}, "repaints", std::nullopt});
    }
    std::printf("(%d rounds of %d checks each, plain loop, engine and window in turn; the proxy answered %llu "
                "connections)\n",
        rounds, checks, static_cast<unsigned long long>(proxy.answered()));
    if (counting)
        return ok ? 0 : 2;

    // The counts, from a run of their own.
    std::fflush(stdout);
    // As many rounds as this run, so the counts have a spread too, and on
    // its platform: the application took --platform out of its arguments.
    const QStringList arguments
        = QStringList{QStringLiteral("--count"), QStringLiteral("--platform"), QString::fromStdString(platform)}
        + QCoreApplication::arguments().mid(1);
    QProcess counted;
    counted.setProcessChannelMode(QProcess::ForwardedChannels);
    counted.start(QCoreApplication::applicationFilePath(), arguments);
    if (!counted.waitForFinished(300'000) || counted.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "the counting run did not finish\n");
        return 1;
    }
    const int countedCode = counted.exitCode();
    if (countedCode == 1)
        return 1;
    return ok && countedCode == 0 ? 0 : 2;
}
