// SPDX-License-Identifier: MIT
#include "fakeconnectproxy.h"
#include "fakejudge.h"
#include "fakeproxyserver.h"
#include "fakesocksserver.h"
#include "faketlsorigin.h"
#include "filefixtures.h"
#include "judgeserver.h"
#include "listenaddress.h"
#include "pendingevents.h"
#include "testcertificates.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QByteArray kOk = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>Welcome to the page</html>";
const QByteArray kTlsOk = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nSecret\n";

// What one run of the program gave.
struct Run
{
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QList<QJsonObject> report;
};

// What a row expects of its run: one entry, one report line.
struct Expected
{
    bool working = false;
    QByteArray printed = {}; // on standard output, without the newline; nothing when not working
    QVariant status = QVariant::fromValue(nullptr);
    QVariant error = QVariant::fromValue(nullptr);
    QVariant timeout = QVariant::fromValue(nullptr);
    QVariant protocol = QVariant::fromValue(nullptr);
    QVariant tls = QVariant::fromValue(nullptr); // {version, verified}
    int connections = 1; // to the proxies, counted by them
    QStringList asked = {}; // what the SOCKS and HTTP proxies were asked, in order
};

QVariant tls(bool verified)
{
    return QVariantMap{{"version", "TLSv1.3"}, {"verified", verified}};
}

QString addressTypeName(FakeSocksServer::AddressType type)
{
    switch (type) {
    case FakeSocksServer::Ipv4:
        return "ipv4";
    case FakeSocksServer::Name:
        return "name";
    case FakeSocksServer::Ipv6:
        return "ipv6";
    case FakeSocksServer::NoAddress:
        break;
    }
    return "none";
}

QString described(const FakeSocksServer::Request &request)
{
    if (request.version != 4 && request.version != 5)
        return "not SOCKS";
    QString text = QString("socks%1").arg(request.version);
    if (request.loggedIn)
        text += " login " + QString::fromLatin1(request.user + ':' + request.password);
    if (request.command != 0) {
        text += QString(" connect %1 %2:%3")
                    .arg(addressTypeName(request.addressType), QString::fromLatin1(request.host))
                    .arg(request.port);
    }
    if (request.version == 4 && !request.user.isEmpty())
        text += " user " + QString::fromLatin1(request.user);
    return text;
}

QString described(const FakeConnectProxy::Request &request)
{
    QString text = QString::fromLatin1(request.method + ' ' + request.target);
    if (!request.authorization.isEmpty())
        text += ' ' + QString::fromLatin1(request.authorization);
    return text;
}

QString basic(const QByteArray &userAndPassword)
{
    return "Basic " + QString::fromLatin1(userAndPassword.toBase64());
}

} // namespace

Q_DECLARE_METATYPE(Expected)

// The check mode of the real program, in a child process without a display,
// speaking each protocol to fake proxies on 127.0.0.1 in this process,
// which open real tunnels to fake origins here.
class TestProtocols : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void check_reportsWhatTheProxyDid_data();
    void check_reportsWhatTheProxyDid();
    void judge_tellsWhatReachedIt_data();
    void judge_tellsWhatReachedIt();

private:
    Run check(const QString &entry, const QStringList &options);
    // The proxies whose requests are told apart, then the rest.
    QList<FakeSocksServer *> socksProxies()
    {
        return {&m_socks4, &m_socks5, &m_socks5Password, &m_stall, &m_answersHttp, &m_noMethod, &m_refusesConnect,
            &m_shortReply};
    }
    QList<FakeConnectProxy *> httpProxies() { return {&m_connect, &m_connectPassword, m_intercepting.get()}; }
    int proxyConnections();
    QStringList askedSince(const QList<int> &before);
    QList<int> requestCounts();

    QTemporaryDir m_files;
    std::unique_ptr<TestCertificates> m_trusted; // in the child's SSL_CERT_FILE
    std::unique_ptr<TestCertificates> m_stranger; // the intercepting proxy's authority, trusted nowhere
    FakeProxyServer m_origin{FakeProxyServer::Behaviour::Reply, kOk}; // at the end of the tunnels
    FakeProxyServer m_http{FakeProxyServer::Behaviour::Reply, kOk};
    FakeProxyServer m_http6{FakeProxyServer::Behaviour::Reply, kOk}; // on ::1
    bool m_hasIpv6 = false;
    FakeSocksServer m_socks4{FakeSocksServer::Behaviour::Socks4};
    FakeSocksServer m_socks5{FakeSocksServer::Behaviour::Socks5};
    FakeSocksServer m_socks5Password{FakeSocksServer::Behaviour::Socks5Password};
    FakeSocksServer m_stall{FakeSocksServer::Behaviour::StallAfterGreeting};
    FakeSocksServer m_answersHttp{FakeSocksServer::Behaviour::AnswerHttp};
    FakeSocksServer m_noMethod{FakeSocksServer::Behaviour::NoAcceptableMethod};
    FakeSocksServer m_refusesConnect{FakeSocksServer::Behaviour::RefuseConnect};
    FakeSocksServer m_shortReply{FakeSocksServer::Behaviour::ShortConnectReply};
    FakeConnectProxy m_connect;
    FakeConnectProxy m_connectPassword;
    std::unique_ptr<FakeConnectProxy> m_intercepting;
    std::unique_ptr<FakeTlsOrigin> m_tlsTrusted;
    std::unique_ptr<FakeTlsOrigin> m_tlsSelfSigned;
    std::unique_ptr<FakeTlsOrigin> m_tlsExpired;
    std::unique_ptr<FakeTlsOrigin> m_tlsWrongName;
    JudgeServer m_judge;
    FakeJudge m_notAJudge{FakeJudge::Format::Unknown};
};

