// SPDX-License-Identifier: MIT
#pragma once

#include "anonymity.h"
#include "proxyendpoint.h"
#include "replyjudge.h"
#include "tcpclient.h"

#include <QByteArrayList>
#include <QString>

#include <optional>

class GivenOptions;

// What a check run without the window is told to do.
struct CheckSettings
{
    QString url; // the target URL, "http://" or "https://" included, spaces as %20
    // The target is a judge: each working proxy is told with its anonymity
    // and exit address.
    bool judge = false;
    // The least anonymity a working proxy must show the judge.
    std::optional<AnonymityLevel> anonymity;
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
    QByteArray uncheckedPath; // empty: entries a signal leaves unchecked are not written
    QByteArrayList files; // "-" is standard input
};

// The values of the check mode's options (--check and the rest) and of the
// two the window takes too (--reply-timeout, --expect), as one reading of
// the command line gave them (GivenOptions): which options a mode takes is
// the table's business, what their values must be is decided here.
//
// Every value is the bytes the system gave: file names stay those bytes,
// the URL is read as text in the locale, and a reason that quotes a value
// gives it back, one character a byte, as the same bytes.
namespace CheckOptions {

// The names of the options read here, as the table of options spells them.
inline constexpr char kCheck[] = "check";
inline constexpr char kUrl[] = "url";
inline constexpr char kJobs[] = "jobs";
inline constexpr char kConnectTimeout[] = "connect-timeout";
inline constexpr char kReplyTimeout[] = "reply-timeout";
inline constexpr char kExpect[] = "expect";
inline constexpr char kWorking[] = "working";
inline constexpr char kNotWorking[] = "not-working";
inline constexpr char kReport[] = "report";
inline constexpr char kUnchecked[] = "unchecked";
inline constexpr char kProtocol[] = "protocol";
inline constexpr char kInsecure[] = "insecure";
inline constexpr char kDnsServers[] = "dns-servers";
inline constexpr char kJudge[] = "judge"; // with --check, the judge's URL
inline constexpr char kAnonymity[] = "anonymity";

// A public list is mostly dead or silent entries, each holding its job for
// a whole time-out: 64 at once gets through them 64 times as fast as one at
// a time, while staying far below the 1024 open files a process gets by
// default and the connection tables of home routers.
constexpr int kDefaultJobs = 64;
constexpr int kMostJobs = 4096;
// The window's, which the client keeps.
constexpr int kDefaultConnectTimeoutS = TcpClient::kDefaultConnectTimeoutMs / 1000;
// A script must end: a silent proxy is given up after this long.
constexpr int kDefaultReplyTimeoutS = 10;

// The window's opt-ins, or nothing and a one-line reason for a bad value.
std::optional<ReplyRule> windowRule(const GivenOptions &given, QString &error);

// The check mode's settings, its FILEs among them, or nothing and a
// one-line reason.
std::optional<CheckSettings> checkSettings(const GivenOptions &given, QString &error);

} // namespace CheckOptions
