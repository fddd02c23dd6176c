// SPDX-License-Identifier: MIT
#pragma once

// Files of the kinds a file dialog can hand over, and the view an ordinary
// user has of them, for tests of what reading and writing list files does.
// Qt Core only: the tests that start the real program use it too.

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// Checks file permissions as an ordinary user while it lives, even when the
// test runs as root, who reads every file: a file system user other than 0
// drops the capability that overrides permissions.
class AsOrdinaryUser
{
public:
    static constexpr uid_t kNobody = 65534;

    AsOrdinaryUser()
        : m_old(setfsuid(kNobody))
    {
    }
    ~AsOrdinaryUser() { setfsuid(m_old); }
    AsOrdinaryUser(const AsOrdinaryUser &) = delete;
    AsOrdinaryUser &operator=(const AsOrdinaryUser &) = delete;

private:
    uid_t m_old;
};

enum class SpecialFile { NamedPipe, Socket, Device };

// Makes one at path; false, with errno telling why, when this process may
// not. The device is a null device of its own, so that nothing done to it
// can do harm; making it takes root.
inline bool makeSpecialFile(SpecialFile kind, const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case SpecialFile::NamedPipe:
        return ::mkfifo(native.constData(), 0666) == 0;
    case SpecialFile::Device:
        return ::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case SpecialFile::Socket:
        break;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(native.size()) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // The socket file stays once the socket is closed; opening it fails.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    const int reason = errno;
    ::close(fd);
    errno = reason;
    return bound;
}

// A file's whole content; "<unreadable>" when it cannot be read, so that a
// comparison fails with a word on why.
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Makes the file hold exactly these bytes; false when it could not.
inline bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
