// SPDX-License-Identifier: MIT
#include "fakeproxyserver.h"
#include "filefixtures.h"
#include "realservers.h"
#include "testcertificates.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The body is 25 bytes, 6 + 12 + 7 for the opening tag, the text and the closing tag.
// Content-Length states that number, so the two have to change together.
const QByteArray kOk
    = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 25\r\n\r\n<html>Welcome here</html>";

// What one run of the program left behind, filled in by check(). The report stays an empty object
// when the report file cannot be opened or its first line is no JSON object.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject report;
};

} // namespace

// The check mode of the real program against Debian's own proxy servers,
// which read the protocols their own way: squid, tinyproxy, microsocks and
// dante, on 127.0.0.1, to an origin in this process and a real TLS origin.
class TestRealProxies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void check_againstRealServers_data();
    void check_againstRealServers();

private:
    Run check(const QString &entry, const QStringList &options);
    bool start(RealServer &server);

    // Holds the certificates as well as each run's list and report. It is declared ahead of the
    // servers, and members are destroyed in reverse order, so the folder outlasts the TLS origin
    // that was given files from it.
    QTemporaryDir m_files;
    // Null until initTestCase() has found all the servers installed. The data function takes null
    // as the sign to add no rows.
    std::unique_ptr<TestCertificates> m_authority;
    FakeProxyServer m_origin{FakeProxyServer::Behaviour::Reply, kOk};
    std::unique_ptr<OpensslOrigin> m_tlsOrigin;
    RealSquid m_squid;
    RealSquid m_squidLogin;
    RealTinyproxy m_tinyproxy;
    RealMicrosocks m_microsocks;
    RealMicrosocks m_microsocksLogin;
    RealDante m_dante;
};

// Turns the reason for a failed start into a warning, because the QVERIFY in the caller's loop
// shows only its own expression and not which server failed or why.
bool TestRealProxies::start(RealServer &server)
{
    QString why;
    if (server.start(why))
        return true;
    qWarning("%s", qPrintable(why));
    return false;
}

void TestRealProxies::initTestCase()
{
    // Leaving here keeps m_authority and m_tlsOrigin null, so the data function has to test for
    // that before it asks the TLS origin for its port.
    if (!realServerInstalled<RealSquid>() || !realServerInstalled<RealTinyproxy>()
        || !realServerInstalled<RealMicrosocks>() || !realServerInstalled<RealDante>()
        || !realServerInstalled<OpensslOrigin>())
        return;
    QVERIFY(m_files.isValid());
    m_authority = std::make_unique<TestCertificates>(m_files.path());
    QVERIFY(m_authority->isValid());
    // The https rows go to localhost by name, so the certificate has to carry that DNS name for
    // the program to report it as verified.
    const TestCertificate leaf
        = m_authority->issue(QStringLiteral("localhost"), TestLeaf{{"localhost"}, {"127.0.0.1"}});
    QVERIFY(leaf.isValid());
    m_tlsOrigin = std::make_unique<OpensslOrigin>(leaf.certificateFile, leaf.keyFile);
    // The origins and proxies must be up before the data function runs, as it writes their ports
    // into the rows.
    QVERIFY(m_origin.listen());
    m_squidLogin.requireLogin(QStringLiteral("alice"), QStringLiteral("s3cret"));
    // The colon in this password is deliberate: inside a proxy URL it has to be written pa%3Ass,
    // which gives the percent-decoding row something to decode.
    m_microsocksLogin.requireLogin(QStringLiteral("bob"), QStringLiteral("pa:ss"));
    for (RealServer *server : std::initializer_list<RealServer *>{
             m_tlsOrigin.get(), &m_squid, &m_squidLogin, &m_tinyproxy, &m_microsocks, &m_microsocksLogin, &m_dante})
        QVERIFY(start(*server));
}