void TestProtocols::initTestCase()
{
    QVERIFY(m_files.isValid());
    QVERIFY(QDir(m_files.path()).mkpath("trusted") && QDir(m_files.path()).mkpath("stranger"));
    m_trusted = std::make_unique<TestCertificates>(m_files.filePath("trusted"));
    m_stranger = std::make_unique<TestCertificates>(m_files.filePath("stranger"), "Intercepting Test CA");
    QVERIFY(m_trusted->isValid() && m_stranger->isValid());
    const TestLeaf localhost{{"localhost"}, {"127.0.0.1"}};
    TestLeaf expired = localhost;
    expired.expired = true;
    TestLeaf selfSigned = localhost;
    selfSigned.selfSigned = true;
    const auto origin = [&](const QString &stem, TestCertificates &authority, const TestLeaf &leaf) {
        auto made = std::make_unique<FakeTlsOrigin>(authority.issue(stem, leaf), kTlsOk);
        return made->listen() ? std::move(made) : nullptr;
    };
    m_tlsTrusted = origin("localhost", *m_trusted, localhost);
    m_tlsSelfSigned = origin("selfsigned", *m_trusted, selfSigned);
    m_tlsExpired = origin("expired", *m_trusted, expired);
    m_tlsWrongName = origin("wrongname", *m_trusted, TestLeaf{{"wrong.invalid"}, {}});
    QVERIFY(m_tlsTrusted && m_tlsSelfSigned && m_tlsExpired && m_tlsWrongName);
    m_intercepting = std::make_unique<FakeConnectProxy>(
        FakeConnectProxy::Behaviour::Intercept, m_stranger->issue("intercepting", localhost));

    m_socks5Password.setCredentials("alice", "pa:ss");
    m_connectPassword.setCredentials("alice", "pa:ss");
    QVERIFY(m_origin.listen() && m_http.listen());
    for (FakeSocksServer *fake : socksProxies())
        QVERIFY(fake->listen());
    QVERIFY(m_connect.listen() && m_connectPassword.listen() && m_intercepting->listen());
    m_hasIpv6 = m_http6.listen(QHostAddress::LocalHostIPv6);
    QString why;
    QVERIFY2(m_judge.listen({"127.0.0.1", 0}, why), qPrintable(why));
    QVERIFY(m_notAJudge.listen());
}

