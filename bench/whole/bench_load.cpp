// SPDX-License-Identifier: MIT
// A long list file through the shown window: loading it into the queue,
// against reading and splitting the same file in a plain loop, and saving
// a result list as long, against writing the same entries with stdio; how
// long the window goes without a turn of its event loop meanwhile, against
// the idle window; and how much memory the load takes at its peak.
//
// The window runs on the xcb platform under an X server of the benchmark's
// own unless --platform offscreen is given.
#include "benchapp.h"
#include "benchreport.h"
#include "benchwindow.h"
#include "eventloop.h"
#include "processmemory.h"
#include "turngapmeter.h"
#include "windowwait.h"
#include "xserver.h"

#include "frmproxy.h"
#include "listbox.h"
#include "listfile.h"
#include "listfileactions.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kFileLimitMs = 300'000;
constexpr int kIdleMs = 1000;

// The file read line by line into strings, as a plain program would.
double plainRead(const std::string &path, std::size_t expected)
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
    const double seconds = BenchApp::secondsSince(clock);
    if (entries.size() != expected)
        std::fprintf(stderr, "the plain loop read %zu entries of %zu\n", entries.size(), expected);
    return seconds;
}

// The plain read in a child process of its own: ten million strings
// allocated and freed leave the heap in pieces, and in this process those
// pieces would count as the window's at its next load. NaN if the child
// failed.
double plainReadApart(const std::string &path, std::size_t expected)
{
    int result[2];
    if (::pipe2(result, O_CLOEXEC) != 0)
        return NAN;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only the plain loop runs here, and the process ends without
        // running anything of the parent's.
        const double seconds = plainRead(path, expected);
        const bool written = ::write(result[1], &seconds, sizeof seconds) == ssize_t(sizeof seconds);
        ::_exit(written ? 0 : 1);
    }
    ::close(result[1]);
    double seconds = NAN;
    if (child < 0 || ::read(result[0], &seconds, sizeof seconds) != ssize_t(sizeof seconds))
        seconds = NAN;
    ::close(result[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return seconds;
}

// The entries written line by line with stdio, as a plain program would,
// to a new file that then takes the old one's place, as the save does.
double plainWrite(const EntryStore &entries, const QString &path)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    QElapsedTimer clock;
    clock.start();
    std::FILE *file = std::fopen(temporary.constData(), "wb");
    bool ok = file != nullptr;
    entries.forEachUtf8([&](QByteArrayView entry) {
        ok = ok && std::fwrite(entry.data(), 1, size_t(entry.size()), file) == size_t(entry.size())
            && std::fwrite("\r\n", 1, 2, file) == 2;
    });
    ok = ok && std::fflush(file) == 0 && ::fdatasync(::fileno(file)) == 0;
    if (file)
        ok = std::fclose(file) == 0 && ok;
    ok = ok && std::rename(temporary.constData(), target.constData()) == 0;
    const double seconds = BenchApp::secondsSince(clock);
    if (!ok)
        std::fprintf(stderr, "the plain loop could not write %s\n", target.constData());
    return seconds;
}

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

struct Figures
{
    std::vector<double> plainMs, windowMs, gapMs, idleGapMs;
};

} // namespace

