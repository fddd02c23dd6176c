// SPDX-License-Identifier: MIT
#include "safefilewriter.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include <climits>

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace SafeFileWriter {

namespace {

const QString kNoMemoryToWrite = QStringLiteral("Not enough memory");

bool fail(Failure &failure, const QString &reason, bool fileChanged = false)
{
    failure.reason = reason;
    failure.fileChanged = fileChanged;
    return false;
}

bool failErrno(Failure &failure, bool fileChanged = false)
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
bool writeInPlace(const QByteArray &path, const Contents &contents, Failure &failure)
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
    // byte of the old contents is overwritten. Not every file system can.
    // The size stays as it is: a file grown here and killed before its end
    // would hold zero bytes where the new contents stop.
    const qint64 size = contents.size();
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
        if (!contents.write(file))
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

// An extended attribute's name and value.
using Attribute = std::pair<QByteArray, QByteArray>;

// What one of the *xattr calls gives, asked for its size first and then
// again should it have grown in between; nothing, errno set, when it fails.
template <typename Call> std::optional<QByteArray> attributeBytes(Call call)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        const ssize_t got = call(bytes.data(), size_t(size));
        if (got >= 0) {
            bytes.truncate(got);
            return bytes;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
    errno = ERANGE;
    return std::nullopt;
}

// The file's extended attributes, for a new file to take: those of the user
// namespace, which its owner may set on any file of theirs. Nothing when it
// has one of another (an ACL, a security label, a trusted attribute), which
// a new file could not be sure to get as it was, or when they cannot be
// read: the file is then written in place, and keeps them.
std::optional<QList<Attribute>> userAttributes(const QByteArray &path)
{
    const char *const file = path.constData();
    const std::optional<QByteArray> names
        = attributeBytes([file](char *list, size_t size) { return ::listxattr(file, list, size); });
    if (!names)
        return errno == ENOTSUP ? std::optional<QList<Attribute>>(QList<Attribute>()) : std::nullopt;
    QList<Attribute> attributes;
    // Each name ends in a NUL.
    for (const QByteArray &named : names->split('\0')) {
        if (named.isEmpty())
            continue;
        if (!named.startsWith("user."))
            return std::nullopt;
        const std::optional<QByteArray> value = attributeBytes(
            [file, &named](char *bytes, size_t size) { return ::getxattr(file, named.constData(), bytes, size); });
        if (!value)
            return std::nullopt;
        attributes.append({named, *value});
    }
    return attributes;
}

bool setAttributes(int fd, const QList<Attribute> &attributes)
{
    for (const auto &[name, value] : attributes) {
        if (::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            return false;
    }
    return true;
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

// The file there before, for the new one to take after.
struct OldFile
{
    struct stat status;
    QList<Attribute> attributes;
};

// A name for a new file beside the one named, hidden, most likely not taken.
QByteArray temporaryName(const QByteArray &folder, const QByteArray &name)
{
    return folder + "/." + name + '.' + QByteArray::number(QRandomGenerator::system()->generate(), 36);
}

// Writes a new file beside the old one and renames it over it. Only
// CannotReplace leaves the old file to be written in place.
Replaced replace(const QByteArray &path, const OldFile *old, const Contents &contents, Failure &failure)
{
    const auto [folder, name] = folderAndName(path);
    QByteArray temporary;
    int created = -1;
    // A new file as any other the user makes: 0666 less the umask.
    for (int attempt = 0; created < 0 && attempt < 100; ++attempt) {
        temporary = temporaryName(folder, name);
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
    // The attributes while the new file is still its maker's to write: a
    // user attribute takes write permission, which the old bits may deny.
    if (old && (!setAttributes(fd.get(), old->attributes) || !takeOver(fd.get(), old->status)))
        return discard(Replaced::CannotReplace);
    QFile file;
    // Unbuffered, so that every failed write shows at once.
    if (!file.open(fd.get(), QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return discard((fail(failure, file.errorString()), Replaced::Failed));
    bool written = false;
    try {
        written = contents.write(file);
    } catch (const std::bad_alloc &) {
        discard(Replaced::Failed);
        throw;
    }
    if (!written)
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

// Copies what the file holds from its start to the device.
bool copyFile(int from, QIODevice &to)
{
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(from, chunk.data(), size_t(chunk.size()), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::system_error(errno, std::generic_category());
        if (got == 0)
            return true;
        at += got;
        for (qsizetype done = 0; done < got;) {
            const qint64 written = to.write(chunk.constData() + done, got - done);
            if (written <= 0)
                return false;
            done += written;
        }
    }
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

bool writeTo(const QByteArray &linkedPath, const Contents &contents, Failure &failure)
{
    const QByteArray nativePath = followLinks(linkedPath);
    OldFile old;
    const bool exists = ::stat(nativePath.constData(), &old.status) == 0;
    if (exists && !S_ISREG(old.status.st_mode))
        return fail(failure, kNotRegularFile);
    if (exists && old.status.st_nlink > 1)
        return writeInPlace(nativePath, contents, failure);
    if (exists) {
        std::optional<QList<Attribute>> attributes = userAttributes(nativePath);
        if (!attributes)
            return writeInPlace(nativePath, contents, failure);
        old.attributes = std::move(*attributes);
    }
    switch (replace(nativePath, exists ? &old : nullptr, contents, failure)) {
    case Replaced::Done:
        return true;
    case Replaced::Failed:
        return false;
    case Replaced::CannotReplace:
        break;
    }
    return writeInPlace(nativePath, contents, failure);
}

// Puts a file written beside the target in its place, a name given first
// to one that has none (named then holds it until it is renamed).
Replaced placeFile(int fd, QByteArray &named, const QByteArray &target, const OldFile *old, Failure &failure)
{
    if (old && (!setAttributes(fd, old->attributes) || !takeOver(fd, old->status)))
        return Replaced::CannotReplace;
    if (::fsync(fd) != 0)
        return (failErrno(failure), Replaced::Failed);
    if (named.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        const QByteArray folder = folderAndName(target).first;
        const QByteArray name = folderAndName(target).second;
        for (int attempt = 0; named.isEmpty() && attempt < 100; ++attempt) {
            const QByteArray tried = temporaryName(folder, name);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, tried.constData(), AT_SYMLINK_FOLLOW) == 0)
                named = tried;
            else if (errno != EEXIST)
                break;
        }
        if (named.isEmpty())
            return (failErrno(failure), old ? Replaced::CannotReplace : Replaced::Failed);
    }
    if (::rename(named.constData(), target.constData()) != 0) {
        const bool refused = errno == EACCES || errno == EPERM || errno == EBUSY;
        failErrno(failure);
        ::unlink(named.constData());
        named.clear();
        return old && refused ? Replaced::CannotReplace : Replaced::Failed;
    }
    named.clear();
    return Replaced::Done;
}

} // namespace

bool writeFile(const QByteArray &path, const Contents &contents, Failure &failure)
{
    bool written = false;
    try {
        written = writeTo(path, contents, failure);
    } catch (const std::bad_alloc &) {
        // Only before a write in place has begun: that one tells for itself.
        return fail(failure, kNoMemoryToWrite);
    }
    if (written) // a way tried first may have left its reason
        failure = {};
    return written;
}

PendingFile::~PendingFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_named.isEmpty())
        ::unlink(m_named.constData());
}

bool PendingFile::open(const QByteArray &path, Failure &failure)
{
    m_target = followLinks(path);
    const auto [folder, name] = folderAndName(m_target);
    // Readable too: written in place, it is copied over the target.
    m_fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (m_fd >= 0)
        return true;
    for (int attempt = 0; m_fd < 0 && attempt < 100; ++attempt) {
        m_named = temporaryName(folder, name);
        m_fd = ::open(m_named.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd >= 0)
        return true;
    m_named.clear();
    // A folder that takes no new file: the target, if there, is written in
    // place at the end, from a file elsewhere.
    const int why = errno;
    m_cannotReplace = qt_error_string(why);
    m_fd = ::open(QFile::encodeName(QDir::tempPath()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        return true;
    errno = why;
    return failErrno(failure);
}

bool PendingFile::append(QByteArrayView bytes, Failure &failure)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(m_fd, bytes.data() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return failErrno(failure);
        }
        done += written;
    }
    return true;
}

bool PendingFile::commit(Failure &failure)
{
    try {
        OldFile old;
        const bool exists = ::stat(m_target.constData(), &old.status) == 0;
        if (exists && !S_ISREG(old.status.st_mode))
            return fail(failure, kNotRegularFile);
        bool inPlace = exists && old.status.st_nlink > 1;
        if (exists && !inPlace) {
            std::optional<QList<Attribute>> attributes = userAttributes(m_target);
            inPlace = !attributes;
            if (attributes)
                old.attributes = std::move(*attributes);
        }
        if (!exists && !m_cannotReplace.isEmpty())
            return fail(failure, m_cannotReplace);
        if (!inPlace && m_cannotReplace.isEmpty()) {
            switch (placeFile(m_fd, m_named, m_target, exists ? &old : nullptr, failure)) {
            case Replaced::Done:
                failure = {};
                return true;
            case Replaced::Failed:
                return false;
            case Replaced::CannotReplace:
                break;
            }
        }
        const int from = m_fd;
        const Contents copy{[from] {
                                struct stat status;
                                return ::fstat(from, &status) == 0 ? qint64(status.st_size) : qint64(0);
                            },
            [from](QIODevice &device) { return copyFile(from, device); }};
        if (!writeInPlace(m_target, copy, failure))
            return false;
        failure = {};
        return true;
    } catch (const std::bad_alloc &) {
        return fail(failure, kNoMemoryToWrite);
    } catch (const std::system_error &error) {
        return fail(failure, qt_error_string(error.code().value()), true);
    }
}

} // namespace SafeFileWriter
