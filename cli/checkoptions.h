// SPDX-License-Identifier: MIT
#pragma once

#include "proxyendpoint.h"
#include "replyjudge.h"

#include <QByteArrayList>
#include <QString>

#include <optional>

class QCommandLineParser;

// What a check run without the window is told to do.
struct CheckSettings
{
    QString url; // the target URL, "http://" or "https://" included
    int jobs = 0;
    int connectTimeoutMs = 0;
    ReplyRule reply;
    // Tried in turn for an entry written without a scheme.
    QList<ProxyProtocol> protocols{ProxyProtocol::Http};
    // A target certificate that does not verify is accepted.
    bool insecure = false;
    // The name servers asked, each ADDRESS[:PORT]; none for the system's.
    QStringList nameServers;
    // Paths as the system spells them, as the arguments gave them.
    QByteArray workingPath; // empty: working entries go to standard output
    QByteArray notWorkingPath;
    QByteArray reportPath;
    QByteArray uncheckedPath; // the entries not checked when a run is cut short
    QByteArrayList files; // "-" is standard input
};

// The options of the check mode (--check and the rest), and the two the
// window takes too (--reply-timeout, --expect): one parser knows them all,
// so --help lists them and either mode refuses what it does not take.
//
// The parser is handed the arguments one byte a character, as the window's
// command line reads them, so every value is the bytes the system gave:
// file names stay those bytes, the URL is read as text in the locale, and
// a reason that quotes a value gives it back as the same bytes.
namespace CheckOptions {

// A public list is mostly dead or silent entries, each holding its job for
// a whole time-out: 64 at once gets through them 64 times as fast as one at
// a time, while staying far below the 1024 open files a process gets by
// default and the connection tables of home routers.
constexpr int kDefaultJobs = 64;
constexpr int kMostJobs = 4096;
constexpr int kDefaultConnectTimeoutS = 20; // the window's
// A script must end: a silent proxy is given up after this long.
constexpr int kDefaultReplyTimeoutS = 10;

void addTo(QCommandLineParser &parser);

// Whether the arguments, as main() gets them, ask for the check mode: it is
// chosen before any application object is made, so that it never needs a
// display.
// --help, --help-all or --version among them as well are answered as
// without --check.
bool requested(int argc, char **argv);

// The window's opt-ins, or nothing and a one-line reason for a usage error
// (a bad value, or an option only the check mode takes).
std::optional<ReplyRule> windowRule(const QCommandLineParser &parser, QString &error);

// The check mode's settings, or nothing and a one-line reason.
std::optional<CheckSettings> checkSettings(const QCommandLineParser &parser, QString &error);

} // namespace CheckOptions
