// SPDX-License-Identifier: MIT
#include "checkcommand.h"

#include "checklist.h"
#include "checkoptions.h"
#include "checkrun.h"
#include "exitstatus.h"
#include "listfile.h"
#include "terminationsignals.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace {

int complain(const QString &what)
{
    QString name = QFileInfo(QCoreApplication::arguments().value(0)).fileName();
    if (name.isEmpty())
        name = QStringLiteral("gatelark");
    // What came from the arguments goes back out as the same bytes.
    std::fputs((name + QLatin1String(": ") + what + u'\n').toLatin1().constData(), stderr);
    return ExitStatus::kTrouble;
}

// Every entry of the files, in order, each read as Load reads it; nothing
// and why for the first one that cannot be read.
std::optional<EntryStore> readLists(const QList<QByteArray> &files, QString &error)
{
    EntryStore all;
    for (const QByteArray &path : files) {
        QString reason;
        std::optional<QByteArray> bytes;
        if (path == "-") {
            QFile input;
            if (input.open(STDIN_FILENO, QIODevice::ReadOnly))
                bytes = ListFile::readBytes(input, reason);
            else
                reason = input.errorString();
        } else {
            bytes = ListFile::readFileBytes(path, reason);
        }
        std::optional<EntryStore> entries;
        if (bytes)
            entries = CheckList::entries(*bytes);
        if (!entries) {
            error = QStringLiteral("Could not load the proxy list file \"%1\": %2")
                        .arg(path == "-" ? QStringLiteral("standard input") : QString::fromLatin1(path),
                            reason.isEmpty() ? ListFile::kNoMemory : reason);
            return std::nullopt;
        }
        all.appendStore(std::move(*entries));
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
        return complain(error);
    std::optional<EntryStore> entries = readLists(settings.files, error);
    if (!entries)
        return complain(error);

    // Only now: until the lists are read, Ctrl-C ends a read that waits on
    // a terminal as it ends any program. The run stops, writes what it found
    // and exits with 128 and the signal's number.
    CheckRun checkRun(settings, std::move(*entries));
    const TerminationSignals stopSignals(
        {SIGINT, SIGTERM}, [&checkRun](int signalNumber) { checkRun.stop(ExitStatus::stoppedBy(signalNumber)); });
    int status = ExitStatus::kTrouble;
    QObject::connect(
        &checkRun, &CheckRun::finished, &app,
        [&status](int exitStatus, const QString &failure) {
            if (!failure.isEmpty())
                complain(failure);
            status = exitStatus;
            QCoreApplication::exit(exitStatus);
        },
        Qt::QueuedConnection);
    if (!checkRun.start(error))
        return complain(error);
    app.exec();
    return status;
}

} // namespace CheckCommand
