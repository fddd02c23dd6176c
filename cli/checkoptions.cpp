// SPDX-License-Identifier: MIT
#include "checkoptions.h"

#include "aresconfiguration.h"
#include "checktarget.h"
#include "complaint.h"
#include "controlcharacter.h"
#include "givenoptions.h"
#include "typedurl.h"

#include <cmath>

namespace {

// So that a reason quoting it gives back the bytes.
QString textOf(const GivenOptions &given, const char *name)
{
    return Complaint::argumentText(given.value(name));
}

// A time-out longer than this is a typing error, and would not fit a timer.
constexpr double kLongestTimeoutS = 1'000'000;

// Seconds as milliseconds: a positive number, decimals allowed.
std::optional<int> timeoutMs(const GivenOptions &given, const char *name, int defaultS, QString &error)
{
    if (!given.isSet(name))
        return defaultS * 1000;
    bool ok = false;
    const QString text = textOf(given, name);
    const double seconds = text.toDouble(&ok);
    const double ms = std::round(seconds * 1000);
    if (!ok || !std::isfinite(seconds) || ms < 1 || seconds > kLongestTimeoutS) {
        error = QStringLiteral("--%1 takes a number of seconds above 0, not '%2'").arg(QLatin1String(name), text);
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

std::optional<ReplyRule> replyRule(const GivenOptions &given, int defaultTimeoutS, QString &error)
{
    ReplyRule rule;
    const std::optional<int> timeout = timeoutMs(given, CheckOptions::kReplyTimeout, defaultTimeoutS, error);
    if (!timeout)
        return std::nullopt;
    rule.timeoutMs = *timeout;
    if (given.isSet(CheckOptions::kExpect)) {
        // The bytes as given: a page in UTF-8 holds the text as typed in a
        // UTF-8 terminal.
        rule.expect = given.value(CheckOptions::kExpect);
        if (rule.expect.isEmpty()) {
            error = QStringLiteral("--expect takes a text that is not empty");
            return std::nullopt;
        }
    }
    return rule;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Whether the URL starts with a scheme of its own ("ftp://", "file:",
// "mailto:"), which no proxy is asked for: a name of letters, digits, '+',
// '-' and '.' that starts with a letter, then a colon that is not a port's
// ("example.com:8080/" is a host and a port).
bool hasScheme(const QString &url)
{
    const qsizetype colon = url.indexOf(u':');
    if (colon < 1 || !isAsciiLetter(url[0]))
        return false;
    for (const QChar c : QStringView(url).first(colon)) {
        if (!isAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    const QStringView rest = QStringView(url).sliced(colon + 1);
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9')
        ++digits;
    const bool port = digits > 0 && (digits == rest.size() || QStringView(u"/?#").contains(rest[digits]));
    return !port;
}

} // namespace

namespace CheckOptions {

std::optional<ReplyRule> windowRule(const GivenOptions &given, QString &error)
{
    return replyRule(given, 0, error);
}

std::optional<CheckSettings> checkSettings(const GivenOptions &given, QString &error)
{
    CheckSettings settings;
    // The target is the --url, or the judge of --judge URL.
    settings.judge = given.isSet(kJudge);
    if (settings.judge && given.isSet(kUrl)) {
        error = QStringLiteral("--judge URL is the target: it goes without --url");
        return std::nullopt;
    }
    const char *const target = settings.judge ? kJudge : kUrl;
    const QString option = QLatin1String("--") + QLatin1String(target);
    if (given.isSet(kAnonymity)) {
        const QByteArray level = given.value(kAnonymity);
        if (!settings.judge) {
            error = QStringLiteral("--anonymity goes with --judge URL only");
            return std::nullopt;
        }
        if (level == "anonymous")
            settings.anonymity = AnonymityLevel::Anonymous;
        else if (level == "elite")
            settings.anonymity = AnonymityLevel::Elite;
        else {
            error = QStringLiteral("--anonymity takes anonymous or elite, not '%1'").arg(QString::fromLatin1(level));
            return std::nullopt;
        }
    }
    // What the URL dialog takes, so that every request is one the window
    // can send: control characters drop away as they do from its box, and
    // it takes no "http://", but a leading one is simply dropped here. A
    // leading "https://" asks for the target over TLS, through a tunnel;
    // any other scheme is no target a proxy is asked for.
    QString url = QString::fromLocal8Bit(given.value(target));
    url.removeIf([](QChar c) { return isControlCharacter(c.unicode()); });
    const QLatin1String scheme = TypedUrl::kScheme;
    const QLatin1String tlsScheme("https://");
    QLatin1String taken = scheme;
    if (url.startsWith(tlsScheme, Qt::CaseInsensitive)) {
        url.remove(0, tlsScheme.size());
        taken = tlsScheme;
    } else if (url.startsWith(scheme, Qt::CaseInsensitive)) {
        url.remove(0, scheme.size());
    }
    if (hasScheme(url)) {
        error = QStringLiteral("%1 takes an http:// or https:// URL, not '%2'").arg(option, textOf(given, target));
        return std::nullopt;
    }
    if (url.isEmpty()) {
        error = given.isSet(target) ? QStringLiteral("%1 takes a URL that is not empty").arg(option)
                                    : QStringLiteral("--check needs --url URL");
        return std::nullopt;
    }
    if (TypedUrl::holdsScheme(url)) {
        error = QStringLiteral("%1 takes the URL without http://, as the URL dialog does").arg(option);
        return std::nullopt;
    }
    // A script's URL is often pasted from somewhere that showed it with its
    // spaces; a request line cannot carry one as it stands.
    url.replace(u' ', QLatin1String("%20"));
    settings.url = taken + url;
    if (taken == tlsScheme) {
        if (const QString problem = CheckTarget(settings.url).tunnelProblem(); !problem.isEmpty()) {
            error = QStringLiteral("%1: %2").arg(option, problem);
            return std::nullopt;
        }
    }
    // A judge is asked directly first, as through a tunnel: it needs a host.
    if (settings.judge) {
        if (const QString problem = CheckTarget(settings.url).tunnelProblem(); !problem.isEmpty()) {
            error = QStringLiteral("--judge: %1").arg(problem);
            return std::nullopt;
        }
    }

    settings.jobs = kDefaultJobs;
    if (given.isSet(kJobs)) {
        bool ok = false;
        settings.jobs = textOf(given, kJobs).toInt(&ok);
        if (!ok || settings.jobs < 1 || settings.jobs > kMostJobs) {
            error = QStringLiteral("--jobs takes a whole number from 1 to %1, not '%2'")
                        .arg(kMostJobs)
                        .arg(textOf(given, kJobs));
            return std::nullopt;
        }
    }
    const std::optional<int> connectTimeout = timeoutMs(given, kConnectTimeout, kDefaultConnectTimeoutS, error);
    if (!connectTimeout)
        return std::nullopt;
    settings.connectTimeoutMs = *connectTimeout;
    const std::optional<ReplyRule> rule = replyRule(given, kDefaultReplyTimeoutS, error);
    if (!rule)
        return std::nullopt;
    settings.reply = *rule;
    // The whole status line, however the network splits it: a script wants
    // the verdict the proxy gave, not the first packet's.
    settings.reply.status = StatusRule::StatusLine;
    // A judge's whole page is read, for what reached it.
    settings.reply.keepReply = settings.judge;
    if (given.isSet(kProtocol)) {
        const std::optional<QList<ProxyProtocol>> protocols = protocolList(textOf(given, kProtocol), error);
        if (!protocols)
            return std::nullopt;
        settings.protocols = *protocols;
    }
    settings.insecure = given.isSet(kInsecure);
    if (given.isSet(kDnsServers)) {
        for (const QString &server : textOf(given, kDnsServers).split(u',')) {
            const QString trimmed = server.trimmed();
            if (const QString problem = AresConfiguration::nameServerProblem(trimmed); !problem.isEmpty()) {
                error = QStringLiteral("--dns-servers: %1").arg(problem);
                return std::nullopt;
            }
            settings.nameServers.append(trimmed);
        }
    }

    for (const auto &[name, path] :
        {std::pair{kWorking, &settings.workingPath}, std::pair{kNotWorking, &settings.notWorkingPath},
            std::pair{kReport, &settings.reportPath}, std::pair{kUnchecked, &settings.uncheckedPath}}) {
        *path = given.value(name);
        if (given.isSet(name) && path->isEmpty()) {
            error = QStringLiteral("--%1 takes a file name that is not empty").arg(QLatin1String(name));
            return std::nullopt;
        }
    }
    settings.files = given.files();
    if (settings.files.isEmpty()) {
        error = QStringLiteral("--check needs at least one list FILE (- for standard input)");
        return std::nullopt;
    }
    return settings;
}

} // namespace CheckOptions
