// SPDX-License-Identifier: MIT
#include "listfile.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ListFile {

namespace {

constexpr qsizetype kChunk = 1024 * 1024;
// The most one read asks for, so that a stop request is seen soon.
constexpr qsizetype kLargestRead = 16 * kChunk;

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// An entry the reader would split at a comma or unquote goes out quoted: its
// text up to its first quote inside the quotes, the rest after them, where
// the reader keeps quotes as they are. Every entry a list file can give comes
// back as itself; one with a comma after a quote, which none can, cannot.
// Commas and quotes are the same byte in UTF-8 and in Latin-1, and no other
// character holds one, so this tells before and after the entry turns into
// Latin-1.
bool needsQuotes(QByteArrayView entry)
{
    return entry.contains(',') || entry.startsWith('"');
}

void appendEntry(QByteArray &out, QByteArrayView entry)
{
    if (!needsQuotes(entry)) {
        out += entry;
        return;
    }
    const qsizetype quote = entry.indexOf('"');
    const qsizetype split = quote < 0 ? entry.size() : quote;
    out += '"';
    out += entry.first(split);
    out += '"';
    out += entry.sliced(split);
}

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

FieldReader::FieldReader(QByteArrayView bytes)
    : m_in(bytes.data())
    , m_end(bytes.data() + bytes.size())
    , m_another(!bytes.isEmpty())
{
}

QByteArrayView FieldReader::next()
{
    // The field is the quoted part, if its first non-blank byte is a quote,
    // then everything up to the next comma or line end; blanks are dropped
    // from all of it.
    const char *in = m_in;
    while (in != m_end && isBlank(*in))
        ++in;
    const char *quotedFrom = nullptr;
    const char *quotedTo = nullptr;
    if (in != m_end && *in == '"') {
        quotedFrom = ++in;
        while (in != m_end && *in != '"' && !isLineEnd(*in))
            ++in;
        quotedTo = in;
        if (in != m_end && *in == '"')
            ++in;
    }
    const char *restFrom = in;
    while (in != m_end && *in != ',' && !isLineEnd(*in))
        ++in;
    const char *restTo = in;

    if (in == m_end) {
        m_another = false;
    } else if (*in == ',') {
        m_another = true;
        ++in;
    } else {
        if (*in++ == '\r' && in != m_end && *in == '\n')
            ++in;
        m_another = in != m_end;
    }
    m_in = in;

    const QByteArrayView quoted = quotedFrom ? QByteArrayView(quotedFrom, quotedTo) : QByteArrayView();
    QByteArrayView rest(restFrom, restTo);
    while (!rest.isEmpty() && isBlank(rest.back()))
        rest.chop(1);
    const auto hasBlank = [](QByteArrayView part) { return std::any_of(part.begin(), part.end(), isBlank); };
    if (!quotedFrom && !hasBlank(rest))
        return rest;

    m_kept.resize(0);
    for (const QByteArrayView part : {quoted, rest}) {
        for (const char c : part) {
            if (!isBlank(c))
                m_kept.append(c);
        }
    }
    return m_kept;
}

bool entries(
    QByteArrayView bytes, qsizetype batchEntries, const std::function<void(EntryStore &&)> &batch, std::stop_token stop)
{
    EntryStore store;
    qsizetype sinceCheck = 0;
    for (FieldReader reader(bytes); !reader.atEnd();) {
        store.appendLatin1(reader.next());
        if (store.count() == batchEntries)
            batch(std::exchange(store, EntryStore()));
        if (++sinceCheck == EntryStore::kSegmentEntries) {
            sinceCheck = 0;
            if (stop.stop_requested())
                return false;
        }
    }
    if (store.count() > 0)
        batch(std::move(store));
    return true;
}

std::optional<EntryStore> entries(QByteArrayView bytes, std::stop_token stop)
{
    EntryStore all;
    const auto keep = [&all](EntryStore &&batch) { all.appendStore(std::move(batch)); };
    if (!entries(bytes, std::numeric_limits<qsizetype>::max(), keep, stop))
        return std::nullopt;
    return all;
}

std::optional<QByteArray> readBytes(QIODevice &device, QString &error, std::stop_token stop)
{
    try {
        QByteArray bytes;
        if (!device.isSequential())
            bytes.reserve(qMax(device.size() - device.pos(), qint64(0)) + 1);
        for (;;) {
            if (stop.stop_requested()) {
                error = QStringLiteral("Cancelled");
                return std::nullopt;
            }
            const qsizetype old = bytes.size();
            // Into the room reserved for the file's size, so the buffer is
            // never moved; past it, in chunks.
            const qsizetype spare = bytes.capacity() - old;
            const qsizetype room = qMin(spare > 0 ? spare : kChunk, kLargestRead);
            bytes.resize(old + room);
            const qint64 got = device.read(bytes.data() + old, room);
            if (got < 0) {
                error = device.errorString();
                return std::nullopt;
            }
            bytes.truncate(old + got);
            if (got == 0)
                break;
        }
        return bytes;
    } catch (const std::bad_alloc &) {
        error = kNoMemory;
        return std::nullopt;
    }
}

std::optional<QByteArray> readFileBytes(const QByteArray &path, QString &error, std::stop_token stop)
{
    // Opening a named pipe for reading waits for a writer, and a device may
    // never end: open without waiting, then take only a plain file.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    struct stat status
    {
    };
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        error = kNotRegularFile;
        return std::nullopt;
    }
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        error = file.errorString();
        return std::nullopt;
    }
    return readBytes(file, error, stop);
}