int main(int argc, char **argv)
{
    XServer server;
    const std::string platform = BenchApp::setUpPlatform(argc, argv, server);
    if (platform.empty())
        return 1;
    QApplication app(argc, argv);
    const int entries = qMax(1, BenchApp::argument(argc, argv, "--entries", 10'000'000));
    const int rounds = qMax(1, BenchApp::argument(argc, argv, "--rounds", 5));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    const QString savedPath = dir.filePath(QStringLiteral("saved.txt"));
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
    // A saved list of the same entries is the same file, byte for byte.
    const QByteArray wholeFile = fileHash(path);

    PresetFileDialog dialog(path);
    SilentMessageBox messages;
    frmproxy window(&dialog, &messages);
    window.show();
    if (!waitExposed(window)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    ListFileActions &files = window.listFiles();
    ProxyList &queue = window.lists().List1;
    TurnGapMeter meter;

    const auto emptyQueue = [&] {
        queue.clear();
        ProcessMemory::releaseFreed();
    };
    // Loaded once every entry is in the queue and its box has taken them in.
    // The first entries are shown the moment the box takes some in (its
    // scroll range grows past one page). That is timed from the scroll bar's
    // signal, not between turns of the loop: several batches may land in one
    // turn, and by its end the box may already wait out its refresh interval
    // again, so a check between turns could miss every refresh until the end.
    std::vector<double> firstShownMs;
    const auto load = [&](TurnGapMeter *gap) -> std::optional<double> {
        QElapsedTimer clock;
        clock.start();
        if (gap)
            gap->start();
        bool shown = false;
        const auto noteShown = [&] {
            if (shown || queue.count() == 0)
                return;
            shown = true;
            if (!gap)
                firstShownMs.push_back(BenchApp::secondsSince(clock) * 1e3);
        };
        const QMetaObject::Connection rangeGrew
            = QObject::connect(window.List1->verticalScrollBar(), &QScrollBar::rangeChanged, [&](int, int maximum) {
                  if (maximum > 0)
                      noteShown();
              });
        window.lblload_Click();
        const bool done = EventLoop::turnUntil(
            [&] {
                // A list shorter than a page grows no scroll range; with no
                // refresh waiting, the box has taken in what the queue holds.
                if (!window.List1->isRefreshPending())
                    noteShown();
                return !files.isLoading() && !window.List1->isRefreshPending();
            },
            kFileLimitMs);
        QObject::disconnect(rangeGrew);
        const double seconds = BenchApp::secondsSince(clock);
        if (gap)
            gap->stop();
        if (!done || queue.count() != entries || messages.shown) {
            std::fprintf(stderr, "the queue holds %lld entries of %d\n", qlonglong(queue.count()), entries);
            return std::nullopt;
        }
        return seconds;
    };

    Figures loads;
    std::vector<double> peakPerEntry, keptPerEntry, rawPerEntry;
    // Memory is counted from the window as it stood before the first load:
    // what the allocator keeps of one load is there for the next one.
    ProcessMemory::releaseFreed();
    const std::int64_t idleResident = ProcessMemory::residentBytes();
    const bool peakReset = ProcessMemory::resetPeak();
    for (int round = 0; round < rounds; ++round) {
        emptyQueue();
        const double plainSeconds = plainReadApart(path.toStdString(), std::size_t(entries));
        if (!std::isfinite(plainSeconds)) {
            std::fprintf(stderr, "the plain loop did not run\n");
            return 1;
        }
        loads.plainMs.push_back(plainSeconds * 1e3);
        emptyQueue();
        // Memory and time from a load without the meter, whose zero timer
        // keeps the event loop busy.
        ProcessMemory::resetPeak();
        const std::optional<double> seconds = load(nullptr);
        if (!seconds)
            return 1;
        loads.windowMs.push_back(*seconds * 1e3);
        peakPerEntry.push_back(double(ProcessMemory::peakBytes() - idleResident) / entries);
        ProcessMemory::releaseFreed();
        keptPerEntry.push_back(double(ProcessMemory::residentBytes() - idleResident) / entries);
        rawPerEntry.push_back(double(rawBytes) / entries);
        emptyQueue();
        if (!load(&meter))
            return 1;
        loads.gapMs.push_back(meter.longestGapMs());
        loads.idleGapMs.push_back(meter.idleGapMs(kIdleMs));
    }
    emptyQueue();

    // The same entries as a result list, saved from its view.
    ProxyList &working = window.lists().List2;
    {
        QFile file(path);
        std::optional<EntryStore> store;
        if (file.open(QIODevice::ReadOnly))
            store = ListFile::entries(file.readAll());
        if (!store || store->count() != entries) {
            std::fprintf(stderr, "cannot read %s back\n", qPrintable(path));
            return 1;
        }
        working.appendStore(std::move(*store));
    }
    window.Label3_Click();
    dialog.setPath(savedPath);
    const auto save = [&](TurnGapMeter *gap) -> std::optional<double> {
        QElapsedTimer clock;
        clock.start();
        if (gap)
            gap->start();
        window.lblsavew_Click();
        const bool done = EventLoop::turnUntil([&] { return !files.isSaving(); }, kFileLimitMs);
        const double seconds = BenchApp::secondsSince(clock);
        if (gap)
            gap->stop();
        if (!done || messages.shown || fileHash(savedPath) != wholeFile) {
            std::fprintf(stderr, "the saved file is not the whole list\n");
            return std::nullopt;
        }
        return seconds;
    };
    Figures saves;
    for (int round = 0; round < rounds; ++round) {
        saves.plainMs.push_back(plainWrite(working.snapshot(), dir.filePath(QStringLiteral("plain.txt"))) * 1e3);
        const std::optional<double> seconds = save(nullptr);
        if (!seconds)
            return 1;
        saves.windowMs.push_back(*seconds * 1e3);
        if (!save(&meter))
            return 1;
        saves.gapMs.push_back(meter.longestGapMs());
        saves.idleGapMs.push_back(meter.idleGapMs(kIdleMs));
    }

    using namespace BenchReport;
    bool ok = true;
    const std::string count = std::to_string(entries);
    const std::string tag = " (" + platform + ")";
    ok &= print({"load " + count + " entries into the shown window" + tag, loads.windowMs, loads.plainMs, "ms",
        ratioAtMost(3)});
    ok &= print({"longest wait of the event loop during the load" + tag, loads.gapMs, loads.idleGapMs, "ms",
        worst(valueAtMost(50, "ms"))});
    ok &= print({"first entries shown in the queue after the dialog closes" + tag, firstShownMs, loads.plainMs, "ms",
        worst(valueAtMost(500, "ms"))});
    if (peakReset) {
        ok &= print({"extra peak memory while loading, per entry" + tag, peakPerEntry, rawPerEntry, "bytes",
            worst(valueAtMost(45, "bytes"))});
    } else {
        printNotMeasured(
            "extra peak memory while loading, per entry" + tag, "/proc/self/clear_refs cannot reset the peak here");
    }
    print({"memory kept once loaded, per entry" + tag, keptPerEntry, rawPerEntry, "bytes", std::nullopt});
    print(
        {"save " + count + " entries from the shown window" + tag, saves.windowMs, saves.plainMs, "ms", std::nullopt});
    ok &= print({"longest wait of the event loop during the save" + tag, saves.gapMs, saves.idleGapMs, "ms",
        worst(valueAtMost(50, "ms"))});
    std::printf(
        "(%d rounds; the baselines read the file with std::getline, in a process of their own, and write it with "
        "stdio and fdatasync; every saved file was checked whole)\n",
        rounds);
    return ok ? 0 : 2;
}
