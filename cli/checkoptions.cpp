// SPDX-License-Identifier: MIT
#include "checkoptions.h"

#include "aresconfiguration.h"
#include "checktarget.h"
#include "controlcharacter.h"

#include <QCommandLineParser>

#include <cmath>

namespace {

const QString kCheck = QStringLiteral("check");
const QString kUrl = QStringLiteral("url");
const QString kJobs = QStringLiteral("jobs");
const QString kConnectTimeout = QStringLiteral("connect-timeout");
const QString kReplyTimeout = QStringLiteral("reply-timeout");
const QString kExpect = QStringLiteral("expect");
const QString kWorking = QStringLiteral("working");
const QString kNotWorking = QStringLiteral("not-working");
const QString kReport = QStringLiteral("report");
const QString kProtocol = QStringLiteral("protocol");
const QString kInsecure = QStringLiteral("insecure");
const QString kDnsServers = QStringLiteral("dns-servers");
const QString kUnchecked = QStringLiteral("unchecked");

// A time-out longer than this is a typing error, and would not fit a timer.
constexpr double kLongestTimeoutS = 1'000'000;

// Seconds as milliseconds: a positive number, decimals allowed.
std::optional<int> timeoutMs(const QCommandLineParser &parser, const QString &name, int defaultS, QString &error)
{
    if (!parser.isSet(name))
        return defaultS * 1000;
    bool ok = false;
    const QString text = parser.value(name);
    const double seconds = text.toDouble(&ok);
    const double ms = std::round(seconds * 1000);
    if (!ok || !std::isfinite(seconds) || ms < 1 || seconds > kLongestTimeoutS) {
        error = QStringLiteral("--%1 takes a number of seconds above 0, not '%2'").arg(name, text);
        return std::nullopt;
    }
    return int(ms);
}

// "auto", or names of protocols separated by commas, each taken once.
std::optional<QList<ProxyProtocol>> protocolList(const QString &text, QString &error)
{
    QList<ProxyProtocol> protocols;
    for (const QString &name : text.split(u',')) {
        const QString trimmed = name.trimmed();
        if (trimmed.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
            for (const ProxyProtocol protocol : {ProxyProtocol::Http, ProxyProtocol::Socks5, ProxyProtocol::Socks4}) {
                if (!protocols.contains(protocol))
                    protocols.append(protocol);
            }
            continue;
        }
        const std::optional<ProxyProtocol> protocol = ProxyProtocols::fromScheme(trimmed.toLatin1());
        if (!protocol) {
            error = QStringLiteral("--protocol takes http, socks4, socks4a, socks5, socks5h or auto, separated by "
                                   "commas, not '%1'")
                        .arg(trimmed);
            return std::nullopt;
        }
        if (!protocols.contains(*protocol))
            protocols.append(*protocol);
    }
    return protocols;
}

std::optional<ReplyRule> replyRule(const QCommandLineParser &parser, int defaultTimeoutS, QString &error)
{
    ReplyRule rule;
    const std::optional<int> timeout = timeoutMs(parser, kReplyTimeout, defaultTimeoutS, error);
    if (!timeout)
        return std::nullopt;
    rule.timeoutMs = *timeout;
    if (parser.isSet(kExpect)) {
        // The bytes as given: a page in UTF-8 holds the text as typed in a
        // UTF-8 terminal.
        rule.expect = parser.value(kExpect).toLatin1();
        if (rule.expect.isEmpty()) {
            error = QStringLiteral("--expect takes a text that is not empty");
            return std::nullopt;
        }
    }
    return rule;
}

} // namespace

