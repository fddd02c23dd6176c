// SPDX-License-Identifier: MIT
#include "checkentry.h"

#include <QTest>

Q_DECLARE_METATYPE(ProxyProtocol)
Q_DECLARE_METATYPE(std::optional<ProxyProtocol>)

class TestCheckEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_takesEachFormAndNothingElse_data();
    void read_takesEachFormAndNothingElse();
    void filed_asTheFormAndProtocolSay_data();
    void filed_asTheFormAndProtocolSay();
};

void TestCheckEntry::read_takesEachFormAndNothingElse_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<std::optional<ProxyProtocol>>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("hasCredentials");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");

    const std::optional<ProxyProtocol> bare;
    const QString ok;
    const QString colon = QStringLiteral("Missing ':' between host and port");
    const QString port = QStringLiteral("Invalid port number");
    const QString brackets = QStringLiteral("An IPv6 address must be in brackets, as in [::1]:3128");
    const QString threeFields = QStringLiteral("Expected HOST:PORT or HOST:PORT:USER:PASSWORD");

    QTest::newRow("host:port") << QByteArray("10.0.0.7:80") << ok << bare << "10.0.0.7" << 80 << false << QByteArray()
                               << QByteArray();
    QTest::newRow("leading zeros") << QByteArray("proxy7:08080") << ok << bare << "proxy7" << 8080 << false
                                   << QByteArray() << QByteArray();
    QTest::newRow("IPv6 in brackets") << QByteArray("[::1]:3128") << ok << bare << "::1" << 3128 << false
                                      << QByteArray() << QByteArray();
    QTest::newRow("host:port:user:password, numbers") << QByteArray("127.0.0.1:80:1:2") << ok << bare << "127.0.0.1"
                                                      << 80 << true << QByteArray("1") << QByteArray("2");
    QTest::newRow("a password with colons")
        << QByteArray("h:1:u:p:a:ss") << ok << bare << "h" << 1 << true << QByteArray("u") << QByteArray("p:a:ss");
    QTest::newRow("IPv6 with user and password") << QByteArray("[2001:db8::1]:1080:u:p") << ok << bare << "2001:db8::1"
                                                 << 1080 << true << QByteArray("u") << QByteArray("p");
    QTest::newRow("socks5://") << QByteArray("socks5://h:1080") << ok << std::optional(ProxyProtocol::Socks5) << "h"
                               << 1080 << false << QByteArray() << QByteArray();
    QTest::newRow("scheme in capitals") << QByteArray("SOCKS4A://h:1080") << ok << std::optional(ProxyProtocol::Socks4a)
                                        << "h" << 1080 << false << QByteArray() << QByteArray();
    QTest::newRow("http://user:password@, percent-decoded")
        << QByteArray("http://us%40er:p%3Ass%25@h:3128") << ok << std::optional(ProxyProtocol::Http) << "h" << 3128
        << true << QByteArray("us@er") << QByteArray("p:ss%");
    QTest::newRow("user without password")
        << QByteArray("socks5h://u@[::1]:1080") << ok << std::optional(ProxyProtocol::Socks5h) << "::1" << 1080 << true
        << QByteArray("u") << QByteArray();
    QTest::newRow("socks4 user id") << QByteArray("socks4://id@1.2.3.4:1080") << ok
                                    << std::optional(ProxyProtocol::Socks4) << "1.2.3.4" << 1080 << true
                                    << QByteArray("id") << QByteArray();

    // Never a guess at another address.
    QTest::newRow("a:80:1, three fields")
        << QByteArray("a:80:1") << threeFields << bare << QString() << 0 << false << QByteArray() << QByteArray();
    QTest::newRow("IPv6 without brackets")
        << QByteArray("::1:3128") << brackets << bare << QString() << 0 << false << QByteArray() << QByteArray();
    QTest::newRow("IPv6 without brackets or port")
        << QByteArray("2001:db8::1") << brackets << bare << QString() << 0 << false << QByteArray() << QByteArray();
    QTest::newRow("no colon") << QByteArray("localhost") << colon << bare << QString() << 0 << false << QByteArray()
                              << QByteArray();
    QTest::newRow("empty") << QByteArray() << colon << bare << QString() << 0 << false << QByteArray() << QByteArray();
    QTest::newRow("port out of range") << QByteArray("h:70000") << port << bare << QString() << 0 << false
                                       << QByteArray() << QByteArray();
    QTest::newRow("no host") << QByteArray(":80") << QStringLiteral("Missing host name") << bare << QString() << 0
                             << false << QByteArray() << QByteArray();
    QTest::newRow("user@ without a scheme")
        << QByteArray("u:p@h:80")
        << QStringLiteral("USER:PASSWORD@ goes with a scheme, as in http://USER:PASSWORD@HOST:PORT") << bare
        << QString() << 0 << false << QByteArray() << QByteArray();
    QTest::newRow("an https proxy")
        << QByteArray("https://h:443")
        << QStringLiteral("Unknown proxy scheme \"https\": http, socks4, socks4a, socks5 and socks5h are known") << bare
        << QString() << 0 << false << QByteArray() << QByteArray();
    QTest::newRow("a path") << QByteArray("http://h:80/")
                            << QStringLiteral("A proxy URL takes no path: SCHEME://[USER[:PASSWORD]@]HOST:PORT")
                            << std::optional(ProxyProtocol::Http) << QString() << 0 << false << QByteArray()
                            << QByteArray();
    QTest::newRow("a URL without a port") << QByteArray("socks5://h") << colon << std::optional(ProxyProtocol::Socks5)
                                          << QString() << 0 << false << QByteArray() << QByteArray();
    QTest::newRow("not an IPv6 address in brackets") << QByteArray("[h]:80") << QStringLiteral("Invalid IPv6 address")
                                                     << bare << QString() << 0 << false << QByteArray() << QByteArray();
    QTest::newRow("a URL with two ports")
        << QByteArray("socks5://h:1:2") << port << std::optional(ProxyProtocol::Socks5) << QString() << 0 << false
        << QByteArray() << QByteArray();
}

