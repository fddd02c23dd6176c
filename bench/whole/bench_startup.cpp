// SPDX-License-Identifier: MIT
// Start-up: the time from starting the process to the main window shown, and
// the peak memory of the idle window, against a process that shows a bare
// window of the same size with the same Qt set-up. Each start is a fresh
// process; this program starts itself as the child.
#include "benchapp.h"
#include "benchreport.h"
#include "processmemory.h"

#include "frmproxy.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Measures how long a fresh process takes to show its window and how much memory it has used at
// its peak. With --child, main() runs one window, which prints a "shown" and a "peak" line to
// standard output; otherwise main() spawns the program again, bare window first and full window
// second in each round, and reads those lines through a pipe. The parent notes the start and the
// child the end, so the difference holds only if both read the same steady clock. One failed child
// ends the whole run with status 1.
extern char **environ;

namespace {

constexpr int kIdleMs = 300;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Stamps the end of the window's first paint, once the event loop is back.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget &window) { window.installEventFilter(this); }

    // The filter sees the paint event before the window does, so the time is not taken here: a
    // zero timer takes it after the event loop has finished delivering the paint. Returning false
    // lets the window paint as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // Later paints must not print a second "shown" line or start another idle wait.
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [] {
                std::printf("shown %lld\n", static_cast<long long>(nowNs()));
                QTimer::singleShot(kIdleMs, qApp, [] {
                    std::printf("peak %lld\n", static_cast<long long>(ProcessMemory::peakBytes()));
                    std::fflush(stdout);
                    QCoreApplication::quit();
                });
            });
        }
        return false;
    }
};

int child(int argc, char **argv, bool bare)
{
    BenchApp::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Gatelark"));
    // Both windows are declared after the application object, so they are built after it and
    // destroyed before it, as Qt requires of widgets. Only one of the two is filled.
    std::optional<frmproxy> window;
    std::optional<QWidget> plain;
    QWidget *shown = nullptr;
    if (bare) {
        plain.emplace();
        plain->resize(265, 330);
        shown = &*plain;
    } else {
        window.emplace();
        shown = &*window;
    }
    FirstPaint stamp(*shown);
    shown->show();
    // Without this limit a window that never paints would leave the parent waiting on the pipe.
    // The exit status of 1 makes start() give nothing.
    QTimer::singleShot(10'000, &app, [] { QCoreApplication::exit(1); }); // never shown
    return app.exec();
}

struct Start
{
    double shownMs = 0;
    double peakBytes = 0;
};

std::optional<Start> start(const char *self, const char *mode)
{
    int out[2];
    if (::pipe(out) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char childFlag[] = "--child";
    std::string modeArgument = mode;
    char *arguments[] = {const_cast<char *>(self), childFlag, modeArgument.data(), nullptr};
    pid_t pid = 0;
    const std::int64_t startedNs = nowNs();
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string text;
    char chunk[256];
    // Reads to end of file, which comes only once every write end is closed: the parent has closed
    // its own above, and the child's go when it exits.
    for (ssize_t got; (got = ::read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, size_t(got));
    ::close(out[0]);
    // Waiting comes after reading, so a child with a full pipe is not left blocked while the
    // parent waits for it.
    int status = 0;
    ::waitpid(pid, &status, 0);
    long long shownNs = 0, peak = 0;
    const char *shownLine = std::strstr(text.c_str(), "shown ");
    const char *peakLine = std::strstr(text.c_str(), "peak ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !shownLine || !peakLine
        || std::sscanf(shownLine, "shown %lld", &shownNs) != 1 || std::sscanf(peakLine, "peak %lld", &peak) != 1)
        return std::nullopt;
    // Nanoseconds to milliseconds: started at 5,000,000,000 and shown at 5,120,000,000 gives 120
    // ms.
    return Start{double(shownNs - startedNs) / 1e6, double(peak)};
}

} // namespace

int main(int argc, char **argv)
{
    if (const char *kind = BenchApp::argument(argc, argv, "--child"))
        return child(argc, argv, std::strcmp(kind, "bare") == 0);

    const int rounds = qMax(1, BenchApp::argument(argc, argv, "--rounds", 5));
    std::vector<double> bareMs, windowMs, barePeak, windowPeak;
    for (int round = 0; round < rounds; ++round) {
        const std::optional<Start> bare = start(argv[0], "bare");
        const std::optional<Start> window = start(argv[0], "gatelark");
        if (!bare || !window) {
            std::fprintf(stderr, "a child process did not show its window\n");
            return 1;
        }
        bareMs.push_back(bare->shownMs);
        windowMs.push_back(window->shownMs);
        barePeak.push_back(bare->peakBytes);
        windowPeak.push_back(window->peakBytes);
    }
    for (auto *peaks : {&windowPeak, &barePeak}) {
        for (double &peak : *peaks)
            peak /= 1 << 20;
    }
    // Each start of the window follows a start of the bare one.
    BenchReport::print({"start-up to the window shown", windowMs, bareMs, "ms", std::nullopt});
    BenchReport::print({"peak memory of the idle window", windowPeak, barePeak, "MiB", std::nullopt});
    std::printf("(%d starts of each, in turn; the baseline shows a bare window of the same size)\n", rounds);
    return 0;
}
