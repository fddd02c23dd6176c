// SPDX-License-Identifier: MIT
#include "listenaddress.h"

#include <QTest>

// Runs ListenAddress::parse over a table of texts, some it must take and some it must refuse. Qt
// Test calls the slot ending in _data first, then the other slot once for each row. A row that is
// taken is checked down to the address bytes and the port. A refused row ends after the check of
// its error text, so its address and port columns are only fillers.
class TestListenAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_takesPortAndAddress_data();
    void parse_takesPortAndAddress();
};

void TestListenAddress::parse_takesPortAndAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("port");

    QTest::newRow("a port alone: every address") << "8080" << true << QByteArray() << 8080;
    QTest::newRow("port 0: any free one") << "0" << true << QByteArray() << 0;
    QTest::newRow("the highest port") << "65535" << true << QByteArray() << 65535;
    QTest::newRow("IPv4") << "127.0.0.1:80" << true << QByteArray("127.0.0.1") << 80;
    QTest::newRow("IPv6 in brackets") << "[2001:db8::7]:443" << true << QByteArray("2001:db8::7") << 443;
    QTest::newRow("every IPv6 address") << "[::]:80" << true << QByteArray("::") << 80;

    QTest::newRow("empty") << "" << false << QByteArray() << 0;
    QTest::newRow("no port") << "127.0.0.1:" << false << QByteArray() << 0;
    QTest::newRow("a port too large") << "65536" << false << QByteArray() << 0;
    QTest::newRow("a sign") << "+80" << false << QByteArray() << 0;
    QTest::newRow("a host name") << "localhost:80" << false << QByteArray() << 0;
    QTest::newRow("IPv6 without brackets") << "::1:80" << false << QByteArray() << 0;
    QTest::newRow("IPv4 in brackets") << "[127.0.0.1]:80" << false << QByteArray() << 0;
    QTest::newRow("an empty address") << ":80" << false << QByteArray() << 0;
    QTest::newRow("a NUL in the address") << QStringLiteral("127.0.0.1\0x:80") << false << QByteArray() << 0;
    QTest::newRow("an IPv4 address cut short") << "127.1:80" << false << QByteArray() << 0;
}

void TestListenAddress::parse_takesPortAndAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(QByteArray, address);
    QFETCH(int, port);

    QString error;
    const std::optional<ListenAddress> where = ListenAddress::parse(text, error);
    QCOMPARE(where.has_value(), taken);
    // The error stays empty exactly when a value comes back.
    QCOMPARE(error.isEmpty(), taken);
    if (!taken) {
        // The message has to end by quoting the input unchanged: "65536" gives ", not '65536'".
        QVERIFY2(error.endsWith(QStringLiteral(", not '%1'").arg(text)), qPrintable(error));
        return;
    }
    QCOMPARE(where->address, address);
    QCOMPARE(int(where->port), port);
}

QTEST_GUILESS_MAIN(TestListenAddress)
#include "tst_listenaddress.moc"