void TestCheckEntry::read_takesEachFormAndNothingElse()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, problem);
    QFETCH(std::optional<ProxyProtocol>, scheme);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, hasCredentials);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);

    const CheckEntry read = CheckEntry::read(entry);
    QCOMPARE(read.problem(), problem);
    QCOMPARE(read.scheme(), scheme);
    if (!problem.isEmpty())
        return;
    const ProxyEndpoint endpoint = read.endpoint(ProxyProtocol::Socks5);
    QCOMPARE(endpoint.host, host);
    QCOMPARE(int(endpoint.port), port);
    QCOMPARE(endpoint.protocol, ProxyProtocol::Socks5);
    QCOMPARE(endpoint.credentials.has_value(), hasCredentials);
    if (hasCredentials) {
        QCOMPARE(endpoint.credentials->user, user);
        QCOMPARE(endpoint.credentials->password, password);
    }
}

void TestCheckEntry::filed_asTheFormAndProtocolSay_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<ProxyProtocol>("protocol");
    QTest::addColumn<QByteArray>("filed");

    QTest::newRow("bare, http: as it always was")
        << QByteArray("proxy7:08080") << ProxyProtocol::Http << QByteArray("proxy7:8080");
    QTest::newRow("bare, socks5") << QByteArray("h:1080") << ProxyProtocol::Socks5 << QByteArray("socks5://h:1080");
    QTest::newRow("bare with credentials, http")
        << QByteArray("h:80:1:2") << ProxyProtocol::Http << QByteArray("http://1:2@h:80");
    QTest::newRow("IPv6, bare") << QByteArray("[::1]:3128") << ProxyProtocol::Http << QByteArray("[::1]:3128");
    QTest::newRow("a URL keeps its scheme")
        << QByteArray("HTTP://h:3128") << ProxyProtocol::Http << QByteArray("http://h:3128");
    QTest::newRow("credentials percent-encoded again")
        << QByteArray("socks5h://us%40er:p%3A%20s@[::1]:1080") << ProxyProtocol::Socks5h
        << QByteArray("socks5h://us%40er:p%3A%20s@[::1]:1080");
    QTest::newRow("a user alone") << QByteArray("socks4://id@h:1") << ProxyProtocol::Socks4
                                  << QByteArray("socks4://id@h:1");
}

void TestCheckEntry::filed_asTheFormAndProtocolSay()
{
    QFETCH(QByteArray, entry);
    QFETCH(ProxyProtocol, protocol);
    QFETCH(QByteArray, filed);

    const CheckEntry read = CheckEntry::read(entry);
    QVERIFY2(read.problem().isEmpty(), qPrintable(read.problem()));
    QCOMPARE(read.filed(protocol), filed);
    // What is filed reads back as the same proxy.
    const CheckEntry again = CheckEntry::read(filed);
    QVERIFY(again.problem().isEmpty());
    QCOMPARE(again.endpoint(protocol), read.endpoint(protocol));
}

QTEST_APPLESS_MAIN(TestCheckEntry)
#include "tst_checkentry.moc"
