// SPDX-License-Identifier: MIT
#include "outputtarget.h"

#include <QDir>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : path.first(slash);
}

QByteArray realFolder(const QByteArray &folder)
{
    char resolved[PATH_MAX];
    return ::realpath(folder.constData(), resolved) ? QByteArray(resolved) : folder;
}

} // namespace

OutputTarget OutputTarget::inspect(const QByteArray &path, bool asStream)
{
    OutputTarget target;
    struct stat there;
    if (path == "-") {
        target.kind = Kind::StandardOutput;
        if (::fstat(STDOUT_FILENO, &there) != 0) {
            target.problem = qt_error_string(errno);
            return target;
        }
    } else if (::stat(path.constData(), &there) == 0) {
        // /dev/stdout, /dev/fd/1 and their kin are standard output itself,
        // written through its own descriptor so that a file it is keeps
        // the offset the shell shares.
        struct stat out;
        if (::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == there.st_dev && out.st_ino == there.st_ino
            && !S_ISCHR(there.st_mode)) {
            target.kind = Kind::StandardOutput;
            target.device = there.st_dev;
            target.inode = there.st_ino;
            return target;
        }
        if (S_ISDIR(there.st_mode)) {
            target.problem = QStringLiteral("Is a folder");
            return target;
        }
        target.kind = S_ISREG(there.st_mode) && !asStream ? Kind::ListFile : Kind::Stream;
        // A list file replaced whole needs its folder; one written in place
        // (another hard link, a folder that takes no new file) the file.
        if (::access(path.constData(), W_OK) != 0
            && (target.kind != Kind::ListFile || ::access(folderOf(path).constData(), W_OK | X_OK) != 0)) {
            target.problem = qt_error_string(errno);
            return target;
        }
    } else {
        if (errno != ENOENT) {
            target.problem = qt_error_string(errno);
            return target;
        }
        const QByteArray folder = folderOf(path);
        if (::access(folder.constData(), W_OK | X_OK) != 0) {
            target.problem = qt_error_string(errno);
            return target;
        }
        target.kind = asStream ? Kind::Stream : Kind::ListFile;
        const qsizetype slash = path.lastIndexOf('/');
        target.absolutePath = realFolder(folder) + '/' + (slash < 0 ? path : path.sliced(slash + 1));
        return target;
    }
    target.device = there.st_dev;
    target.inode = there.st_ino;
    target.isCharacterDevice = S_ISCHR(there.st_mode);
    return target;
}

bool OutputTarget::sameFileAs(const OutputTarget &other) const
{
    if (isCharacterDevice || other.isCharacterDevice)
        return false;
    if (!absolutePath.isEmpty() || !other.absolutePath.isEmpty())
        return absolutePath == other.absolutePath;
    return device == other.device && inode == other.inode;
}
