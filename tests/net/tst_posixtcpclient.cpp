// SPDX-License-Identifier: MIT
#include "blackholelistener.h"
#include "fakeproxyserver.h"
#include "pendingevents.h"
#include "posixtcpclient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using Behaviour = FakeProxyServer::Behaviour;

namespace {
const QByteArray kExpectedRequest = "GET http://example.com/p HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n\r\n";

// The most a TCP socket's buffer of the kind (tcp_rmem, tcp_wmem) grows to.
qsizetype largestSocketBuffer(const char *kind)
{
    QFile limits(QStringLiteral("/proc/sys/net/ipv4/") + QLatin1String(kind));
    if (!limits.open(QIODevice::ReadOnly))
        return 64 * 1024 * 1024;
    return limits.readAll().simplified().split(' ').value(2).toLongLong();
}

} // namespace

// The TCP client alone; the check engine over it is tst_realclientengine's.
class TestPosixTcpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ipv6Address_isReached();
    void remoteHostAndPort_readBack();
    void close_dropsEventAlreadyQueued();
    void failuresFoundAtOnce_arriveFromEventLoop();
    void bytes_areLatin1BothWays();
    void firstBlock_holdsAllOneReadTakes();
    void connectAttempt_timesOut();
    void flood_clientHoldsNoMoreThanTheLimit();
};

void TestPosixTcpClient::ipv6Address_isReached()
{
    FakeProxyServer proxy(Behaviour::Reply, "HTTP/1.0 200 OK\r\n\r\n");
    if (!proxy.listen(QHostAddress::LocalHostIPv6))
        QSKIP("this machine has no IPv6 loopback (::1)");
    PosixTcpClient client;
    QSignalSpy connects(&client, &TcpClient::connected);
    QSignalSpy data(&client, &TcpClient::dataArrived);
    client.setRemoteHost(QStringLiteral("::1"));
    client.setRemotePort(proxy.port());
    client.Connect();
    QTRY_COMPARE(connects.count(), 1);
    client.SendData(QString::fromLatin1(kExpectedRequest));
    QTRY_COMPARE(data.count(), 1);
    QString reply;
    client.GetData(reply);
    QCOMPARE(reply, QStringLiteral("HTTP/1.0 200 OK\r\n\r\n"));
    QCOMPARE(proxy.requests(), QList<QByteArray>{kExpectedRequest});
}

void TestPosixTcpClient::remoteHostAndPort_readBack()
{
    PosixTcpClient client;
    client.setRemoteHost(QStringLiteral("localhost"));
    client.setRemotePort(8080);
    QCOMPARE(client.RemoteHost(), QStringLiteral("localhost"));
    QCOMPARE(client.RemotePort(), 8080);
}

void TestPosixTcpClient::close_dropsEventAlreadyQueued()
{
    PosixTcpClient client;
    QSignalSpy errors(&client, &TcpClient::errorOccurred);
    client.setRemoteHost(QStringLiteral("127.0.0.1"));
    client.setRemotePort(70000); // rejected at once, reported later
    client.Connect();
    client.Close();
    deliverPendingEvents();
    QCOMPARE(errors.count(), 0);

    // Open after its reply: a proxy that closes is told as ClosedByPeer.
    FakeProxyServer proxy(Behaviour::ReplyKeepOpen, "HTTP/1.0 200 OK\r\n\r\n");
    QVERIFY(proxy.listen());
    QSignalSpy data(&client, &TcpClient::dataArrived);
    QSignalSpy connects(&client, &TcpClient::connected);
    client.setRemotePort(proxy.port());
    client.Connect();
    QTRY_COMPARE(connects.count(), 1);
    client.SendData(QString::fromLatin1(kExpectedRequest));
    QTRY_COMPARE(data.count(), 1);
    client.Close();
    deliverPendingEvents();
    QCOMPARE(data.count(), 1);
    QCOMPARE(errors.count(), 0);
}

void TestPosixTcpClient::failuresFoundAtOnce_arriveFromEventLoop()
{
    PosixTcpClient client;
    QStringList descriptions;
    connect(&client, &TcpClient::errorOccurred, this,
        [&](qint16, const QString &description) { descriptions.append(description); });
    client.setRemoteHost(QStringLiteral("127.0.0.1"));
    client.setRemotePort(0);
    client.Connect();
    client.setRemotePort(1);
    client.setRemoteHost(QString());
    client.Connect(); // replaces the first attempt, whose report is dropped
    QVERIFY(descriptions.isEmpty());
    QTRY_COMPARE(descriptions, QStringList{"Missing host name"});
    client.setRemoteHost(QStringLiteral("127.0.0.1"));
    client.setRemotePort(-5);
    client.Connect();
    QTRY_COMPARE(descriptions, (QStringList{"Missing host name", "Invalid port number"}));
}

