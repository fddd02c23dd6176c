// SPDX-License-Identifier: MIT
// Loading a long list file into the queue of the shown window: how long it
// takes against reading and splitting the same file in a plain loop, how
// long the window goes without a turn of its event loop meanwhile, and how
// much memory the queued entries take at the peak.
#include "benchapp.h"
#include "windowwait.h"
#include "benchreport.h"
#include "processmemory.h"
#include "turngapmeter.h"

#include "frmproxy.h"
#include "listfileactions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

int argument(int argc, char **argv, const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    }
    return fallback;
}

// The file read line by line into strings, as a plain program would.
double plainLoop(const std::string &path, std::size_t expected)
{
    QElapsedTimer clock;
    clock.start();
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        entries.push_back(std::move(line));
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (entries.size() != expected)
        std::fprintf(stderr, "the plain loop read %zu entries of %zu\n", entries.size(), expected);
    return seconds;
}

struct Load
{
    double seconds = 0;
    double longestGapMs = 0;
    qint64 turns = 0;
};

// With a meter, its zero timer fires at every turn and so slows the turns
// down a little; the times come from loads without one.
Load loadIntoWindow(frmproxy &window, TurnGapMeter *meter)
{
    Load load;
    QElapsedTimer clock;
    clock.start();
    if (meter)
        meter->start();
    window.lblload_Click();
    load.seconds = double(clock.nsecsElapsed()) / 1e9;
    if (meter) {
        meter->stop();
        load.longestGapMs = meter->longestGapMs();
        load.turns = meter->turns();
    }
    return load;
}

// The longest gap of the same window standing idle for as long.
double idleGapMs(TurnGapMeter &meter, int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    meter.start();
    loop.exec();
    meter.stop();
    return meter.longestGapMs();
}

} // namespace

int main(int argc, char **argv)
{
    BenchApp::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    const int entries = qMax(1, argument(argc, argv, "--entries", 1'000'000));
    const int rounds = qMax(1, argument(argc, argv, "--rounds", 3));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("million.txt"));
    qint64 rawBytes = 0;
    {
        const QByteArray bytes = BenchApp::proxyListBytes(entries);
        QFile file(path);
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        rawBytes = bytes.size() - 2 * qint64(entries); // without the line ends
    }

    PresetFileDialog dialog(path);
    SilentMessageBox messages;
    frmproxy window(&dialog, &messages);
    window.show();
    if (!waitExposed(window)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    ProxyList &queue = window.lists().List1;
    TurnGapMeter meter;

    const auto loaded = [&] {
        if (queue.count() == entries && !messages.shown)
            return true;
        std::fprintf(stderr, "the queue holds %lld entries of %d\n", qlonglong(queue.count()), entries);
        return false;
    };
    const auto emptyQueue = [&] {
        queue.clear();
        ProcessMemory::releaseFreed();
    };

    // The first load gives the memory figures: the peak is lowered to what
    // is resident just before it.
    ProcessMemory::releaseFreed();
    const std::int64_t residentBefore = ProcessMemory::residentBytes();
    const bool peakReset = ProcessMemory::resetPeak();
    std::vector<double> loadSeconds{loadIntoWindow(window, nullptr).seconds};
    const std::int64_t peak = ProcessMemory::peakBytes();
    ProcessMemory::releaseFreed();
    const std::int64_t residentAfter = ProcessMemory::residentBytes();
    if (!loaded())
        return 1;

    std::vector<double> plainSeconds;
    for (int round = 0; round < rounds; ++round) {
        emptyQueue();
        plainSeconds.push_back(plainLoop(path.toStdString(), std::size_t(entries)));
        ProcessMemory::releaseFreed();
        if (round == 0)
            continue; // the first load above stands for this round
        loadSeconds.push_back(loadIntoWindow(window, nullptr).seconds);
        if (!loaded())
            return 1;
    }
    emptyQueue();
    const Load metered = loadIntoWindow(window, &meter);
    if (!loaded())
        return 1;
    const double longestGapMs = metered.longestGapMs;
    const qint64 turns = metered.turns;
    const double loadMs = BenchApp::median(loadSeconds) * 1e3;
    const double plainMs = BenchApp::median(plainSeconds) * 1e3;
    const double idleMs = idleGapMs(meter, int(qMin(loadMs, 5000.0)));

    bool ok = true;
    const std::string count = std::to_string(entries);
    ok &= BenchReport::print(
        {"load " + count + " entries into the shown window", loadMs, plainMs, "ms", BenchReport::ratioAtMost(10)});
    ok &= BenchReport::print({"longest gap between event-loop turns during the load", longestGapMs, idleMs, "ms",
        BenchReport::valueBelow(50, "ms")});
    if (peakReset) {
        const double perEntry = double(peak - residentBefore) / entries;
        ok &= BenchReport::print({"extra peak memory while loading, per entry", perEntry, double(rawBytes) / entries,
            "bytes", BenchReport::valueBelow(100, "bytes")});
    } else {
        std::printf("extra peak memory: not measured, /proc/self/clear_refs cannot reset the peak here\n");
    }
    BenchReport::print({"memory kept once loaded, per entry", double(residentAfter - residentBefore) / entries,
        double(rawBytes) / entries, "bytes", std::nullopt});
    std::printf("(%d rounds; medians; %lld event-loop turns in the metered load; memory from the first load)\n", rounds,
        qlonglong(turns));
    return ok ? 0 : 2;
}