void TestProtocols::check_reportsWhatTheProxyDid_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Expected>("expected");

    const auto at = [](quint16 port) { return QString("127.0.0.1:%1").arg(port); };
    const auto bytesAt = [&](quint16 port) { return at(port).toLatin1(); };
    const quint16 origin = m_origin.port();
    const QString byAddress = QString("http://127.0.0.1:%1/").arg(origin);
    const QString byName = QString("http://localhost:%1/").arg(origin);
    const QStringList url{"--url", byAddress};
    const QString connectOrigin = QString("connect ipv4 127.0.0.1:%1").arg(origin);
    const QString getOrigin = QString("GET http://127.0.0.1:%1/").arg(origin);
    const auto https = [](const QString &host, const FakeTlsOrigin &fake) {
        return QStringList{"--url", QString("https://%1:%2/").arg(host).arg(fake.port())};
    };
    const auto connectTo = [](const FakeTlsOrigin &fake) { return QString("CONNECT localhost:%1").arg(fake.port()); };
    const QStringList insecure{"--insecure"};
    const QStringList quick{"--reply-timeout", "0.5"};
    const QString password = QString::number(m_socks5Password.port());
    const QString httpPassword = QString::number(m_connectPassword.port());
    const auto row = [](const char *name, const QString &entry, const QStringList &options, const Expected &expected) {
        QTest::newRow(name) << entry << options << expected;
    };

    // Each protocol, asked for in --protocol or by the scheme; the target by
    // address or by name, as the protocol hands it on.
    row("bare, --protocol socks5", at(m_socks5.port()), url + QStringList{"--protocol", "socks5"},
        {.working = true,
            .printed = "socks5://" + bytesAt(m_socks5.port()),
            .status = "200",
            .protocol = "socks5",
            .asked = {"socks5 " + connectOrigin}});
    row("bare, --protocol socks4", at(m_socks4.port()), url + QStringList{"--protocol", "socks4"},
        {.working = true,
            .printed = "socks4://" + bytesAt(m_socks4.port()),
            .status = "200",
            .protocol = "socks4",
            .asked = {"socks4 " + connectOrigin}});
    row("bare, --protocol socks4a: the name to the proxy", at(m_socks4.port()),
        {"--url", byName, "--protocol", "socks4a"},
        {.working = true,
            .printed = "socks4a://" + bytesAt(m_socks4.port()),
            .status = "200",
            .protocol = "socks4a",
            .asked = {QString("socks4 connect name localhost:%1").arg(origin)}});
    row("auto, an HTTP proxy: http", at(m_http.port()), url + QStringList{"--protocol", "auto"},
        {.working = true, .printed = bytesAt(m_http.port()), .status = "200", .protocol = "http"});
    row("auto, a SOCKS5 proxy: socks5 after http", at(m_socks5.port()), url + QStringList{"--protocol", "auto"},
        {.working = true,
            .printed = "socks5://" + bytesAt(m_socks5.port()),
            .status = "200",
            .protocol = "socks5",
            .connections = 2,
            .asked = {"not SOCKS", "socks5 " + connectOrigin}});
    row("auto, a SOCKS4a proxy: socks4 after http and socks5", at(m_socks4.port()),
        url + QStringList{"--protocol", "auto"},
        {.working = true,
            .printed = "socks4://" + bytesAt(m_socks4.port()),
            .status = "200",
            .protocol = "socks4",
            .connections = 3,
            .asked = {"not SOCKS", "socks5", "socks4 " + connectOrigin}});
    row("socks5h://: the name to the proxy", "socks5h://" + at(m_socks5.port()), {"--url", byName},
        {.working = true,
            .printed = "socks5h://" + bytesAt(m_socks5.port()),
            .status = "200",
            .protocol = "socks5h",
            .asked = {QString("socks5 connect name localhost:%1").arg(origin)}});
    row("socks5://, a target the proxy may not reach", "socks5://" + at(m_socks5.port()),
        {"--url", QString("http://127.0.0.2:%1/").arg(origin)},
        {.error = "The proxy's rules do not allow the connection",
            .protocol = "socks5",
            .asked = {QString("socks5 connect ipv4 127.0.0.2:%1").arg(origin)}});

    // Credentials: the URL's percent-decoded, the four-field form's as they
    // stand, filed as a URL.
    const QByteArray filedWithPassword = "socks5://alice:pa%3Ass@127.0.0.1:" + password.toLatin1();
    row("socks5://USER:PASSWORD@, percent-decoded", "socks5://al%69ce:pa%3Ass@127.0.0.1:" + password, url,
        {.working = true,
            .printed = filedWithPassword,
            .status = "200",
            .protocol = "socks5",
            .asked = {"socks5 login alice:pa:ss " + connectOrigin}});
    row("HOST:PORT:USER:PASSWORD, --protocol socks5", "127.0.0.1:" + password + ":alice:pa:ss",
        url + QStringList{"--protocol", "socks5"},
        {.working = true,
            .printed = filedWithPassword,
            .status = "200",
            .protocol = "socks5",
            .asked = {"socks5 login alice:pa:ss " + connectOrigin}});
    row("socks5, a wrong password", "socks5://alice:wrong@127.0.0.1:" + password, url,
        {.error = "The proxy refused the user name and password",
            .protocol = "socks5",
            .asked = {"socks5 login alice:wrong"}});
    row("socks5, no password where one is wanted", "socks5://127.0.0.1:" + password, url,
        {.error = "The proxy wants a user name and password", .protocol = "socks5", .asked = {"socks5"}});
    row("http://USER:PASSWORD@: Proxy-Authorization", "http://alice:pa%3Ass@127.0.0.1:" + httpPassword, url,
        {.working = true,
            .printed = "http://alice:pa%3Ass@127.0.0.1:" + httpPassword.toLatin1(),
            .status = "200",
            .protocol = "http",
            .asked = {getOrigin + ' ' + basic("alice:pa:ss")}});
    row("http, no password where one is wanted: 407", "127.0.0.1:" + httpPassword, url,
        {.status = "407",
            .error = "The proxy wants a user name and password",
            .protocol = "http",
            .asked = {getOrigin}});
    row("http, a wrong password: 407", "127.0.0.1:" + httpPassword + ":alice:wrong", url,
        {.status = "407",
            .error = "The proxy refused the user name and password",
            .protocol = "http",
            .asked = {getOrigin + ' ' + basic("alice:wrong")}});

    // An https target: through a tunnel, then TLS, verified against the
    // child's SSL_CERT_FILE unless --insecure.
    row("https through CONNECT", at(m_connect.port()), https("localhost", *m_tlsTrusted),
        {.working = true,
            .printed = bytesAt(m_connect.port()),
            .status = "200",
            .protocol = "http",
            .tls = tls(true),
            .asked = {connectTo(*m_tlsTrusted)}});
    row("https through SOCKS5", "socks5://" + at(m_socks5.port()), https("127.0.0.1", *m_tlsTrusted),
        {.working = true,
            .printed = "socks5://" + bytesAt(m_socks5.port()),
            .status = "200",
            .protocol = "socks5",
            .tls = tls(true),
            .asked = {QString("socks5 connect ipv4 127.0.0.1:%1").arg(m_tlsTrusted->port())}});
    const struct
    {
        const char *name;
        const char *insecureName;
        const FakeTlsOrigin &origin;
        const char *reason;
    } untrusted[] = {
        {"https, self-signed", "https, self-signed, --insecure", *m_tlsSelfSigned, "self-signed certificate"},
        {"https, expired", "https, expired, --insecure", *m_tlsExpired, "certificate has expired"},
        {"https, a wrong name", "https, a wrong name, --insecure", *m_tlsWrongName, "hostname mismatch"},
    };
    for (const auto &target : untrusted) {
        row(target.name, at(m_connect.port()), https("localhost", target.origin),
            {.error = QString("The target's certificate did not verify: ") + target.reason,
                .protocol = "http",
                .asked = {connectTo(target.origin)}});
        row(target.insecureName, at(m_connect.port()), https("localhost", target.origin) + insecure,
            {.working = true,
                .printed = bytesAt(m_connect.port()),
                .status = "200",
                .protocol = "http",
                .tls = tls(false),
                .asked = {connectTo(target.origin)}});
    }
    row("https, an intercepting proxy", at(m_intercepting->port()), https("localhost", *m_tlsTrusted),
        {.error = "The target's certificate did not verify: unable to get local issuer certificate",
            .protocol = "http",
            .asked = {connectTo(*m_tlsTrusted)}});
    row("https, an intercepting proxy, --insecure", at(m_intercepting->port()),
        https("localhost", *m_tlsTrusted) + insecure,
        {.working = true,
            .printed = bytesAt(m_intercepting->port()),
            .status = "200",
            .protocol = "http",
            .tls = tls(false),
            .asked = {connectTo(*m_tlsTrusted)}});

    // SOCKS5 servers that misbehave: each ends the check at once with its
    // reason, the one that stalls at its time-out.
    row("socks5, stalls after the greeting", "socks5://" + at(m_stall.port()), url + quick,
        {.error = "The SOCKS5 handshake did not end within 0.5 s",
            .timeout = "handshake",
            .protocol = "socks5",
            .asked = {"socks5"}});
    row("socks5, answers in HTTP", "socks5://" + at(m_answersHttp.port()), url + quick,
        {.error = "The proxy answered in HTTP, not SOCKS5", .protocol = "socks5", .asked = {"socks5"}});
    row("socks5, accepts no method offered", "socks5://alice:pa%3Ass@" + at(m_noMethod.port()), url + quick,
        {.error = "The proxy accepts none of the offered authentication methods",
            .protocol = "socks5",
            .asked = {"socks5"}});
    row("socks5, refuses the connect", "socks5://" + at(m_refusesConnect.port()), url + quick,
        {.error = "The proxy's connection to the target was refused",
            .protocol = "socks5",
            .asked = {"socks5 " + connectOrigin}});
    row("socks5, cuts its connect reply short", "socks5://" + at(m_shortReply.port()), url + quick,
        {.error = "The proxy closed the connection during the SOCKS5 handshake",
            .protocol = "socks5",
            .asked = {"socks5 " + connectOrigin}});

    // Entries that are not read as an address they do not spell: each names
    // a proxy here, which is never connected to.
    const QString http = QString::number(m_http.port());
    row("HOST:PORT:USER", "127.0.0.1:" + http + ":1", url,
        {.error = "Expected HOST:PORT or HOST:PORT:USER:PASSWORD", .connections = 0});
    row("IPv6 without brackets", "::ffff:127.0.0.1:" + http, url,
        {.error = "An IPv6 address must be in brackets, as in [::1]:3128", .connections = 0});
    row("https://HOST:PORT", "https://127.0.0.1:" + http, url,
        {.error = "Unknown proxy scheme \"https\": http, socks4, socks4a, socks5 and socks5h are known",
            .connections = 0});

    row("[::1]:PORT", QString("[::1]:%1").arg(m_http6.port()), url,
        {.working = true,
            .printed = QString("[::1]:%1").arg(m_http6.port()).toLatin1(),
            .status = "200",
            .protocol = "http"});
}