void TestPosixTcpClient::bytes_areLatin1BothWays()
{
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    FakeProxyServer proxy(Behaviour::Reply, "HTTP/1.0 200 OK\r\n\r\n" + everyByte);
    QVERIFY(proxy.listen());

    PosixTcpClient client;
    QSignalSpy connects(&client, &TcpClient::connected);
    client.setRemoteHost(QStringLiteral("127.0.0.1"));
    client.setRemotePort(proxy.port());
    client.Connect();
    QTRY_COMPARE(connects.count(), 1);
    client.SendData(QStringLiteral("\u00e9\u20ac\r\n\r\n"));
    QTRY_COMPARE(proxy.requests(), QList<QByteArray>{"\xe9?\r\n\r\n"});

    QString received;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
        QString more;
        client.GetData(more);
        received += more;
        return received.endsWith(QChar(0xff));
    }()),
        5000);
    QCOMPARE(received.toLatin1(), "HTTP/1.0 200 OK\r\n\r\n" + everyByte);
}

void TestPosixTcpClient::firstBlock_holdsAllOneReadTakes()
{
    // The window judges the first block: all that had come when the client
    // read, up to a read's 64 KiB. The fake writes it all in one go before
    // the client's next turn.
    const QByteArray reply = "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(40'000, 'x');
    FakeProxyServer proxy(Behaviour::ReplyKeepOpen, reply);
    QVERIFY(proxy.listen());
    PosixTcpClient client;
    QList<qint32> totals;
    connect(&client, &TcpClient::dataArrived, this, [&](qint32 bytesTotal) { totals.append(bytesTotal); });
    connect(&client, &TcpClient::connected, this, [&] { client.SendData(QStringLiteral("GET / HTTP/1.0\r\n\r\n")); });
    client.setRemoteHost(QStringLiteral("127.0.0.1"));
    client.setRemotePort(proxy.port());
    client.Connect();
    QTRY_VERIFY(!totals.isEmpty());
    QCOMPARE(totals.first(), reply.size());
    QCOMPARE(client.receivedBytes(), reply);
}

void TestPosixTcpClient::connectAttempt_timesOut()
{
    BlackHoleListener blackHole;
    QVERIFY(blackHole.open());
    PosixTcpClient client;
    client.setConnectTimeout(500);
    QStringList descriptions;
    QSignalSpy connects(&client, &TcpClient::connected);
    connect(&client, &TcpClient::errorOccurred, this,
        [&](qint16, const QString &description) { descriptions.append(description); });
    client.setRemoteHost(QStringLiteral("127.0.0.1"));
    client.setRemotePort(blackHole.port());
    QElapsedTimer sinceConnect;
    sinceConnect.start();
    client.Connect();
    QTRY_COMPARE_WITH_TIMEOUT(descriptions, QStringList{"Connection timed out"}, 5000);
    QVERIFY2(sinceConnect.elapsed() >= 500, qPrintable(QString::number(sinceConnect.elapsed())));
    QCOMPARE(connects.count(), 0);
}

void TestPosixTcpClient::flood_clientHoldsNoMoreThanTheLimit()
{
    // More than the kernel's socket buffers on both ends can take, at
    // their largest, and the client's limit: the proxy can only get rid of
    // it all if the client keeps reading.
    FakeProxyServer flood(Behaviour::Flood, "HTTP/1.0 200 OK\r\n");
    flood.setFloodBytes(largestSocketBuffer("tcp_rmem") + largestSocketBuffer("tcp_wmem")
        + PosixTcpClient::kReceiveLimit + 1024 * 1024);
    QVERIFY(flood.listen());
    PosixTcpClient client;
    QSignalSpy connects(&client, &TcpClient::connected);
    QSignalSpy data(&client, &TcpClient::dataArrived);
    client.setRemoteHost(QStringLiteral("127.0.0.1"));
    client.setRemotePort(flood.port());
    client.Connect();
    QTRY_COMPARE(connects.count(), 1);
    client.SendData(QString::fromLatin1(kExpectedRequest));
    QTRY_COMPARE(data.count(), 1);

    // The handler of the first block is late, as it is when the window is
    // busy: the client reads up to its limit and no further.
    QTRY_COMPARE(client.receivedBytes().size(), PosixTcpClient::kReceiveLimit);
    deliverPendingEvents();
    QCOMPARE(client.receivedBytes().size(), PosixTcpClient::kReceiveLimit);
    QString held;
    client.GetData(held);
    QVERIFY2(held.size() <= PosixTcpClient::kReceiveLimit, qPrintable(QString::number(held.size())));
    QVERIFY(held.startsWith(QLatin1String("HTTP/1.0 200 OK\r\nxxx")));
    QVERIFY(flood.unsentBytes() > 0);
    client.Close();
}

QTEST_GUILESS_MAIN(TestPosixTcpClient)
#include "tst_posixtcpclient.moc"
