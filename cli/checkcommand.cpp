// SPDX-License-Identifier: MIT
#include "checkcommand.h"

#include "checkoptions.h"
#include "checkrun.h"
#include "complaint.h"
#include "entrysource.h"
#include "exitstatus.h"
#include "standardstreams.h"
#include "terminationsignals.h"
#include "usageerror.h"

#include <QCoreApplication>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace {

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
    // Every list is opened before the first connection, so that one that
    // cannot be read fails the run at once; their entries are read as the
    // jobs take them. Counted first only for the progress line's total.
    EntrySource source;
    if (!source.open(settings.files, ::isatty(STDERR_FILENO) == 1, error))
        return Complaint::print(error);

    // Only now: until the lists are open, Ctrl-C ends an open that waits on
    // a named pipe as it ends any program. The run stops, writes what it
    // found and exits with 128 and the signal's number. A pipe whose reader
    // goes is told by the write that fails, not by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    CheckRun checkRun(settings, source);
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