void TestProtocols::check_reportsWhatTheProxyDid()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, options);
    QFETCH(Expected, expected);

    if (entry.startsWith("[::1]") && !m_hasIpv6)
        QSKIP("No IPv6 loopback here");
    const int connectionsBefore = proxyConnections();
    const QList<int> requestsBefore = requestCounts();
    const Run run = check(entry, options);
    // A connection on its way when the program ended is counted too.
    deliverPendingEvents();

    QVERIFY2(run.exitStatus == QProcess::NormalExit, run.err.constData());
    QVERIFY2(run.exitCode == (expected.working ? 0 : 1), run.err.constData());
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, expected.working ? expected.printed + '\n' : QByteArray());
    QCOMPARE(run.report.size(), 1);
    const QJsonObject line = run.report.first();
    QCOMPARE(line.value("entry").toString(), entry);
    QCOMPARE(line.value("verdict").toString(), expected.working ? "working" : "not working");
    QCOMPARE(line.value("status").toVariant(), expected.status);
    QCOMPARE(line.value("error").toVariant(), expected.error);
    QCOMPARE(line.value("timeout").toVariant(), expected.timeout);
    QCOMPARE(line.value("protocol").toVariant(), expected.protocol);
    QCOMPARE(line.value("lag_ms").isDouble(), !expected.status.isNull());
    // Without a judge, nothing of one.
    QVERIFY(!line.contains("anonymity") && !line.contains("exit_address") && !line.contains("added_headers"));
    // Without TLS done, the report has no TLS to tell of.
    if (expected.tls.isNull())
        QVERIFY2(!line.value("tls").isObject(), QJsonDocument(line).toJson().constData());
    else
        QCOMPARE(line.value("tls").toObject().toVariantMap(), expected.tls.toMap());
    QCOMPARE(askedSince(requestsBefore), expected.asked);
    QCOMPARE(proxyConnections() - connectionsBefore, expected.connections);
}

