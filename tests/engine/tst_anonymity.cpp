// SPDX-License-Identifier: MIT
#include "anonymity.h"

#include <QTest>

Q_DECLARE_METATYPE(AnonymityLevel)

namespace {

// name, value, name, value... as headers
QList<JudgeHeader> headersOf(const QByteArrayList &flat)
{
    QList<JudgeHeader> headers;
    for (qsizetype i = 0; i + 1 < flat.size(); i += 2)
        headers.append({flat[i], flat[i + 1]});
    return headers;
}

} // namespace

class TestAnonymity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void judge_level_data();
    void judge_level();
    void exitAddress_writtenTheOneWay_data();
    void exitAddress_writtenTheOneWay();
    void changedHeaders_namesWhatTheProxyAddedOrChanged_data();
    void changedHeaders_namesWhatTheProxyAddedOrChanged();
    void isProxyHeader_whateverTheCase_data();
    void isProxyHeader_whateverTheCase();
};

void TestAnonymity::judge_level_data()
{
    QTest::addColumn<QByteArray>("peer");
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<QByteArrayList>("user");
    QTest::addColumn<AnonymityLevel>("level");
    QTest::addColumn<QByteArray>("header"); // what told

    using L = QByteArrayList;
    const QByteArray exit = "192.0.2.7";
    const L user4 = {"10.0.0.1"};
    const L user6 = {"2001:db8::1"};
    const auto transparent = AnonymityLevel::Transparent;
    const auto anonymous = AnonymityLevel::Anonymous;
    const auto elite = AnonymityLevel::Elite;

    // The user's address, however it is written.
    QTest::newRow("the peer is the user")
        << QByteArray("10.0.0.1") << L{"Host", "judge"} << user4 << transparent << QByteArray();
    QTest::newRow("the peer, IPv4-mapped")
        << QByteArray("::ffff:10.0.0.1") << L{} << user4 << transparent << QByteArray();
    QTest::newRow("X-Forwarded-For") << exit << L{"Host", "judge", "X-Forwarded-For", "10.0.0.1"} << user4
                                     << transparent << QByteArray("X-Forwarded-For");
    QTest::newRow("after unknown") << exit << L{"X-Forwarded-For", "unknown, 10.0.0.1"} << user4 << transparent
                                   << QByteArray("X-Forwarded-For");
    QTest::newRow("Forwarded for=, with proto") << exit << L{"Forwarded", "for=10.0.0.1;proto=http;by=192.0.2.7"}
                                                << user4 << transparent << QByteArray("Forwarded");
    QTest::newRow("Forwarded, IPv6 in brackets and quotes, a port")
        << exit << L{"Forwarded", "for=\"[2001:db8::1]:4711\""} << user6 << transparent << QByteArray("Forwarded");
    QTest::newRow("with a port") << exit << L{"X-Real-IP", "10.0.0.1:5555"} << user4 << transparent
                                 << QByteArray("X-Real-IP");
    QTest::newRow("in Via") << exit << L{"Via", "1.1 10.0.0.1:3128 (squid/5.7)"} << user4 << transparent
                            << QByteArray("Via");
    QTest::newRow("IPv4-mapped in a header, the user's IPv4")
        << exit << L{"X-Client-IP", "::ffff:10.0.0.1"} << user4 << transparent << QByteArray("X-Client-IP");
    QTest::newRow("IPv4 in a header, the user's IPv4-mapped")
        << exit << L{"X-Client-IP", "10.0.0.1"} << L{"::ffff:10.0.0.1"} << transparent << QByteArray("X-Client-IP");
    QTest::newRow("IPv6 written another way")
        << exit << L{"X-Forwarded-For", "2001:DB8:0::1"} << user6 << transparent << QByteArray("X-Forwarded-For");
    QTest::newRow("the user's address given in brackets")
        << exit << L{"X-Forwarded-For", "2001:db8::1"} << L{"[2001:db8::1]"} << transparent
        << QByteArray("X-Forwarded-For");
    QTest::newRow("the second of the user's addresses")
        << exit << L{"X-Forwarded-For", "2001:db8::1"} << L{"10.0.0.1", "2001:db8::1"} << transparent
        << QByteArray("X-Forwarded-For");
    QTest::newRow("in a header that names no proxy")
        << exit << L{"X-Custom", "seen 10.0.0.1."} << user4 << transparent << QByteArray("X-Custom");
    QTest::newRow("shown after a proxy header") << exit << L{"Via", "1.1 p", "X-Forwarded-For", "10.0.0.1"} << user4
                                                << transparent << QByteArray("X-Forwarded-For");

    // Near misses: not the user's address as a whole; the proxy header
    // still tells of a proxy.
    for (const char *near :
        {"10.0.0.12", "110.0.0.1", "10.0.0.1.5", "x10.0.0.1", "10.0.0.1x", "10.0.0.10:1", "::10.0.0.1", "10.0.0.1:x"}) {
        QTest::addRow("not inside %s", near)
            << exit << L{"X-Forwarded-For", near} << user4 << anonymous << QByteArray("X-Forwarded-For");
    }
    for (const char *near : {"2001:db8::10", "2001:db8::1:0", "2001:db8:1::1", "fe80::1"}) {
        QTest::addRow("not inside %s", near)
            << exit << L{"X-Forwarded-For", near} << user6 << anonymous << QByteArray("X-Forwarded-For");
    }

    QTest::newRow("the judge asked by an address the user has too, in Host")
        << exit << L{"Host", "10.0.0.1:8080"} << user4 << elite << QByteArray();
    QTest::newRow("Via") << exit << L{"Host", "judge", "Via", "1.1 cache.example"} << user4 << anonymous
                         << QByteArray("Via");
    QTest::newRow("a proxy header in lower case, its value hidden")
        << exit << L{"x-forwarded-for", "unknown"} << user4 << anonymous << QByteArray("x-forwarded-for");
    QTest::newRow("Proxy-Connection") << exit << L{"Proxy-Connection", "keep-alive"} << user4 << anonymous
                                      << QByteArray("Proxy-Connection");
    QTest::newRow("the exit's own address forwarded")
        << exit << L{"X-Forwarded-For", "192.0.2.7"} << user4 << anonymous << QByteArray("X-Forwarded-For");

    QTest::newRow("ordinary headers only")
        << exit << L{"Host", "judge", "User-Agent", "t/1", "Accept", "*/*", "Cache-Control", "max-age=0"} << user4
        << elite << QByteArray();
    QTest::newRow("no user address to look for")
        << exit << L{"X-Custom", "10.0.0.1"} << L{"not an address"} << elite << QByteArray();
}