// Runs the program once on a list of one entry and collects its exit code, output and report. The
// same file names serve each row, so the runs must not overlap.
Run TestRealProxies::check(const QString &entry, const QStringList &options)
{
    const QString list = m_files.filePath(QStringLiteral("list.txt"));
    const QString report = m_files.filePath(QStringLiteral("report.jsonl"));
    // A run that writes no report must not be judged by the one the row before it left.
    QFile::remove(report);
    writeFileBytes(list, entry.toLatin1() + '\n');
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With both display variables gone, the program runs as it would on a machine without an X11
    // or Wayland session.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // OpenSSL takes its default CA file from this variable. It names the test's authority, which
    // issued the TLS origin's certificate.
    environment.insert(QStringLiteral("SSL_CERT_FILE"), m_authority->caFile());
    QProcess program;
    program.setProcessEnvironment(environment);
    // The row's options go between the fixed ones and the list, which stays last as the positional
    // argument.
    program.start(QStringLiteral(GATELARK_PROGRAM),
        QStringList{"--check", "--reply-timeout", "5", "--report", report} + options + QStringList{list});
    Run run;
    // The origin answers from this event loop.
    if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 30'000)) {
        // A run still going after 30 seconds is killed, then waited for, so that its exit code and
        // output can be read below.
        program.kill();
        program.waitForFinished();
    }
    run.exitCode = program.exitCode();
    run.out = program.readAllStandardOutput();
    run.err = program.readAllStandardError();
    QFile file(report);
    // One entry in the list means one line of interest in the report, so only the first is parsed.
    if (file.open(QIODevice::ReadOnly))
        run.report = QJsonDocument::fromJson(file.readLine()).object();
    return run;
}

void TestRealProxies::check_againstRealServers_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("printed"); // empty: not working
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QVariant>("status");
    QTest::addColumn<QVariant>("error");
    QTest::addColumn<QVariant>("verified"); // of TLS, for an https target; null when not reached

    if (!m_authority)
        return;
    // QJsonValue::toVariant() turns a JSON null into this nullptr variant but a missing key into
    // an invalid one. A column holding none therefore demands that the key is there and null.
    const QVariant none = QVariant::fromValue(nullptr);
    const QString at = QStringLiteral("127.0.0.1:%1");
    const QStringList http{"--url", QStringLiteral("127.0.0.1:%1/").arg(m_origin.port())};
    const QStringList https{"--url", QStringLiteral("https://localhost:%1/").arg(m_tlsOrigin->port())};
    // QFETCH needs the exact type a column was declared with, so the protocol literal is made a
    // QString here. Status literals become QString variants: the report must hold the text "200",
    // not a number.
    const auto row
        = [](const QString &name, const QString &entry, const QStringList &options, const QByteArray &printed,
              const char *protocol, const QVariant &status, const QVariant &error, const QVariant &verified) {
              QTest::newRow(qPrintable(name))
                  << entry << options << printed << QString::fromLatin1(protocol) << status << error << verified;
          };
    const QString squid = at.arg(m_squid.port());
    const QString squidLogin = at.arg(m_squidLogin.port());
    const QString tinyproxy = at.arg(m_tinyproxy.port());
    const QString microsocks = at.arg(m_microsocks.port());
    const QString microsocksLogin = at.arg(m_microsocksLogin.port());
    const QString dante = at.arg(m_dante.port());

    row("squid, bare", squid, http, squid.toLatin1(), "http", "200", none, none);
    row("squid, https through CONNECT", squid, https, squid.toLatin1(), "http", "200", none, true);
    // The entry is host:port:user:password, while the program prints the working proxy in URL
    // form, with the login ahead of the host.
    row("squid with a login, the four fields", squidLogin + ":alice:s3cret", http,
        "http://alice:s3cret@" + squidLogin.toLatin1(), "http", "200", none, none);
    row("squid with a login, https with a URL", "http://alice:s3cret@" + squidLogin, https,
        "http://alice:s3cret@" + squidLogin.toLatin1(), "http", "200", none, true);
    row("squid with a login, none given", squidLogin, http, {}, "http", "407",
        "The proxy wants a user name and password", none);
    row("squid with a login, a wrong one", squidLogin + ":alice:wrong", http, {}, "http", "407",
        "The proxy refused the user name and password", none);
    // The proxy refuses before any tunnel exists, so TLS is never reached: the report must still
    // have its tls key, holding null.
    row("squid with a login, a wrong one to CONNECT", squidLogin + ":alice:wrong", https, {}, "http", "407",
        "The proxy refused the user name and password", none);
    row("tinyproxy, bare", tinyproxy, http, tinyproxy.toLatin1(), "http", "200", none, none);
    row("tinyproxy, https through CONNECT", tinyproxy, https, tinyproxy.toLatin1(), "http", "200", none, true);
    row("microsocks, socks5", "socks5://" + microsocks, http, "socks5://" + microsocks.toLatin1(), "socks5", "200",
        none, none);
    // With socks5h the proxy is handed the name to resolve, hence a target of localhost instead of
    // the address in the shared http options.
    row("microsocks, socks5h to a name", "socks5h://" + microsocks,
        {"--url", QStringLiteral("localhost:%1/").arg(m_origin.port())}, "socks5h://" + microsocks.toLatin1(),
        "socks5h", "200", none, none);
    row("microsocks, auto finds socks5", microsocks, http + QStringList{"--protocol", "auto"},
        "socks5://" + microsocks.toLatin1(), "socks5", "200", none, none);
    row("microsocks, https through socks5", "socks5://" + microsocks, https, "socks5://" + microsocks.toLatin1(),
        "socks5", "200", none, true);
    row("microsocks with a login, URL, percent-decoded", "socks5://bob:pa%3Ass@" + microsocksLogin, http,
        "socks5://bob:pa%3Ass@" + microsocksLogin.toLatin1(), "socks5", "200", none, none);
    // The refusal comes during the SOCKS login, before any HTTP is exchanged, so the status is
    // null where squid's refusals give 407.
    row("microsocks with a login, a wrong one", microsocksLogin + ":bob:wrong",
        http + QStringList{"--protocol", "socks5"}, {}, "socks5", none, "The proxy refused the user name and password",
        none);
    row("microsocks with a login, none given", "socks5://" + microsocksLogin, http, {}, "socks5", none,
        "The proxy wants a user name and password", none);
    row("dante, socks5", "socks5://" + dante, http, "socks5://" + dante.toLatin1(), "socks5", "200", none, none);
    row("dante, socks4", "socks4://" + dante, http, "socks4://" + dante.toLatin1(), "socks4", "200", none, none);
    row("dante, socks4 with a user id", "socks4://someone@" + dante, http, "socks4://someone@" + dante.toLatin1(),
        "socks4", "200", none, none);
    // A SOCKS4 request has room only for an IPv4 address, so localhost has to be resolved before
    // the proxy is asked, while the certificate is still checked.
    row("dante, https through socks4", "socks4://" + dante, https, "socks4://" + dante.toLatin1(), "socks4", "200",
        none, true);
    // Dante takes no name from a SOCKS4 client.
    row("dante, socks4a refused", "socks4a://" + dante, {"--url", QStringLiteral("localhost:%1/").arg(m_origin.port())},
        {}, "socks4a", none, "The proxy rejected or could not make the connection", none);
}

