// SPDX-License-Identifier: MIT
// Micro benchmarks of the per-check and per-entry code: the status-token
// rule, the list file reader and writer. Each has a baseline that does the
// same job the plain way, run in the same process.
#include "benchapp.h"
#include "pairreporter.h"

#include "listfile.h"
#include "probe.h"
#include "proxylist.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Runs Probe and ListFile over fixed inputs beside hand-written counterparts, and turns the
// reporter's verdict on the pairs into the exit status. The inputs are built once, on first use,
// in function statics, and a benchmark and its baseline draw on the same ones, so both sides of a
// pair work on equal bytes. The list benchmarks all start from listBytes(), whether they parse it
// in memory, read it back from a temporary file or write its entries out. registerAll() joins each
// subject to its baseline and has to run before the benchmarks are started.
constexpr int kListEntries = 1'000'000;

const QByteArray &typicalBlock()
{
    static const QByteArray block = QByteArrayLiteral(
        "HTTP/1.0 200 OK\r\nServer: squid/4.13\r\nDate: Thu, 17 Dec 2026 10:00:00 GMT\r\n"
        "Content-Type: text/html; charset=utf-8\r\nContent-Length: 5120\r\nX-Cache: MISS from proxy\r\n"
        "Connection: close\r\n\r\n<!DOCTYPE html><html><head><title>Example Domain</title>");
    return block;
}

// A 64 KiB block of markup, with or without a status line in front.
QByteArray largeBlock(bool statusLine)
{
    QByteArray block = statusLine ? typicalBlock() : QByteArray();
    // "HTTP-Equiv" is a near miss on purpose of the search: each row matches the first four
    // characters of "HTTP/" and fails on the fifth, so a block of rows alone never holds the
    // token.
    const QByteArray row = "<tr><td>Host</td><td>HTML</td><td>HTTP-Equiv</td></tr>\n";
    // Overshoots by less than a row, and the cut below brings the block to exactly 65536 bytes.
    // Without a status line, 1192 rows of 55 bytes make 65560, of which 24 are cut.
    while (block.size() < 64 * 1024)
        block += row;
    block.truncate(64 * 1024);
    return block;
}

const QByteArray &largeWithStatus()
{
    static const QByteArray block = largeBlock(true);
    return block;
}

const QByteArray &largeWithoutStatus()
{
    static const QByteArray block = largeBlock(false);
    return block;
}

void statusToken(benchmark::State &state, const QByteArray &block)
{
    // The block is made before the loop, so its making is not timed. DoNotOptimize counts as a use
    // of the result; without it the compiler could drop the call being measured.
    for (auto _ : state)
        benchmark::DoNotOptimize(Probe::isWorking(block));
}

