// SPDX-License-Identifier: MIT
#include "checkcommand.h"

#include "checklist.h"
#include "checkoptions.h"
#include "checkrun.h"
#include "complaint.h"
#include "exitstatus.h"
#include "listfile.h"
#include "standardstreams.h"
#include "terminationsignals.h"
#include "usageerror.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A stream to its end (standard input, a pipe, a device), whether or not
// it was handed over non-blocking: a read that would wait waits here, as
// reading the lists is all there is to do until they are read.
std::optional<QByteArray> readStream(int fd, QString &error)
{
    try {
        QByteArray bytes;
        constexpr qsizetype kChunk = 1 << 20;
        for (;;) {
            const qsizetype held = bytes.size();
            bytes.resize(held + kChunk);
            const ssize_t got = ::read(fd, bytes.data() + held, size_t(kChunk));
            bytes.truncate(held + qMax<ssize_t>(got, 0));
            if (got > 0)
                continue;
            if (got == 0)
                return bytes;
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd readable{fd, POLLIN, 0};
                ::poll(&readable, 1, -1);
                continue;
            }
            error = qt_error_string(errno);
            return std::nullopt;
        }
    } catch (const std::bad_alloc &) {
        error = ListFile::kNoMemory;
        return std::nullopt;
    }
}

// Every entry of the files, in order, each read as the check mode reads a
// list; nothing and why for the first one that cannot be read.
std::optional<EntryStore> readLists(const QList<QByteArray> &files, QString &error)
{
    EntryStore all;
    for (const QByteArray &path : files) {
        QString reason;
        std::optional<QByteArray> bytes;
        struct stat there;
        if (path == "-") {
            if (StandardStreams::wasClosed(STDIN_FILENO))
                reason = QStringLiteral("Standard input is closed");
            else
                bytes = readStream(STDIN_FILENO, reason);
        } else if (::stat(path.constData(), &there) == 0 && (S_ISFIFO(there.st_mode) || S_ISCHR(there.st_mode))) {
            // A pipe as the shell's <(...) gives one, read as standard input is.
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                reason = qt_error_string(errno);
            } else {
                bytes = readStream(fd, reason);
                ::close(fd);
            }
        } else {
            bytes = ListFile::readFileBytes(path, reason);
        }
        std::optional<EntryStore> entries;
        if (bytes)
            entries = CheckList::entries(*bytes);
        if (entries) {
            // Freed before the next file is read, so the lists are held
            // once and a file's bytes at most once beside them.
            bytes.reset();
            try {
                all.appendStore(std::move(*entries));
            } catch (const std::bad_alloc &) {
                entries.reset();
            }
        }
        if (!entries) {
            error = QStringLiteral("Could not load the proxy list file \"%1\": %2")
                        .arg(path == "-" ? QStringLiteral("standard input") : Complaint::argumentText(path),
                            reason.isEmpty() ? ListFile::kNoMemory : reason);
            return std::nullopt;
        }
    }
    return all;
}

// Each job may hold a socket, the one its client stands in for it, one
// being connected while the last one's reply is handled, and its host name
// lookup's.
bool allowDescriptorsFor(int jobs, QString &error)
{
    const rlim_t needed = rlim_t(jobs) * 4 + 64;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= needed)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) {
        error = QStringLiteral("--jobs %1 needs %2 open files, more than this system allows (%3)")
                    .arg(jobs)
                    .arg(qulonglong(needed))
                    .arg(qulonglong(limit.rlim_max));
        return false;
    }
    limit.rlim_cur = needed;
    // Should it fail, the checks past the limit say "Out of resources".
    ::setrlimit(RLIMIT_NOFILE, &limit);
    return true;
}

} // namespace

namespace CheckCommand {

int run(int argc, char **argv, const CheckSettings &settings)
{
    QCoreApplication app(argc, argv);

    QString error;
    if (!allowDescriptorsFor(settings.jobs, error))
        return Complaint::print(error);
    std::optional<EntryStore> entries = readLists(settings.files, error);
    if (!entries)
        return Complaint::print(error);

    // Only now: until the lists are read, Ctrl-C ends a read that waits on
    // a terminal as it ends any program. The run stops, writes what it found
    // and exits with 128 and the signal's number. A pipe whose reader goes
    // is told by the write that fails, not by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    CheckRun checkRun(settings, std::move(*entries));
    const TerminationSignals stopSignals({SIGINT, SIGTERM, SIGHUP},
        [&checkRun](int signalNumber) { checkRun.stop(ExitStatus::stoppedBy(signalNumber)); });
    int status = ExitStatus::kTrouble;
    QObject::connect(
        &checkRun, &CheckRun::finished, &app,
        [&status](int exitStatus, const QString &failure) {
            if (!failure.isEmpty())
                Complaint::print(failure);
            status = exitStatus;
            QCoreApplication::exit(exitStatus);
        },
        Qt::QueuedConnection);
    bool usageError = false;
    if (!checkRun.start(error, usageError))
        return usageError ? UsageError::print(error) : Complaint::print(error);
    app.exec();
    return status;
}

} // namespace CheckCommand
