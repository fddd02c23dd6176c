// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// What an output path of the check mode names, looked at before the run,
// so that a bad one fails before any connection is made and two outputs are
// never the same file.
struct OutputTarget
{
    enum class Kind {
        StandardOutput, // "-", or standard output by default
        Stream, // a named pipe, a device, a socket: written as results come
        ListFile, // a regular file, there or not: written whole at the end
    };

    Kind kind = Kind::StandardOutput;
    // The same file for two outputs: the same device and inode, or the same
    // path for one not there yet.
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray absolutePath; // for a file not there yet
    bool isCharacterDevice = false; // a terminal, /dev/null: may be shared
    QString problem; // why it cannot be written, or empty

    // A list file when the path is a regular file or nothing yet; asStream
    // makes a regular file a stream too (the report, written as it goes).
    static OutputTarget inspect(const QByteArray &path, bool asStream);
    bool sameFileAs(const OutputTarget &other) const;
};