void TestAnonymity::judge_level()
{
    QFETCH(QByteArray, peer);
    QFETCH(QByteArrayList, headers);
    QFETCH(QByteArrayList, user);
    QFETCH(AnonymityLevel, level);
    QFETCH(QByteArray, header);

    const AnonymityVerdict verdict = Anonymity::judge({peer, headersOf(headers)}, user);
    QCOMPARE(verdict.level, level);
    QCOMPARE(verdict.header, header);
}

void TestAnonymity::exitAddress_writtenTheOneWay_data()
{
    QTest::addColumn<QByteArray>("peer");
    QTest::addColumn<QByteArray>("exit");

    QTest::newRow("IPv4") << QByteArray("192.0.2.7") << QByteArray("192.0.2.7");
    QTest::newRow("IPv4-mapped") << QByteArray("::ffff:192.0.2.7") << QByteArray("192.0.2.7");
    QTest::newRow("IPv6 in capitals and zeros") << QByteArray("2001:DB8:0:0::1") << QByteArray("2001:db8::1");
    QTest::newRow("no address") << QByteArray("unknown") << QByteArray("unknown");
}

void TestAnonymity::exitAddress_writtenTheOneWay()
{
    QFETCH(QByteArray, peer);
    QFETCH(QByteArray, exit);

    QCOMPARE(Anonymity::exitAddress({peer, {}}), exit);
}

void TestAnonymity::changedHeaders_namesWhatTheProxyAddedOrChanged_data()
{
    QTest::addColumn<QByteArrayList>("sent");
    QTest::addColumn<QByteArrayList>("reached");
    QTest::addColumn<QByteArrayList>("changed");

    using L = QByteArrayList;
    const L sent = {"Host", "judge", "User-Agent", "t/1", "Accept", "*/*", "Connection", "close"};
    QTest::newRow("nothing changed, names in another case")
        << sent << L{"host", "judge", "user-agent", "t/1", "ACCEPT", "*/*", "Connection", "close"} << L{};
    QTest::newRow("added and changed, in the order they came")
        << sent
        << L{"Host", "judge", "User-Agent", "other/2", "Accept", "*/*", "Via", "1.1 p", "Connection", "keep-alive",
               "Cache-Control", "max-age=0"}
        << L{"User-Agent", "Via", "Connection", "Cache-Control"};
    QTest::newRow("one dropped, none named") << sent << L{"Host", "judge", "User-Agent", "t/1", "Accept", "*/*"} << L{};
    QTest::newRow("a second value, named once") << L{"X", "1"} << L{"X", "1", "x", "2"} << L{"X"};
    QTest::newRow("values in another order") << L{"X", "1", "X", "2"} << L{"X", "2", "X", "1"} << L{"X"};
}

void TestAnonymity::changedHeaders_namesWhatTheProxyAddedOrChanged()
{
    QFETCH(QByteArrayList, sent);
    QFETCH(QByteArrayList, reached);
    QFETCH(QByteArrayList, changed);

    QCOMPARE(Anonymity::changedHeaders({"192.0.2.7", headersOf(reached)}, headersOf(sent)), changed);
}

void TestAnonymity::isProxyHeader_whateverTheCase_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("proxy");

    for (const char *name : {"Via", "via", "FORWARDED", "X-Forwarded-For", "x-forwarded-host", "X-Forwarded-Proto",
             "X-Real-Ip", "Client-IP", "True-Client-IP", "X-Client-IP", "X-Originating-IP", "X-Remote-IP",
             "X-Remote-Addr", "Forwarded-For", "X-Forwarded", "X-Cluster-Client-IP", "Proxy-Connection", "X-Proxy-ID",
             "Proxy-Agent", "X-BlueCoat-Via", "Cache-Info"})
        QTest::newRow(name) << QByteArray(name) << true;
    for (const char *name : {"Host", "User-Agent", "Cache-Control", "Connection", "X-Forwarded-For-Me", "Vias", ""})
        QTest::newRow(name) << QByteArray(name) << false;
}

void TestAnonymity::isProxyHeader_whateverTheCase()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, proxy);

    QCOMPARE(Anonymity::isProxyHeader(name), proxy);
}

QTEST_GUILESS_MAIN(TestAnonymity)
#include "tst_anonymity.moc"
