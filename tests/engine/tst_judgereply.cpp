// SPDX-License-Identifier: MIT
#include "judgereply.h"

#include <QTest>

namespace {

QByteArrayList flattened(const QList<JudgeHeader> &headers)
{
    QByteArrayList all;
    for (const JudgeHeader &header : headers)
        all << header.name << header.value;
    return all;
}

} // namespace

class TestJudgeReply : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_knownFormats_data();
    void read_knownFormats();
    void read_noKnownFormat_saysWhy_data();
    void read_noKnownFormat_saysWhy();
};

void TestJudgeReply::read_knownFormats_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("peer");
    QTest::addColumn<QByteArrayList>("headers"); // name, value, name, value...

    using L = QByteArrayList;
    QTest::newRow("ours") << QByteArray(R"({"peer":{"address":"192.0.2.7","port":4711},"method":"GET","target":"/",)"
                                        R"("version":"HTTP/1.1","headers":[["Host","judge"],["Via","1.1 a"],)"
                                        R"(["X-Forwarded-For","10.0.0.1"],["via","1.0 b"]]})"
                                        "\n")
                          << QByteArray("192.0.2.7")
                          << L{"Host", "judge", "Via", "1.1 a", "X-Forwarded-For", "10.0.0.1", "via", "1.0 b"};
    QTest::newRow("ours, bytes that are not UTF-8 back as they came")
        << QByteArray(R"({"peer":{"address":"2001:db8::7","port":1},"headers":[["X","\u00ff\u00e9 \"q\" \\"]]})")
        << QByteArray("2001:db8::7") << L{"X", "\xff\xe9 \"q\" \\"};
    QTest::newRow("ours, no headers") << QByteArray(R"({"peer":{"address":"192.0.2.7","port":1},"headers":[]})")
                                      << QByteArray("192.0.2.7") << L{};

    QTest::newRow("httpbin, the peer alone")
        << QByteArray(R"({"args":{},"headers":{"Host":"httpbin.example","Via":"1.1 p"},"origin":"192.0.2.7",)"
                      R"("url":"http://httpbin.example/get"})")
        << QByteArray("192.0.2.7") << L{"Host", "httpbin.example", "Via", "1.1 p"};
    QTest::newRow("httpbin, addresses forwarded before the peer")
        << QByteArray(R"({"headers":{"Accept":"*/*"},"origin":"10.0.0.1, 10.0.0.2,192.0.2.7"})")
        << QByteArray("192.0.2.7") << L{"Accept", "*/*", "X-Forwarded-For", "10.0.0.1, 10.0.0.2"};
    QTest::newRow("httpbin, its own X-Forwarded-For kept")
        << QByteArray(R"({"headers":{"X-Forwarded-For":"unknown"},"origin":"10.0.0.1, 192.0.2.7"})")
        << QByteArray("192.0.2.7") << L{"X-Forwarded-For", "unknown"};
    QTest::newRow("httpbin, a header sent twice as a list")
        << QByteArray(R"({"headers":{"Via":["1.1 a","1.0 b"]},"origin":"192.0.2.7"})") << QByteArray("192.0.2.7")
        << L{"Via", "1.1 a", "Via", "1.0 b"};

    QTest::newRow("azenv, plain text") << QByteArray("REMOTE_ADDR = 192.0.2.7\r\nREMOTE_PORT = 4711\r\n"
                                                     "REQUEST_METHOD = GET\r\nHTTP_HOST = judge.example\r\n"
                                                     "HTTP_X_FORWARDED_FOR = 10.0.0.1, 10.0.0.2\r\n"
                                                     "HTTP_VIA=1.1 squid\r\n")
                                       << QByteArray("192.0.2.7")
                                       << L{"Host", "judge.example", "X-Forwarded-For", "10.0.0.1, 10.0.0.2", "Via",
                                              "1.1 squid"};
    QTest::newRow("azenv, in <pre> in a page")
        << QByteArray("<html><head><title>AZ Environment</title></head><body><pre>REMOTE_ADDR = 192.0.2.7\n"
                      "HTTP_USER_AGENT = a &amp; b &lt;c&gt;\nHTTP_X_REAL_IP = 10.0.0.1</pre>\n</body></html>\n")
        << QByteArray("192.0.2.7") << L{"User-Agent", "a & b <c>", "X-Real-Ip", "10.0.0.1"};
}

void TestJudgeReply::read_knownFormats()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, peer);
    QFETCH(QByteArrayList, headers);

    QString reason = QStringLiteral("left over");
    const std::optional<JudgeReached> reached = JudgeReply::read(body, reason);
    QVERIFY2(reached, qPrintable(reason));
    QCOMPARE(reason, QString());
    QCOMPARE(reached->peerAddress, peer);
    QCOMPARE(flattened(reached->headers), headers);
}

void TestJudgeReply::read_noKnownFormat_saysWhy_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");

    QTest::newRow("empty") << QByteArray(" \r\n") << QStringLiteral("The judge's page is empty");
    const QString none
        = QStringLiteral("The judge's page is in none of the known formats: no JSON, and no REMOTE_ADDR line");
    QTest::newRow("a page of another kind") << QByteArray("<html><body>It works!</body></html>") << none;
    QTest::newRow("CGI lines without REMOTE_ADDR") << QByteArray("HTTP_HOST = a\nHTTP_VIA = 1.1 b\n") << none;
    QTest::newRow("JSON cut short") << QByteArray(R"({"peer":{"address":)")
                                    << QStringLiteral("The judge's page is not valid JSON: unterminated object");
    QTest::newRow("JSON of another kind") << QByteArray(
        R"({"status":"ok"})") << QStringLiteral("The judge's JSON has neither a \"peer\" nor an \"origin\"");
    QTest::newRow("ours without its address")
        << QByteArray(R"({"peer":{"port":1},"headers":[]})")
        << QStringLiteral("The judge's JSON has a \"peer\" but no peer address or header list");
    QTest::newRow("ours with a header that is no pair")
        << QByteArray(R"({"peer":{"address":"192.0.2.7"},"headers":[["Via"]]})")
        << QStringLiteral("The judge's JSON has a header that is not a [name, value] pair");
    QTest::newRow("httpbin without headers") << QByteArray(
        R"({"origin":"192.0.2.7"})") << QStringLiteral("The judge's JSON has an \"origin\" but no header object");
    QTest::newRow("httpbin with an empty origin")
        << QByteArray(R"({"origin":" , ","headers":{}})") << QStringLiteral("The judge's JSON has an empty \"origin\"");
}

void TestJudgeReply::read_noKnownFormat_saysWhy()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);

    QString why;
    QVERIFY(!JudgeReply::read(body, why));
    QCOMPARE(why, reason);
}

QTEST_GUILESS_MAIN(TestJudgeReply)
#include "tst_judgereply.moc"
