// SPDX-License-Identifier: MIT
#include "judgecommand.h"

#include "judgeserver.h"
#include "listenaddress.h"
#include "terminationsignals.h"

#include <QByteArrayView>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>

namespace {

constexpr int kTrouble = 2;

const QString kJudge = QStringLiteral("judge");
const QString kVerbose = QStringLiteral("verbose");

int complain(const QString &what)
{
    // What came from the arguments goes back out as the same bytes.
    std::fputs((QLatin1String("gatelark: ") + what + u'\n').toLatin1().constData(), stderr);
    return kTrouble;
}

// Each byte one character, as the other modes read them.
QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLatin1(argv[i]));
    return arguments;
}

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

bool requested(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        QByteArrayView argument(argv[i]);
        if (argument == "--")
            return false;
        if (argument.startsWith("--"))
            argument = argument.sliced(1);
        if (argument == "-judge" || argument.startsWith("-judge="))
            return true;
    }
    return false;
}

int run(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption({kJudge, QStringLiteral("Serves the judge's echo page on PORT, of ADDRESS or of every address."),
        QStringLiteral("[ADDRESS:]PORT")});
    parser.addOption({kVerbose, QStringLiteral("With --judge: logs one line a request on standard error.")});
    if (!parser.parse(argumentsOf(argc, argv)))
        return complain(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return complain(
            QStringLiteral("--judge takes no other argument, not '%1'").arg(parser.positionalArguments().first()));
    if (parser.values(kJudge).size() != 1)
        return complain(QStringLiteral("--judge is given once"));
    QString error;
    const std::optional<ListenAddress> where = ListenAddress::parse(parser.value(kJudge), error);
    if (!where)
        return complain(error);

    allowDescriptors();
    // A log or URL reader that has gone away must not end the judge.
    std::signal(SIGPIPE, SIG_IGN);
    JudgeServer server;
    if (parser.isSet(kVerbose)) {
        // One write a line: standard error is unbuffered.
        server.setLog([](const QByteArray &line) {
            const QByteArray ended = line + '\n';
            std::fwrite(ended.constData(), 1, size_t(ended.size()), stderr);
        });
    }
    const TerminationSignals stopSignals({SIGINT, SIGTERM}, [](int) { QCoreApplication::exit(0); });
    if (!server.listen(*where, error))
        return complain(error);
    for (const QByteArray &url : server.urls())
        std::fprintf(stdout, "%s\n", url.constData());
    std::fflush(stdout);
    return app.exec();
}

} // namespace JudgeCommand