void TestRealProxies::check_againstRealServers()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, printed);
    QFETCH(QString, protocol);
    QFETCH(QVariant, status);
    QFETCH(QVariant, error);
    QFETCH(QVariant, verified);

    const Run run = check(entry, options);
    // The program ends with 0 when the entry works and 1 when it does not. On a mismatch its
    // standard error is shown.
    QVERIFY2(run.exitCode == (printed.isEmpty() ? 1 : 0), run.err.constData());
    // The comparison is exact, so a proxy that fails must leave standard output empty and one that
    // works must give a single line.
    QCOMPARE(run.out, printed.isEmpty() ? QByteArray() : printed + '\n');
    QCOMPARE(run.report.value("entry").toString(), entry);
    QCOMPARE(run.report.value("protocol").toString(), protocol);
    QCOMPARE(run.report.value("status").toVariant(), status);
    QCOMPARE(run.report.value("error").toVariant(), error);
    // An https target's every line tells of TLS, null where it was not
    // reached.
    const bool overTls
        = options.contains(QLatin1String("--url")) && options.join(u' ').contains(QLatin1String("https://"));
    QCOMPARE(run.report.contains("tls"), overTls);
    // A missing key would give an undefined value, for which isNull() is false, so this also
    // insists on an explicit null.
    if (overTls && verified.isNull())
        QVERIFY(run.report.value("tls").isNull());
    else if (overTls)
        QCOMPARE(run.report.value("tls").toObject().value("verified").toVariant(), verified);
}

QTEST_MAIN(TestRealProxies)
#include "tst_realproxies.moc"
