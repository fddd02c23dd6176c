// SPDX-License-Identifier: MIT
// A list file of 1 GiB holding one field with no line end in it, then one
// ordinary entry, through the shown window: how long the window goes
// without a turn of its event loop while the file loads, the peak memory of
// the load against the file's size, what a repaint of the queue showing the
// huge entry costs against one showing a short entry, and Start, which must
// file the huge entry as not working and then check the ordinary one, which
// points at a loopback proxy of the benchmark's.
//
// It takes about 1 GiB of disk and several of memory, so scripts/bench.sh
// runs it only when asked (--big-entry). --megabytes sets the file's size.
#include "benchapp.h"
#include "benchreport.h"
#include "benchwindow.h"
#include "eventloop.h"
#include "loopbackproxy.h"
#include "processmemory.h"
#include "turngapmeter.h"
#include "windowwait.h"
#include "xserver.h"

#include "frmproxy.h"
#include "listbox.h"
#include "listfileactions.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kStepLimitMs = 600'000;
constexpr int kIdleMs = 1000;
constexpr int kRepaints = 20;
// What the run may take beside the file itself: the file's bytes and the
// entry split from them during the load, the plain read's copy, and room for
// the rest. The check itself shares the entry's bytes.
constexpr double kMemoryPerFileByte = 4;

std::int64_t availableMemory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string field;
    std::int64_t kib = 0;
    while (meminfo >> field >> kib) {
        if (field == "MemAvailable:")
            return kib * 1024;
        meminfo.ignore(64, '\n');
    }
    return -1;
}

// One field of host-like text with a port, as a runaway line of a list
// generator might look; then an ordinary entry.
bool writeFile(const QString &path, qint64 fieldBytes, const QByteArray &ordinary)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, 'a');
    for (qsizetype i = 0; i < chunk.size(); ++i)
        chunk[i] = char('a' + i % 26);
    qint64 left = fieldBytes - 3;
    while (left > 0) {
        const qint64 part = qMin<qint64>(left, chunk.size());
        if (file.write(chunk.constData(), part) != part)
            return false;
        left -= part;
    }
    const QByteArray tail = ":80\r\n" + ordinary + "\r\n";
    return file.write(tail) == tail.size() && file.flush();
}

// The whole file read in one go, as a plain program would.
double plainRead(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const double seconds = BenchApp::secondsSince(clock);
    if (bytes.size() != file.size())
        std::fprintf(
            stderr, "the plain read took %lld bytes of %lld\n", qlonglong(bytes.size()), qlonglong(file.size()));
    return seconds;
}

// The median time of a repaint of the box, painted and handed to the
// platform at once.
double repaintMs(ListBox &box)
{
    std::vector<double> times;
    for (int i = 0; i < kRepaints; ++i) {
        QElapsedTimer clock;
        clock.start();
        box.viewport()->repaint();
        times.push_back(BenchApp::secondsSince(clock) * 1e3);
    }
    return BenchReport::spreadOf(times).median;
}

} // namespace

