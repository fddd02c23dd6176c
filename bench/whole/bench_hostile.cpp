// SPDX-License-Identifier: MIT
// Hostile proxies: how soon a check's verdict comes from a proxy that
// trickles its reply a byte a second, floods 64 MiB after a 200, or sends
// a status line over 64 KiB, through the program's own client and check
// engine. The first block decides, so each should take about what a check
// of an ordinary proxy takes (the baseline, measured round by round beside
// it), and never seconds: waiting for the trickle to end would take 19.
// Each proxy runs in a process of its own.
#include "benchapp.h"
#include "benchengine.h"
#include "benchreport.h"
#include "eventloop.h"
#include "loopbackproxy.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr int kRunLimitMs = 60'000;
constexpr double kVerdictLimitMs = 5000;

// Milliseconds from Start to the entry filed, or nothing when it was not
// filed in time.
std::optional<double> verdictMs(BenchEngine::Rig &rig, std::uint16_t port)
{
    rig.lists.List1.append(QStringLiteral("127.0.0.1:%1").arg(port));
    QElapsedTimer clock;
    clock.start();
    rig.engine.Start();
    const bool filed = EventLoop::turnUntil([&rig] { return rig.lists.List1.count() == 0; }, kRunLimitMs);
    const double elapsedMs = double(clock.nsecsElapsed()) / 1e6;
    rig.lists.List2.clear();
    rig.lists.List3.clear();
    rig.log.clear();
    if (!filed) {
        rig.engine.Stop();
        return std::nullopt;
    }
    return elapsedMs;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string status = "HTTP/1.0 200 OK\r\n";
    LoopbackProxy ordinary;
    LoopbackProxy trickle(status + "\r\n", 1000);
    LoopbackProxy flood(status + std::string(64 << 20, 'x'));
    LoopbackProxy longStatus("HTTP/1.1 200 " + std::string(70 << 10, 'A') + "\r\n\r\n");
    const std::pair<std::string, LoopbackProxy *> hostiles[] = {
        {"trickle of one byte a second", &trickle},
        {"64 MiB flood after a 200", &flood},
        {"status line over 64 KiB", &longStatus},
    };
    // Before any thread starts: each forks.
    bool started = ordinary.start();
    for (const auto &[name, proxy] : hostiles)
        started = started && proxy->start();
    if (!started) {
        std::fprintf(stderr, "no loopback port or process for a proxy\n");
        return 1;
    }

    QCoreApplication app(argc, argv);
    const int rounds = qMax(1, BenchApp::argument(argc, argv, "--rounds", 7));
    BenchEngine::Rig rig;
    bool allMet = true;
    for (const auto &[name, proxy] : hostiles) {
        BenchReport::Figure figure{"verdict from a hostile proxy, " + name, {}, {}, "ms",
            BenchReport::worst(BenchReport::valueBelow(kVerdictLimitMs, "ms"))};
        for (int round = 0; round < rounds; ++round) {
            const std::optional<double> baseline = verdictMs(rig, ordinary.port());
            const std::optional<double> value = verdictMs(rig, proxy->port());
            if (!baseline || !value) {
                std::fprintf(stderr, "%s: no verdict within %d s\n", name.c_str(), kRunLimitMs / 1000);
                return 1;
            }
            figure.baselines.push_back(*baseline);
            figure.values.push_back(*value);
        }
        allMet = BenchReport::print(figure) && allMet;
    }
    return allMet ? 0 : 2;
}
