// SPDX-License-Identifier: MIT
#include "judgecommand.h"

#include "complaint.h"
#include "judgeserver.h"
#include "judgesettings.h"
#include "listenaddress.h"
#include "terminationsignals.h"
#include "usageerror.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>

namespace {

// Every connection is a descriptor: room for the most at once, the
// listeners and the event loop's own. Should it fail, the connections past
// the limit wait in the backlog until one closes.
void allowDescriptors()
{
    const rlim_t needed = rlim_t(JudgeServer::kMostConnections) + 64;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= needed)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : qMin(needed, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

namespace JudgeCommand {

int run(int argc, char **argv, const JudgeSettings &settings)
{
    QCoreApplication app(argc, argv);
    QString error;
    const std::optional<ListenAddress> where
        = ListenAddress::parse(Complaint::argumentText(settings.listenAddress), error);
    if (!where)
        return UsageError::print(error);

    allowDescriptors();
    // A log or URL reader that has gone away must not end the judge.
    std::signal(SIGPIPE, SIG_IGN);
    JudgeServer server;
    if (settings.verbose) {
        // One write a line: standard error is unbuffered.
        server.setLog([](const QByteArray &line) {
            const QByteArray ended = line + '\n';
            std::fwrite(ended.constData(), 1, size_t(ended.size()), stderr);
        });
    }
    const TerminationSignals stopSignals({SIGINT, SIGTERM}, [](int) { QCoreApplication::exit(0); });
    if (!server.listen(*where, error))
        return Complaint::print(error);
    for (const QByteArray &url : server.urls())
        std::fprintf(stdout, "%s\n", url.constData());
    std::fflush(stdout);
    return app.exec();
}

} // namespace JudgeCommand