int main(int argc, char **argv)
{
    XServer server;
    const std::string platform = BenchApp::setUpPlatform(argc, argv, server);
    if (platform.empty())
        return 1;
    LoopbackProxy proxy;
    if (!proxy.start()) {
        std::fprintf(stderr, "no loopback port for the proxy\n");
        return 1;
    }
    QApplication app(argc, argv);
    const qint64 fileBytes = qint64(qMax(1, BenchApp::argument(argc, argv, "--megabytes", 1024))) << 20;
    const int rounds = qMax(1, BenchApp::argument(argc, argv, "--rounds", 3));
    const double needed = kMemoryPerFileByte * double(fileBytes);
    if (const std::int64_t available = availableMemory(); available >= 0 && double(available) < needed) {
        std::fprintf(stderr, "a %lld MiB file needs about %.1f GiB of free memory, and %.1f GiB is free\n",
            qlonglong(fileBytes >> 20), needed / double(1 << 30), double(available) / double(1 << 30));
        return 1;
    }

    const QByteArray ordinary = QByteArrayLiteral("127.0.0.1:") + QByteArray::number(proxy.port());
    const qint64 fieldBytes = fileBytes - ordinary.size() - 4;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one-field.txt"));
    if (!dir.isValid() || !writeFile(path, fieldBytes, ordinary)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }

    PresetFileDialog dialog(path);
    SilentMessageBox messages;
    frmproxy window(&dialog, &messages);
    window.show();
    if (!waitExposed(window)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    window.Text2->setText(QStringLiteral("http://example.com/"));
    ProxyLists &lists = window.lists();
    ListFileActions &files = window.listFiles();
    TurnGapMeter meter;
    const auto emptyLists = [&] {
        for (ProxyList *list : {&lists.List1, &lists.List2, &lists.List3})
            list->clear();
        ProcessMemory::releaseFreed();
    };
    // Starts the run and turns the event loop until the queue is empty.
    const auto runQueue = [&](double &longestGapMs) -> std::optional<double> {
        QElapsedTimer clock;
        clock.start();
        meter.start();
        window.lblstart_Click();
        const bool done = EventLoop::turnUntil([&] { return lists.List1.count() == 0; }, kStepLimitMs);
        meter.stop();
        longestGapMs = meter.longestGapMs();
        if (!done)
            return std::nullopt;
        return BenchApp::secondsSince(clock);
    };

    ProcessMemory::releaseFreed();
    const std::int64_t idleResident = ProcessMemory::residentBytes();
    const bool peakReset = ProcessMemory::resetPeak();
    const double fileMiB = double(fileBytes) / (1 << 20);
    std::vector<double> plainMs, loadMs, loadGapMs, idleMs, loadPeakMiB, fileSizeMiB, shortRepaintMs, bigRepaintMs,
        shortStartMs, startMs, startGapMs, startPeakMiB, keptMiB;
    for (int round = 0; round < rounds; ++round) {
        // The same window with one short entry: the baselines of the
        // repaint and of Start.
        lists.List1.append(QString::fromLatin1(ordinary));
        EventLoop::turnFor(300);
        shortRepaintMs.push_back(repaintMs(*window.List1));
        double gap = 0;
        const std::optional<double> shortStart = runQueue(gap);
        if (!shortStart || lists.List2.count() != 1) {
            std::fprintf(stderr, "the short entry was not found working\n");
            return 1;
        }
        shortStartMs.push_back(*shortStart * 1e3);
        emptyLists();
        plainMs.push_back(plainRead(path) * 1e3);
        ProcessMemory::releaseFreed();
        idleMs.push_back(meter.idleGapMs(kIdleMs));

        // Counted from what is resident just before: a check of the huge
        // entry may leave memory behind, which the next load does not use.
        const std::int64_t beforeLoad = ProcessMemory::residentBytes();
        ProcessMemory::resetPeak();
        QElapsedTimer clock;
        clock.start();
        meter.start();
        window.lblload_Click();
        const bool loaded = EventLoop::turnUntil(
            [&] { return !files.isLoading() && !window.List1->isRefreshPending(); }, kStepLimitMs);
        meter.stop();
        loadMs.push_back(BenchApp::secondsSince(clock) * 1e3);
        loadGapMs.push_back(meter.longestGapMs());
        loadPeakMiB.push_back(double(ProcessMemory::peakBytes() - beforeLoad) / (1 << 20));
        fileSizeMiB.push_back(fileMiB);
        if (!loaded || lists.List1.count() != 2 || messages.shown) {
            std::fprintf(stderr, "the queue holds %lld entries of 2, %d messages were shown\n",
                qlonglong(lists.List1.count()), messages.shown);
            return 1;
        }
        EventLoop::turnFor(300);
        bigRepaintMs.push_back(repaintMs(*window.List1));

        ProcessMemory::resetPeak();
        const std::optional<double> start = runQueue(gap);
        startGapMs.push_back(gap);
        startPeakMiB.push_back(double(ProcessMemory::peakBytes() - idleResident) / (1 << 20));
        {
            // A snapshot shares the list's memory: gone before what is kept is counted.
            const EntryStore notWorking = lists.List3.snapshot();
            const bool filed = start && notWorking.count() == 1 && notWorking.utf8At(0).size() == fieldBytes
                && lists.List2.count() == 1 && lists.List2.item(0) == QString::fromLatin1(ordinary);
            if (!filed) {
                BenchReport::printCheck("Start on the big entry (" + platform + ")", false,
                    std::to_string(notWorking.count()) + " entries found not working, "
                        + std::to_string(lists.List2.count()) + " working, " + std::to_string(lists.List1.count())
                        + " left in the queue; " + std::to_string(messages.shown) + " messages shown");
                return 2;
            }
        }
        startMs.push_back(*start * 1e3);
        emptyLists();
        ProcessMemory::releaseFreed();
        keptMiB.push_back(double(ProcessMemory::residentBytes() - idleResident) / (1 << 20));
    }

    using namespace BenchReport;
    bool ok = true;
    const std::string tag = " (" + platform + ")";
    const std::string size = number(fileMiB) + " MiB";
    print({"load a " + size + " file of one field and one entry" + tag, loadMs, plainMs, "ms", std::nullopt});
    ok &= print({"longest wait of the event loop during that load" + tag, loadGapMs, idleMs, "ms",
        worst(valueAtMost(50, "ms"))});
    if (peakReset) {
        ok &= print({"peak memory of that load above what was resident, against the file's size" + tag, loadPeakMiB,
            fileSizeMiB, "MiB", worst(ratioAtMost(2.5))});
    } else {
        printNotMeasured("peak memory of that load" + tag, "/proc/self/clear_refs cannot reset the peak here");
    }
    ok &= print({"repaint of the queue showing the big entry" + tag, bigRepaintMs, shortRepaintMs, "ms",
        worst(valueBelow(5, "ms"))});
    printCheck("Start on the big entry" + tag, true, "filed not working, then the ordinary entry checked and working");
    ok &= print({"Start, time to file the big entry and check the ordinary one" + tag, startMs, shortStartMs, "ms",
        worst(valueBelow(1000, "ms"))});
    print({"longest wait of the event loop during that Start" + tag, startGapMs, idleMs, "ms", std::nullopt});
    if (peakReset) {
        ok &= print({"peak memory of that Start above the idle window, against the file's size" + tag, startPeakMiB,
            fileSizeMiB, "MiB", worst(ratioAtMost(1.5))});
    }
    print({"memory kept after that Start with every list cleared, against the file's size" + tag, keptMiB, fileSizeMiB,
        "MiB", std::nullopt});
    std::printf("(%d rounds; a repaint is the median of %d; the baselines: the whole file read in one call, the idle "
                "window, and the queue holding the ordinary entry alone)\n",
        rounds, kRepaints);
    return ok ? 0 : 2;
}