void TestProtocols::judge_tellsWhatReachedIt_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error"); // on standard error, or the report's; empty for none
    QTest::addColumn<QVariant>("anonymity");
    QTest::addColumn<bool>("connects"); // to the proxy

    const QString judge = QString::fromLatin1(m_judge.urls().first());
    const QString forwarding = QString("127.0.0.1:%1").arg(m_connect.port());
    const QString captive = QString("127.0.0.1:%1").arg(m_http.port()); // its own page, whatever is asked
    const QVariant none = QVariant::fromValue(nullptr);
    const QString refused = QString("127.0.0.1:%1/").arg(refusedPort());
    // A proxy of this machine reaches the judge from the user's own address.
    QTest::newRow("a proxy that shows the user")
        << forwarding << QStringList{"--judge", judge} << 0 << QString() << QVariant("transparent") << true;
    QTest::newRow("less anonymous than asked")
        << forwarding << QStringList{"--judge", judge, "--anonymity", "anonymous"} << 1
        << "The proxy is transparent, less anonymous than the anonymous asked for" << QVariant("transparent") << true;
    QTest::newRow("a proxy that answers with a page of its own")
        << captive << QStringList{"--judge", judge} << 1
        << "The judge's page is in none of the known formats: no JSON, and no REMOTE_ADDR line" << none << true;
    QTest::newRow("a judge that cannot be asked: nothing checked")
        << forwarding << QStringList{"--judge", refused} << 2
        << QString("gatelark: Could not ask the judge \"http://%1\" what it sees of this machine: Connection refused\n")
               .arg(refused)
        << none << false;
    QTest::newRow("no judge where one is asked for: nothing checked")
        << forwarding << QStringList{"--judge", QString("127.0.0.1:%1/").arg(m_notAJudge.port())} << 2
        << QString("gatelark: Could not ask the judge \"http://127.0.0.1:%1/\" what it sees of this machine: The "
                   "judge's page is in none of the known formats: no JSON, and no REMOTE_ADDR line\n")
               .arg(m_notAJudge.port())
        << none << false;
}