// The status line found with the standard library's string search.
void statusTokenBaseline(benchmark::State &state, const QByteArray &block)
{
    const std::string_view view(block.constData(), size_t(block.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(view.find("HTTP/"));
}

void BM_statusTypical(benchmark::State &state)
{
    statusToken(state, typicalBlock());
}
void BM_statusTypicalBaseline(benchmark::State &state)
{
    statusTokenBaseline(state, typicalBlock());
}
void BM_status64k(benchmark::State &state)
{
    statusToken(state, largeWithStatus());
}
void BM_status64kBaseline(benchmark::State &state)
{
    statusTokenBaseline(state, largeWithStatus());
}
void BM_status64kNone(benchmark::State &state)
{
    statusToken(state, largeWithoutStatus());
}
// With no "HTTP/" in the block, the search runs to its end; in the other two blocks it stops at
// byte 0.
void BM_status64kNoneBaseline(benchmark::State &state)
{
    statusTokenBaseline(state, largeWithoutStatus());
}

const QByteArray &listBytes()
{
    static const QByteArray bytes = BenchApp::proxyListBytes(kListEntries);
    return bytes;
}

QString listPath()
{
    static QTemporaryDir dir;
    // The folder is declared first because this initializer uses it; it is removed with its
    // contents when the program exits. The file object closes as the lambda returns, so the bytes
    // are flushed before a benchmark opens the path. A short write ends the program, as a cut file
    // would give false figures.
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("list.txt"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(listBytes()) != listBytes().size())
            qFatal("cannot write %s", qPrintable(file));
        return file;
    }();
    return path;
}

// Lines copied into one buffer with an end offset each: the reader's job
// without its rules for commas, quotes and blanks.
struct PlainFields
{
    std::string bytes;
    std::vector<size_t> ends;
};

// The fields lie end to end in one buffer, each beginning where the one before ends. "a\r\n\nb"
// gives the bytes "ab" and the ends 1, 1, 2: the empty line is a field of no length. A line end at
// the very end of the input adds no further field.
PlainFields plainSplit(std::string_view in)
{
    PlainFields fields;
    fields.bytes.reserve(in.size());
    size_t start = 0;
    while (start < in.size()) {
        size_t end = in.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = in.size();
        fields.bytes.append(in.substr(start, end - start));
        fields.ends.push_back(fields.bytes.size());
        start = end;
        // CR LF, a lone CR and a lone LF each end one line. CR has to be tried first, or CR LF
        // would count as two ends and add an empty field.
        if (start < in.size() && in[start] == '\r')
            ++start;
        if (start < in.size() && in[start] == '\n')
            ++start;
    }
    return fields;
}

void BM_listParse(benchmark::State &state)
{
    const QByteArray &bytes = listBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(ListFile::entries(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_listParseBaseline(benchmark::State &state)
{
    const QByteArray &bytes = listBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(plainSplit(std::string_view(bytes.constData(), size_t(bytes.size()))));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_listFieldByField(benchmark::State &state)
{
    const QByteArray &bytes = listBytes();
    for (auto _ : state) {
        // A reader is used up once it reaches the end, so each iteration makes a new one.
        for (ListFile::FieldReader reader(bytes); !reader.atEnd();)
            benchmark::DoNotOptimize(reader.next());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Each line made a string of its own, as a field-by-field reader hands them.
void BM_listFieldByFieldBaseline(benchmark::State &state)
{
    const std::string_view in(listBytes().constData(), size_t(listBytes().size()));
    for (auto _ : state) {
        for (size_t start = 0; start < in.size();) {
            size_t end = in.find_first_of("\r\n", start);
            if (end == std::string_view::npos)
                end = in.size();
            benchmark::DoNotOptimize(std::string(in.substr(start, end - start)));
            // Steps over the line end by the same rule as plainSplit(), so both baselines find the
            // same lines.
            start = end + (end < in.size() && in[end] == '\r' ? 1 : 0);
            start += start < in.size() && in[start] == '\n' ? 1 : 0;
        }
    }
    state.SetBytesProcessed(state.iterations() * listBytes().size());
}

void BM_listRead(benchmark::State &state)
{
    // Fetched ahead of the loop, so that writing the file on first use is not timed.
    const QString path = listPath();
    QString error;
    for (auto _ : state) {
        const std::optional<QByteArray> bytes = ListFile::readFileBytes(QFile::encodeName(path), error);
        if (!bytes)
            state.SkipWithError("the list file could not be read");
        benchmark::DoNotOptimize(ListFile::entries(*bytes));
    }
    state.SetBytesProcessed(state.iterations() * listBytes().size());
}

// The file read with POSIX calls and split as above.
void BM_listReadBaseline(benchmark::State &state)
{
    const std::string path = listPath().toStdString();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::string bytes;
        char chunk[64 * 1024];
        ssize_t got = 0;
        while (fd >= 0 && (got = ::read(fd, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, size_t(got));
        if (fd >= 0)
            ::close(fd);
        benchmark::DoNotOptimize(plainSplit(bytes));
    }
    state.SetBytesProcessed(state.iterations() * listBytes().size());
}

// Takes every byte and keeps none, so only the writer is measured.
class NullDevice final : public QIODevice
{
public:
    NullDevice() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Claims the full length, since a smaller count would look to the writer like a short write.
    qint64 writeData(const char *, qint64 length) override { return length; }
};

void BM_listWrite(benchmark::State &state)
{
    // The library may call this function several times to settle the iteration count and for the
    // repetitions; the static parses the million entries on the first call only, outside the timed
    // loop.
    static const EntryStore list = *ListFile::entries(listBytes());
    NullDevice device;
    for (auto _ : state) {
        if (!ListFile::write(device, list))
            state.SkipWithError("the writer failed");
    }
    // The rate counts the source list's bytes, not those the device took. The baseline does the
    // same, so the two rates compare like with like.
    state.SetBytesProcessed(state.iterations() * listBytes().size());
}

// The same entries as standard strings, each written with CR LF through a
// 64 KiB buffer.
void BM_listWriteBaseline(benchmark::State &state)
{
    const PlainFields fields = plainSplit(std::string_view(listBytes().constData(), size_t(listBytes().size())));
    std::vector<std::string> entries;
    // The step takes ends[i] as the next start before it raises i: with ends 3 and 8 the entries
    // are bytes 0 to 2 and then 3 to 7.
    for (size_t i = 0, start = 0; i < fields.ends.size(); start = fields.ends[i++])
        entries.push_back(fields.bytes.substr(start, fields.ends[i] - start));
    NullDevice device;
    for (auto _ : state) {
        std::string chunk;
        // The buffer is written out only after an entry has taken it to 64 KiB or past it, so it
        // needs room for that last entry and its CR LF. A longer one merely makes the string grow.
        chunk.reserve(64 * 1024 + 256);
        for (const std::string &entry : entries) {
            chunk += entry;
            chunk += "\r\n";
            if (chunk.size() >= 64 * 1024) {
                device.write(chunk.data(), qint64(chunk.size()));
                chunk.clear();
            }
        }
        // Writes what is left under 64 KiB, without which the tail of the list would be lost.
        device.write(chunk.data(), qint64(chunk.size()));
    }
    state.SetBytesProcessed(state.iterations() * listBytes().size());
}

void registerAll()
{
    using Measure = PairReporter::Measure;
    struct Entry
    {
        const char *name;
        Measure measure;
        void (*subject)(benchmark::State &);
        void (*baseline)(benchmark::State &);
    };
    // The names are fixed text: a change to kListEntries or to the block size has to be made in
    // them too.
    const Entry entries[] = {
        {"status token, typical first block", Measure::TimePerIteration, BM_statusTypical, BM_statusTypicalBaseline},
        {"status token, 64 KiB first block", Measure::TimePerIteration, BM_status64k, BM_status64kBaseline},
        {"status token, 64 KiB block without a status line", Measure::TimePerIteration, BM_status64kNone,
            BM_status64kNoneBaseline},
        {"list reader, 1M entries in memory", Measure::BytesPerSecond, BM_listParse, BM_listParseBaseline},
        {"list reader, 1M entries field by field", Measure::BytesPerSecond, BM_listFieldByField,
            BM_listFieldByFieldBaseline},
        {"list reader, 1M-entry file", Measure::BytesPerSecond, BM_listRead, BM_listReadBaseline},
        {"list writer, 1M entries", Measure::BytesPerSecond, BM_listWrite, BM_listWriteBaseline},
    };
    for (const Entry &entry : entries) {
        for (auto *bench : PairReporter::pair(entry.name, entry.measure, entry.subject, entry.baseline)) {
            bench->Repetitions(5);
            if (entry.measure == Measure::BytesPerSecond)
                bench->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the lists' batch timers need one
    benchmark::Initialize(&argc, argv);
    // Initialize() has taken out the flags it knows, so whatever is left is a mistake and ends the
    // run before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Status 2 for a pair that did not meet its mark stays apart from 1, a bad argument, so a
    // script can tell them from each other.
    return reporter.allMet() ? 0 : 2;
}
