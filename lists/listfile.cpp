// SPDX-License-Identifier: MIT
#include "listfile.h"

#include <QFile>
#include <QIODevice>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include <climits>

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/resource.h>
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

bool write(QIODevice &device, const EntryStore &entries, LineEnd lineEnd)
{
    const QByteArrayView end = lineEnd == LineEnd::CrLf ? QByteArrayView("\r\n") : QByteArrayView("\n");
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
        // Entries are UTF-8 in the list: only one beyond ASCII needs turning
        // into Latin-1.
        if (isAscii(utf8))
            appendEntry(chunk, utf8);
        else
            appendEntry(chunk, QString::fromUtf8(utf8).toLatin1());
        chunk += end;
        if (chunk.size() >= kChunk)
            ok = flush();
    });
    return ok && (chunk.isEmpty() || flush());
}

namespace {

const QString kNoMemoryToWrite = QStringLiteral("Not enough memory");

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

bool fail(WriteFailure &failure, const QString &reason, bool fileChanged = false)
{
    failure.reason = reason;
    failure.fileChanged = fileChanged;
    return false;
}

bool failErrno(WriteFailure &failure, bool fileChanged = false)
{
    return fail(failure, qt_error_string(errno), fileChanged);
}

class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Overwrites the file itself, keeping its inode and so every name and
// attribute it has.
bool writeInPlace(const QByteArray &path, const EntryStore &entries, WriteFailure &failure, LineEnd lineEnd)
{
    // Without waiting: should a named pipe have taken the file's place, the
    // open must not wait for a reader.
    const Descriptor fd(::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return failErrno(failure);
    struct stat before;
    if (::fstat(fd.get(), &before) != 0)
        return failErrno(failure);
    if (!S_ISREG(before.st_mode))
        return fail(failure, kNotRegularFile);

    // Taking the room first: a disk or a quota too full fails here, before a
    // byte of the old list is overwritten. Not every file system can. The
    // size stays as it is: a file grown here and killed before its end would
    // hold zero bytes where the list stops.
    const qint64 size = writtenSize(entries, lineEnd);
    // A reservation that keeps the size is not held to the file-size limit
    // the writes will be: that one is looked at here.
    if (rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(size) > limit.rlim_cur) {
        errno = EFBIG;
        return failErrno(failure);
    }
    if (size > 0) {
        int reserved;
        do {
            reserved = ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, size);
        } while (reserved != 0 && errno == EINTR);
        if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
            return failErrno(failure);
    }

    QFile file;
    if (!file.open(fd.get(), QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return fail(failure, file.errorString());
    try {
        if (!write(file, entries, lineEnd))
            return fail(failure, file.errorString(), true);
    } catch (const std::bad_alloc &) {
        return fail(failure, kNoMemoryToWrite, true);
    }
    const qint64 written = file.pos();
    file.close();
    if (::ftruncate(fd.get(), written) != 0 || ::fsync(fd.get()) != 0)
        return failErrno(failure, true);
    return true;
}

// Gives the new file the old one's owner, group and permission bits; false
// when it cannot have them.
bool takeOver(int fd, const struct stat &old)
{
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

enum class Replaced { Done, Failed, CannotReplace };

// The folder a path names its file in, and the file's own name.
std::pair<QByteArray, QByteArray> folderAndName(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {QByteArray("."), path};
    return {slash == 0 ? QByteArray("/") : path.first(slash), path.sliced(slash + 1)};
}

// Writes a new file beside the old one and renames it over it. Only
// CannotReplace leaves the old file to be written in place.
Replaced replace(
    const QByteArray &path, const struct stat *old, const EntryStore &entries, WriteFailure &failure, LineEnd lineEnd)
{
    const auto [folder, name] = folderAndName(path);
    QByteArray temporary;
    int created = -1;
    // A new file as any other the user makes: 0666 less the umask.
    for (int attempt = 0; created < 0 && attempt < 100; ++attempt) {
        temporary = folder + "/." + name + '.' + QByteArray::number(QRandomGenerator::system()->generate(), 36);
        created = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (created < 0 && errno != EEXIST)
            break;
    }
    const Descriptor fd(created);
    if (fd.get() < 0) {
        failErrno(failure);
        return old ? Replaced::CannotReplace : Replaced::Failed;
    }
    const auto discard = [&](Replaced replaced) {
        ::unlink(temporary.constData());
        return replaced;
    };
    if (old && !takeOver(fd.get(), *old))
        return discard(Replaced::CannotReplace);
    QFile file;
    // Unbuffered, so that every failed write shows at once.
    if (!file.open(fd.get(), QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return discard((fail(failure, file.errorString()), Replaced::Failed));
    if (!write(file, entries, lineEnd))
        return discard((fail(failure, file.errorString()), Replaced::Failed));
    file.close();
    if (::fsync(fd.get()) != 0)
        return discard((failErrno(failure), Replaced::Failed));
    if (::rename(temporary.constData(), path.constData()) != 0) {
        const bool refused = errno == EACCES || errno == EPERM || errno == EBUSY;
        failErrno(failure);
        return discard(old && refused ? Replaced::CannotReplace : Replaced::Failed);
    }
    return Replaced::Done;
}

// The file a path leads to through its symbolic links, there or not (a
// dangling link names a file still to make); the path itself when a link
// cannot be read.
QByteArray followLinks(QByteArray path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link;
        if (::lstat(path.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
            return path;
        QByteArray target(qsizetype(link.st_size > 0 ? link.st_size : PATH_MAX), Qt::Uninitialized);
        const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (length <= 0)
            return path;
        target.truncate(length);
        path = target.startsWith('/') ? target : folderAndName(path).first + '/' + target;
    }
    return path;
}

bool writeTo(const QByteArray &linkedPath, const EntryStore &entries, WriteFailure &failure, LineEnd lineEnd)
{
    const QByteArray nativePath = followLinks(linkedPath);
    struct stat old;
    const bool exists = ::stat(nativePath.constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return fail(failure, kNotRegularFile);
    if (exists && old.st_nlink > 1)
        return writeInPlace(nativePath, entries, failure, lineEnd);
    switch (replace(nativePath, exists ? &old : nullptr, entries, failure, lineEnd)) {
    case Replaced::Done:
        return true;
    case Replaced::Failed:
        return false;
    case Replaced::CannotReplace:
        break;
    }
    return writeInPlace(nativePath, entries, failure, lineEnd);
}

} // namespace

bool writeFile(const QString &path, const EntryStore &entries, WriteFailure &failure)
{
    return writeFile(QFile::encodeName(path), entries, failure, LineEnd::CrLf);
}

bool writeFile(const QByteArray &path, const EntryStore &entries, WriteFailure &failure, LineEnd lineEnd)
{
    bool written = false;
    try {
        written = writeTo(path, entries, failure, lineEnd);
    } catch (const std::bad_alloc &) {
        // Only before a write in place has begun: that one tells for itself.
        return fail(failure, kNoMemoryToWrite);
    }
    if (written) // a way tried first may have left its reason
        failure = {};
    return written;
}

} // namespace ListFile
