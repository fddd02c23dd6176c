// SPDX-License-Identifier: MIT
#include "listfile.h"

#include "entrylist.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ListFile {

namespace {

constexpr qsizetype kChunk = 64 * 1024;

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// One field from in on, by the rules in the header: hands every byte of it
// but the quotes to keep, which drops the blanks, and returns where the
// next field starts; another tells whether there is one.
template<typename Keep>
const char *readField(const char *in, const char *const end, bool &another, Keep &&keep)
{
    while (in != end && isBlank(*in))
        ++in;
    if (in != end && *in == '"') {
        ++in;
        while (in != end && *in != '"' && !isLineEnd(*in))
            keep(*in++);
        if (in != end && *in == '"')
            ++in;
    }
    while (in != end && *in != ',' && !isLineEnd(*in))
        keep(*in++);

    if (in == end) {
        another = false;
    } else if (*in == ',') {
        ++in;
        another = true;
    } else {
        if (*in++ == '\r' && in != end && *in == '\n')
            ++in;
        another = in != end;
    }
    return in;
}

// An entry the reader would split at a comma or unquote goes out quoted: its
// text up to its first quote inside the quotes, the rest after them, where
// the reader keeps quotes as they are. Every entry a list file can give comes
// back as itself; one with a comma after a quote, which none can, cannot.
bool needsQuotes(const QByteArray &entry)
{
    return entry.contains(',') || entry.startsWith('"');
}

// The same for the entry before it becomes Latin-1, which keeps commas and
// quotes and makes no other character one.
bool needsQuotes(const QString &entry)
{
    return entry.contains(u',') || entry.startsWith(u'"');
}

void appendEntry(QByteArray &out, const QByteArray &entry)
{
    if (!needsQuotes(entry)) {
        out += entry;
        return;
    }
    const qsizetype quote = entry.indexOf('"');
    const qsizetype split = quote < 0 ? entry.size() : quote;
    out += '"';
    out += QByteArrayView(entry).first(split);
    out += '"';
    out += QByteArrayView(entry).sliced(split);
}

} // namespace

QString Fields::at(qsizetype index) const
{
    const qsizetype start = index == 0 ? 0 : m_ends[size_t(index - 1)];
    return QString::fromLatin1(m_bytes.constData() + start, m_ends[size_t(index)] - start);
}

Fields parse(QByteArrayView bytes)
{
    Fields fields;
    // No field keeps more bytes than the file has, so one buffer of that size
    // takes them all.
    fields.m_bytes.resize(bytes.size());
    char *out = fields.m_bytes.data();
    char *const first = out;
    const char *in = bytes.data();
    const char *const end = in + bytes.size();
    const auto keep = [&out](char c) {
        if (!isBlank(c))
            *out++ = c;
    };

    bool another = !bytes.isEmpty();
    while (another) {
        in = readField(in, end, another, keep);
        fields.m_ends.push_back(out - first);
    }
    fields.m_bytes.truncate(out - first);
    fields.m_bytes.squeeze();
    return fields;
}

FieldReader::FieldReader(QByteArrayView bytes)
    : m_in(bytes.data())
    , m_end(bytes.data() + bytes.size())
    , m_another(!bytes.isEmpty())
{
}

QString FieldReader::next()
{
    const char *const start = m_in;
    // Past the field first, so that one that cannot be held is skipped.
    m_in = readField(start, m_end, m_another, [](char) {});
    m_field.clear();
    bool another = false;
    readField(start, m_end, another, [this](char c) {
        if (!isBlank(c))
            m_field.push_back(c);
    });
    return QString::fromLatin1(m_field.data(), qsizetype(m_field.size()));
}

std::optional<QByteArray> readBytes(QIODevice &device, QString *error)
{
    try {
        QByteArray bytes;
        if (!device.isSequential())
            bytes.reserve(qMax(device.size() - device.pos(), qint64(0)) + kChunk);
        for (;;) {
            const qsizetype old = bytes.size();
            bytes.resize(old + kChunk);
            const qint64 got = device.read(bytes.data() + old, kChunk);
            if (got < 0) {
                *error = device.errorString();
                return std::nullopt;
            }
            bytes.truncate(old + got);
            if (got == 0)
                break;
        }
        return bytes;
    } catch (const std::bad_alloc &) {
        *error = QStringLiteral("Not enough memory to hold the whole file");
        return std::nullopt;
    }
}