void appendLine(QByteArray &out, QByteArrayView utf8, LineEnd lineEnd)
{
    // Entries are UTF-8 in the list: only one beyond ASCII needs turning
    // into Latin-1.
    if (isAscii(utf8))
        appendEntry(out, utf8);
    else
        appendEntry(out, QString::fromUtf8(utf8).toLatin1());
    out += lineEnd == LineEnd::CrLf ? QByteArrayView("\r\n") : QByteArrayView("\n");
}

bool write(QIODevice &device, const EntryStore &entries, LineEnd lineEnd)
{
    // Grows to a chunk once and keeps its room: a short list takes no more
    // than it needs.
    QByteArray chunk;
    // A device may take part of a chunk; only asking again for the rest
    // brings out the error that stopped it.
    const auto flush = [&] {
        for (qsizetype done = 0; done < chunk.size();) {
            const qint64 written = device.write(chunk.constData() + done, chunk.size() - done);
            if (written <= 0)
                return false;
            done += written;
        }
        chunk.truncate(0);
        return true;
    };
    bool ok = true;
    entries.forEachUtf8([&](QByteArrayView utf8) {
        if (!ok)
            return;
        appendLine(chunk, utf8, lineEnd);
        if (chunk.size() >= kChunk)
            ok = flush();
    });
    return ok && (chunk.isEmpty() || flush());
}

namespace {

// The bytes write() gives for the entries: one a UTF-16 character, two more
// for quotes, and the line end.
qint64 writtenSize(const EntryStore &entries, LineEnd lineEnd)
{
    const qint64 end = lineEnd == LineEnd::CrLf ? 2 : 1;
    qint64 size = 0;
    entries.forEachUtf8([&](QByteArrayView utf8) {
        size += (isAscii(utf8) ? utf8.size() : QString::fromUtf8(utf8).size()) + (needsQuotes(utf8) ? 2 : 0) + end;
    });
    return size;
}

} // namespace

bool writeFile(const QString &path, const EntryStore &entries, WriteFailure &failure)
{
    return writeFile(QFile::encodeName(path), entries, failure, LineEnd::CrLf);
}

bool writeFile(const QByteArray &path, const EntryStore &entries, WriteFailure &failure, LineEnd lineEnd)
{
    const SafeFileWriter::Contents contents{
        [&] { return writtenSize(entries, lineEnd); },
        [&](QIODevice &device) { return write(device, entries, lineEnd); },
    };
    return SafeFileWriter::writeFile(path, contents, failure);
}

} // namespace ListFile