namespace CheckOptions {

void addTo(QCommandLineParser &parser)
{
    parser.addOptions({
        {kCheck,
            QStringLiteral("Checks the entries of the FILEs without a window, several at once, and prints each "
                           "working one on a line (host:port, or a proxy URL). FILE - is standard input. Exit "
                           "status 0 when at "
                           "least one entry is working, 1 when none is, 2 for a usage error or a file that cannot "
                           "be read or written.")},
        {kUrl,
            QStringLiteral("With --check: the target URL, as the URL dialog takes it (http:// may be left out); "
                           "https:// asks for it over TLS, through a tunnel."),
            QStringLiteral("URL")},
        {kJobs,
            QStringLiteral("With --check: up to N checks at once, each its own connection (default %1; 1 checks "
                           "in list order, as the window does).")
                .arg(kDefaultJobs),
            QStringLiteral("N")},
        {kConnectTimeout,
            QStringLiteral("With --check: how long the proxy's host name lookup may take, and then its connection "
                           "(default %1 each).")
                .arg(kDefaultConnectTimeoutS),
            QStringLiteral("S")},
        {kReplyTimeout,
            QStringLiteral("How long the reply may take once connected, and with --check each step before it (a "
                           "SOCKS or CONNECT handshake, TLS); a proxy still silent then is not working (default %1 "
                           "with --check; the window waits until Stop without it).")
                .arg(kDefaultReplyTimeoutS),
            QStringLiteral("S")},
        {kExpect,
            QStringLiteral("A proxy is working only when its status is 200 and TEXT is in the first megabyte of "
                           "its reply, read within the reply time-out."),
            QStringLiteral("TEXT")},
        {kWorking,
            QStringLiteral("With --check: writes the working entries to FILE, as Save does, not to "
                           "standard output."),
            QStringLiteral("FILE")},
        {kNotWorking, QStringLiteral("With --check: writes the entries that are not working to FILE, as Save does."),
            QStringLiteral("FILE")},
        {kReport, QStringLiteral("With --check: writes one JSON object per entry to FILE, in finishing order."),
            QStringLiteral("FILE")},
        {kProtocol,
            QStringLiteral("With --check: the protocols tried, in turn, for an entry written without a scheme, "
                           "until one works: http, socks4, socks4a, socks5 or socks5h, separated by commas; auto is "
                           "http,socks5,socks4 (default http)."),
            QStringLiteral("LIST")},
        {kInsecure,
            QStringLiteral("With --check and an https:// URL: a target whose certificate does not verify is "
                           "checked all the same (the report says it was not verified).")},
        {kUnchecked,
            QStringLiteral("With --check: on a signal, writes the entries not yet checked to FILE, so that the run "
                           "can be resumed."),
            QStringLiteral("FILE")},
        {kDnsServers,
            QStringLiteral("With --check: asks these name servers, not the system's, separated by commas, each "
                           "ADDRESS[:PORT] with an IPv6 address in brackets."),
            QStringLiteral("LIST")},
    });
}

bool requested(int argc, char **argv)
{
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        QByteArrayView argument(argv[i]);
        if (argument == "--")
            break;
        // One dash or two, as the parser reads them.
        if (argument.startsWith("--"))
            argument = argument.sliced(1);
        if (argument == "-check")
            check = true;
        else if (argument == "-h" || argument == "-help" || argument == "-help-all" || argument == "-v"
            || argument == "-version")
            return false;
    }
    return check;
}

std::optional<ReplyRule> windowRule(const QCommandLineParser &parser, QString &error)
{
    for (const QString &name : {kCheck, kUrl, kJobs, kConnectTimeout, kWorking, kNotWorking, kReport, kProtocol,
             kInsecure, kDnsServers, kUnchecked}) {
        if (parser.isSet(name)) {
            error = QStringLiteral("--%1 goes with --check only").arg(name);
            return std::nullopt;
        }
    }
    return replyRule(parser, 0, error);
}