std::optional<QByteArray> readFileBytes(const QString &path, QString *error)
{
    // Opening a named pipe waits for a writer, and a device may never end:
    // only a plain file is read.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *error = kNotRegularFile;
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    return readBytes(file, error);
}

namespace {

std::optional<Fields> parsed(const std::optional<QByteArray> &bytes, QString *error)
{
    if (!bytes)
        return std::nullopt;
    try {
        return parse(*bytes);
    } catch (const std::bad_alloc &) {
        *error = QStringLiteral("Not enough memory to hold the whole file");
        return std::nullopt;
    }
}

} // namespace

std::optional<Fields> read(QIODevice &device, QString *error)
{
    return parsed(readBytes(device, error), error);
}

std::optional<Fields> readFile(const QString &path, QString *error)
{
    return parsed(readFileBytes(path, error), error);
}

bool write(QIODevice &device, const EntryList &list)
{
    QByteArray chunk;
    chunk.reserve(kChunk + 256);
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
    for (qsizetype i = 0; i < list.count(); ++i) {
        appendEntry(chunk, list.item(i).toLatin1());
        chunk += "\r\n";
        if (chunk.size() >= kChunk && !flush())
            return false;
    }
    return chunk.isEmpty() || flush();
}

namespace {

// The bytes write() gives for the list: each entry is one byte a character,
// two more for quotes and two for the line end.
qint64 writtenSize(const EntryList &list)
{
    qint64 size = 0;
    for (qsizetype i = 0; i < list.count(); ++i) {
        const QString entry = list.item(i);
        size += entry.size() + (needsQuotes(entry) ? 2 : 0) + 2;
    }
    return size;
}

bool fail(WriteFailure *failure, const QString &reason, bool fileChanged = false)
{
    failure->reason = reason;
    failure->fileChanged = fileChanged;
    return false;
}

bool failErrno(WriteFailure *failure, bool fileChanged = false)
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
bool writeInPlace(const QByteArray &path, const EntryList &list, WriteFailure *failure)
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
    // byte of the old list is overwritten. Not every file system can.
    const qint64 size = writtenSize(list);
    if (size > 0) {
        int reserved;
        do {
            reserved = ::fallocate(fd.get(), 0, 0, size);
        } while (reserved != 0 && errno == EINTR);
        if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
            const int reason = errno;
            // What was taken before the failure may have made the file longer.
            struct stat after;
            if (::fstat(fd.get(), &after) == 0 && after.st_size != before.st_size)
                (void)!::ftruncate(fd.get(), before.st_size);
            errno = reason;
            return failErrno(failure);
        }
    }

    QFile file;
    if (!file.open(fd.get(), QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return fail(failure, file.errorString());
    if (!write(file, list))
        return fail(failure, file.errorString(), true);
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

// Writes a new file beside the old one and renames it over it. Only
// CannotReplace leaves the old file to be written in place.
Replaced replace(const QString &path, const struct stat *old, const EntryList &list, WriteFailure *failure)
{
    QSaveFile file(path);
    // Unbuffered, so that every failed write marks the file as failed; a
    // buffer flushed only at commit could fail there unnoticed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail(failure, file.errorString());
        return old ? Replaced::CannotReplace : Replaced::Failed;
    }
    if (old && !takeOver(file.handle(), *old))
        return Replaced::CannotReplace;
    if (!write(file, list)) {
        fail(failure, file.errorString());
        file.cancelWriting();
        return Replaced::Failed;
    }
    if (!file.commit()) {
        fail(failure, file.errorString());
        return old && file.error() == QFileDevice::RenameError ? Replaced::CannotReplace : Replaced::Failed;
    }
    return Replaced::Done;
}

bool writeTo(const QString &path, const EntryList &list, WriteFailure *failure)
{
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat old;
    const bool exists = ::stat(nativePath.constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return fail(failure, kNotRegularFile);
    if (exists && old.st_nlink > 1)
        return writeInPlace(nativePath, list, failure);
    switch (replace(path, exists ? &old : nullptr, list, failure)) {
    case Replaced::Done:
        return true;
    case Replaced::Failed:
        return false;
    case Replaced::CannotReplace:
        break;
    }
    return writeInPlace(nativePath, list, failure);
}

} // namespace

bool writeFile(const QString &path, const EntryList &list, WriteFailure *failure)
{
    const bool written = writeTo(path, list, failure);
    if (written) // a way tried first may have left its reason
        *failure = {};
    return written;
}

} // namespace ListFile
