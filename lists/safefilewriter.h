// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

class QIODevice;

// Writes a file so that the file the user chose keeps being that file, and
// so that a failure, a full disk or the process killed part-way never
// leaves it with less than its old contents or the start of the new ones:
// - A regular file is replaced whole once every byte is written, with its
//   permission bits, owner, group and extended attributes of the user
//   namespace; on any failure it keeps its old contents.
// - A regular file with other hard links, whose owner, group or extended
//   attributes a new file could not take (an attribute of another
//   namespace: an ACL, a security label), or in a folder that takes no new
//   file (or cannot rename one over it), is written in place, so that every
//   name of it sees the new contents and it keeps all it has. Room for them
//   is taken first, without changing the file's size, so a full disk leaves
//   it as it was; the length is set last, so a write cut short (a failure,
//   the process killed) leaves the new contents' first bytes over the old
//   ones, and never adds a byte of its own.
// - A folder, named pipe, device or socket is refused and left untouched.
// - A path with nothing there yet gets a new file.
// Symbolic links are followed: their target is written. Touches nothing but
// that file and a temporary file beside it, and shows nothing: it may run
// on a thread of its own.
namespace SafeFileWriter {

// What goes into the file.
struct Contents
{
    // How many bytes write gives; asked only for a write in place.
    std::function<qint64()> size;
    // Writes them to the device, open for writing; false when a write
    // failed (the device's errorString() says why). May throw
    // std::bad_alloc.
    std::function<bool(QIODevice &)> write;
};

// Why writeFile() failed.
struct Failure
{
    QString reason;
    // The file there may have lost its old contents: only a write in place
    // can stop part-way.
    bool fileChanged = false;
};

// The path is as the system spells it, any bytes.
bool writeFile(const QByteArray &path, const Contents &contents, Failure &failure);

// A file written a piece at a time, as results come, that takes the place
// of the file at its path only when commit() is called, in the way
// writeFile() writes one: the pieces go into a file of their own beside it
// (without a name until commit() when the file system allows, so that a
// process killed part-way leaves nothing behind), which then replaces it
// whole, or, where writeFile() would write in place, is copied over it.
class PendingFile
{
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    // Makes the file the pieces go into; false and why when it cannot.
    bool open(const QByteArray &path, Failure &failure);
    // False and why when the bytes could not all be written.
    bool append(QByteArrayView bytes, Failure &failure);
    // Puts what was written in the file's place; the file there keeps its
    // old contents on failure (or, written in place, the first new bytes).
    bool commit(Failure &failure);

private:
    QByteArray m_target; // its links followed
    QByteArray m_named; // the file's own name, when it has one before commit()
    QString m_cannotReplace; // why it cannot take the target's place, if so
    int m_fd = -1;
};

// The reason given for a path that is not a regular file.
inline const QString kNotRegularFile = QStringLiteral("Not a regular file");

} // namespace SafeFileWriter
