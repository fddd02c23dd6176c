// SPDX-License-Identifier: MIT
#include "probe.h"

#include <QTest>

class TestProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusToken_data();
    void statusToken();
    void request_isExactBytes();
    void request_withEmptyTarget_hasTwoSpaces();
};

void TestProbe::statusToken_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("working");

    QTest::newRow("1.0 200 OK") << QStringLiteral("HTTP/1.0 200 OK\r\nServer: x\r\n\r\nbody") << QStringLiteral("200")
                                << true;
    QTest::newRow("1.1 200 established") << QStringLiteral("HTTP/1.1 200 Connection established\r\n")
                                         << QStringLiteral("200") << true;
    QTest::newRow("1.1 403") << QStringLiteral("HTTP/1.1 403 Forbidden\r\n") << QStringLiteral("403") << false;
    QTest::newRow("cut short") << QStringLiteral("HTTP/1.0 2") << QStringLiteral("2") << false;
    QTest::newRow("CR LF in front") << QStringLiteral("\r\nHTTP/1.0 200 OK\r\n") << QStringLiteral("200 O") << false;
    QTest::newRow("HTTP/2") << QStringLiteral("HTTP/2 200\r\n") << QStringLiteral("2") << false;
    QTest::newRow("space after slash") << QStringLiteral("HTTP/ 200 OK") << QString() << false;
    QTest::newRow("no HTTP/") << QStringLiteral("<html>a page of text 200 OK</html>") << QString() << false;
    QTest::newRow("lower case") << QStringLiteral("http/1.0 200 OK") << QString() << false;
    QTest::newRow("no space after HTTP/") << QStringLiteral("HTTP/1.0") << QString() << false;
    QTest::newRow("empty") << QString() << QString() << false;
    QTest::newRow("200 for another URL") << QStringLiteral("HTTP/1.0 200 Moved elsewhere") << QStringLiteral("200")
                                         << true;
    QTest::newRow("status then NUL") << QStringLiteral("HTTP/1.1 200") + QChar(0) << QStringLiteral("200") << true;
    QTest::newRow("long version") << QStringLiteral("HTTP/1.10 200 OK") << QStringLiteral("200 ") << false;
}

void TestProbe::statusToken()
{
    QFETCH(QString, data);
    QFETCH(QString, token);
    QFETCH(bool, working);
    QCOMPARE(Probe::statusToken(data).toString(), token);
    QCOMPARE(Probe::isWorking(data), working);
}

void TestProbe::request_isExactBytes()
{
    QCOMPARE(Probe::request(QStringLiteral("http://example.com/a")),
        QStringLiteral("GET http://example.com/a HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n\r\n"));
}

void TestProbe::request_withEmptyTarget_hasTwoSpaces()
{
    QVERIFY(Probe::request(QString()).startsWith(QStringLiteral("GET  HTTP/1.0\r\n")));
}

QTEST_APPLESS_MAIN(TestProbe)
#include "tst_probe.moc"