std::optional<CheckSettings> checkSettings(const QCommandLineParser &parser, QString &error)
{
    CheckSettings settings;
    // What the URL dialog takes, so that every request is one the window
    // can send: control characters drop away as they do from its box, and
    // it takes no "http://", but a leading one is simply dropped here. A
    // leading "https://" asks for the target over TLS, through a tunnel.
    QString url = QString::fromLocal8Bit(parser.value(kUrl).toLatin1());
    url.removeIf([](QChar c) { return isControlCharacter(c.unicode()); });
    const QLatin1String scheme("http://");
    const QLatin1String tlsScheme("https://");
    QLatin1String given = scheme;
    if (url.startsWith(tlsScheme, Qt::CaseInsensitive)) {
        url.remove(0, tlsScheme.size());
        given = tlsScheme;
    } else if (url.startsWith(scheme, Qt::CaseInsensitive)) {
        url.remove(0, scheme.size());
    }
    if (url.isEmpty()) {
        error = parser.isSet(kUrl) ? QStringLiteral("--url takes a URL that is not empty")
                                   : QStringLiteral("--check needs --url URL");
        return std::nullopt;
    }
    if (url.contains(scheme, Qt::CaseInsensitive)) {
        error = QStringLiteral("--url takes the URL without http://, as the URL dialog does");
        return std::nullopt;
    }
    settings.url = given + url;
    if (given == tlsScheme) {
        if (const QString problem = CheckTarget(settings.url).tunnelProblem(); !problem.isEmpty()) {
            error = QStringLiteral("--url: %1").arg(problem);
            return std::nullopt;
        }
    }

    settings.jobs = kDefaultJobs;
    if (parser.isSet(kJobs)) {
        bool ok = false;
        settings.jobs = parser.value(kJobs).toInt(&ok);
        if (!ok || settings.jobs < 1 || settings.jobs > kMostJobs) {
            error = QStringLiteral("--jobs takes a whole number from 1 to %1, not '%2'")
                        .arg(kMostJobs)
                        .arg(parser.value(kJobs));
            return std::nullopt;
        }
    }
    const std::optional<int> connectTimeout = timeoutMs(parser, kConnectTimeout, kDefaultConnectTimeoutS, error);
    if (!connectTimeout)
        return std::nullopt;
    settings.connectTimeoutMs = *connectTimeout;
    const std::optional<ReplyRule> rule = replyRule(parser, kDefaultReplyTimeoutS, error);
    if (!rule)
        return std::nullopt;
    settings.reply = *rule;
    // The whole status line, however the network splits it: a script wants
    // the verdict the proxy gave, not the first packet's.
    settings.reply.status = StatusRule::StatusLine;
    if (parser.isSet(kProtocol)) {
        const std::optional<QList<ProxyProtocol>> protocols = protocolList(parser.value(kProtocol), error);
        if (!protocols)
            return std::nullopt;
        settings.protocols = *protocols;
    }
    settings.insecure = parser.isSet(kInsecure);
    if (parser.isSet(kDnsServers)) {
        for (const QString &server : parser.value(kDnsServers).split(u',')) {
            const QString trimmed = server.trimmed();
            if (const QString problem = AresConfiguration::nameServerProblem(trimmed); !problem.isEmpty()) {
                error = QStringLiteral("--dns-servers: %1").arg(problem);
                return std::nullopt;
            }
            settings.nameServers.append(trimmed);
        }
    }

    settings.workingPath = parser.value(kWorking).toLatin1();
    settings.notWorkingPath = parser.value(kNotWorking).toLatin1();
    settings.reportPath = parser.value(kReport).toLatin1();
    settings.uncheckedPath = parser.value(kUnchecked).toLatin1();
    for (const QString &name : {kWorking, kNotWorking, kReport, kUnchecked}) {
        if (parser.isSet(name) && parser.value(name).isEmpty()) {
            error = QStringLiteral("--%1 takes a file name that is not empty").arg(name);
            return std::nullopt;
        }
    }
    for (const QString &file : parser.positionalArguments())
        settings.files.append(file.toLatin1());
    if (settings.files.isEmpty()) {
        error = QStringLiteral("--check needs at least one list FILE (- for standard input)");
        return std::nullopt;
    }
    return settings;
}

} // namespace CheckOptions