void TestProtocols::judge_tellsWhatReachedIt()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QFETCH(QVariant, anonymity);
    QFETCH(bool, connects);

    const int before = proxyConnections();
    const Run run = check(entry, options);
    deliverPendingEvents();
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    QCOMPARE(proxyConnections() > before, connects);
    if (exitCode == 2) {
        QCOMPARE(QString::fromLatin1(run.err), error);
        return;
    }
    QCOMPARE(run.report.size(), 1);
    const QJsonObject line = run.report.first();
    QCOMPARE(line.value("error").toString(), error);
    QCOMPARE(line.value("anonymity").toVariant(), anonymity);
    QCOMPARE(line.contains("exit_address") && line.contains("added_headers"), true);
    if (!anonymity.isNull())
        QCOMPARE(line.value("exit_address").toString(), QStringLiteral("127.0.0.1"));
}

Run TestProtocols::check(const QString &entry, const QStringList &options)
{
    const QString list = m_files.filePath("one.pxy");
    const QString report = m_files.filePath("report.jsonl");
    QFile::remove(report);
    Run run;
    if (!writeFileBytes(list, entry.toUtf8() + "\r\n")) {
        run.err = "<could not write the list>";
        return run;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display of any kind; the test's authority as the trust store.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("SSL_CERT_FILE", m_trusted->caFile());
    environment.remove("SSL_CERT_DIR");

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(GATELARK_PROGRAM, QStringList{"--check", "--report", report} + options + QStringList{list});
    if (!program.waitForStarted()) {
        run.err = "<did not start>";
        return run;
    }
    program.closeWriteChannel();
    // The fakes answer from this event loop, so it must keep turning.
    if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 20'000)) {
        program.kill();
        program.waitForFinished();
        run.err = "<still running after 20 s> ";
    }
    run.exitStatus = program.exitStatus();
    run.exitCode = program.exitCode();
    run.out = program.readAllStandardOutput();
    run.err += program.readAllStandardError();
    QFile file(report);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &reportLine : file.readAll().split('\n')) {
            if (!reportLine.isEmpty())
                run.report.append(QJsonDocument::fromJson(reportLine).object());
        }
    }
    return run;
}

int TestProtocols::proxyConnections()
{
    int count = m_http.connectionCount() + m_http6.connectionCount();
    for (FakeSocksServer *fake : socksProxies())
        count += fake->connectionCount();
    for (FakeConnectProxy *fake : httpProxies())
        count += fake->connectionCount();
    return count;
}

QList<int> TestProtocols::requestCounts()
{
    QList<int> counts;
    for (FakeSocksServer *fake : socksProxies())
        counts.append(fake->connectionCount());
    for (FakeConnectProxy *fake : httpProxies())
        counts.append(fake->connectionCount());
    return counts;
}

QStringList TestProtocols::askedSince(const QList<int> &before)
{
    QStringList asked;
    qsizetype i = 0;
    for (FakeSocksServer *fake : socksProxies()) {
        for (const FakeSocksServer::Request &request : fake->requests().sliced(before[i]))
            asked.append(described(request));
        ++i;
    }
    for (FakeConnectProxy *fake : httpProxies()) {
        for (const FakeConnectProxy::Request &request : fake->requests().sliced(before[i]))
            asked.append(described(request));
        ++i;
    }
    return asked;
}

QTEST_GUILESS_MAIN(TestProtocols)
#include "tst_protocols.moc"
