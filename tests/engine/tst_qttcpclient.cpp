// SPDX-License-Identifier: MIT
#include "activitylog.h"
#include "checkengine.h"
#include "fakeproxyserver.h"
#include "fakes.h"
#include "proxylists.h"
#include "qtlagtimer.h"
#include "qttcpclient.h"

#include <QSignalSpy>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using Behaviour = FakeProxyServer::Behaviour;

namespace {

// The whole request, compared byte for byte with what the fake proxy received. It holds the
// address that RealRig's callback returns, so a change to one needs the same change to the other.
const QByteArray kExpectedRequest = "GET http://example.com/p HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n\r\n";

// Puts CR LF after each text, the last one included, which is how the log text ends; an empty list
// gives an empty string.
QString lines(const QStringList &texts)
{
    QString joined;
    for (const QString &text : texts)
        joined += text + QLatin1String("\r\n");
    return joined;
}

// The engine with the real client and timer, as the window wires it.
struct RealRig
{
    RealRig()
        : engine({client, timer, lists.List1, lists.List2, lists.List3, log, messages,
                  [] { return QStringLiteral("http://example.com/p"); }})
    {
    }

    // An entry stays in List1 while its check runs and leaves it with the verdict, so an empty
    // List1 means that nothing is left to check. After Stop the entry is still there, so this does
    // not turn true then.
    bool idle() const { return lists.List1.count() == 0; }

    QtTcpClient client;
    QtLagTimer timer;
    ProxyLists lists;
    TextLog log;
    RecordingMessageBox messages;
    // Declared last because members are built in this order and destroyed in reverse: what the
    // engine is given exists before it and outlives it.
    CheckEngine engine;
};

// Where the stack stands in each error handler, to show that a run of
// failures does not nest.
struct StackProbe
{
    // The two start at opposite ends of the range, so that the first sample sets both.
    quintptr lowest = ~quintptr(0);
    quintptr highest = 0;
    void sample()
    {
        // The address of a local variable tells how deep the stack is; volatile keeps the variable
        // in memory. Handlers nested in one another would each sample at a new depth and pull the
        // two bounds apart.
        volatile char here = 0;
        const auto at = reinterpret_cast<quintptr>(&here);
        lowest = qMin(lowest, at);
        highest = qMax(highest, at);
    }
};

} // namespace

// Drives QtTcpClient over loopback sockets, alone and under the real engine in a RealRig. Results
// arrive through the event loop, so the tests wait with the QTRY macros or qWait instead of
// checking straight after a call. Each test builds its own client and proxy, so none depends on
// the order of the slots.
class TestQtTcpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkThroughRealClient_data();
    void checkThroughRealClient();
    void silentProxy_waitsUntilStop();
    void unknownHost_failsAsHostNotFound();
    void remoteHostAndPort_readBack();
    void close_dropsEventAlreadyQueued();
    void failuresFoundAtOnce_arriveFromEventLoop();
    void bytes_areLatin1BothWays();
    void connectAttempt_timesOut();
    void hundredThousandFailures_runThroughWithoutNesting();
};

void TestQtTcpClient::checkThroughRealClient_data()
{
    // An int and not a Behaviour, so that -1 can stand for no proxy at all; other values are cast
    // back.
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("leadingZero");
    QTest::addColumn<bool>("working");
    QTest::addColumn<QStringList>("verdictLines"); // %1 stands for the port

    const QString connecting = QStringLiteral("Connecting to 127.0.0.1 port %1...");
    const QString connected = QStringLiteral("Connected: 127.0.0.1 port %1...");
    QTest::newRow("200 OK") << int(Behaviour::Reply) << QByteArray("HTTP/1.0 200 OK\r\n\r\nbody") << false << true
                            << QStringList{connecting, connected, "Verifying...", "127.0.0.1 port %1 working...",
                                           "Proxy lag: 0 seconds...", "Disconnected..."};
    QTest::newRow("port with leading zero")
        << int(Behaviour::Reply) << QByteArray("HTTP/1.1 200 Connection established\r\n\r\n") << true << true
        << QStringList{"Connecting to 127.0.0.1 port 0%1...", connected, "Verifying...",
                       "127.0.0.1 port %1 working...", "Proxy lag: 0 seconds...", "Disconnected..."};
    QTest::newRow("403") << int(Behaviour::Reply) << QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n") << false << false
                         << QStringList{connecting, connected, "Verifying...", "127.0.0.1 port %1 not working...",
                                        "Disconnected..."};
    // The split comes after 10 bytes, which is just "HTTP/1.0 2". The verdict rests on the first
    // block alone, so this proxy counts as not working although the rest would have completed a
    // 200.
    QTest::newRow("split after HTTP/1.0 2")
        << int(Behaviour::SplitReply) << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << false << false
        << QStringList{connecting, connected, "Verifying...", "127.0.0.1 port %1 not working...", "Disconnected..."};
    // The lag counts whole seconds, so 2.5 s give 2, with half a second to spare on either side of
    // a tick.
    QTest::newRow("200 after 2.5 s")
        << int(Behaviour::DelayedReply) << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << false << true
        << QStringList{connecting, connected, "Verifying...", "127.0.0.1 port %1 working...",
                       "Proxy lag: 2 seconds...", "Disconnected..."};
    QTest::newRow("closed without reply")
        << int(Behaviour::CloseWithoutReply) << QByteArray() << false << false
        << QStringList{connecting, connected, "Error: Connection closed by proxy", "Disconnected..."};
    QTest::newRow("refused") << -1 << QByteArray() << false << false
                             << QStringList{connecting, "Error: Connection refused", "Disconnected..."};
}

void TestQtTcpClient::checkThroughRealClient()
{
    QFETCH(int, behaviour);
    QFETCH(QByteArray, reply);
    QFETCH(bool, leadingZero);
    QFETCH(bool, working);
    QFETCH(QStringList, verdictLines);

    std::unique_ptr<FakeProxyServer> proxy;
    quint16 port = 0;
    if (behaviour < 0) {
        port = refusedPort();
    } else {
        proxy = std::make_unique<FakeProxyServer>(Behaviour(behaviour), reply);
        proxy->setSplitAt(10);
        proxy->setDelayMs(Behaviour(behaviour) == Behaviour::DelayedReply ? 2500 : 300);
        QVERIFY(proxy->listen());
        port = proxy->port();
    }

    RealRig rig;
    rig.lists.List1.append(QStringLiteral("127.0.0.1:") + (leadingZero ? QStringLiteral("0") : QString())
                           + QString::number(port));
    rig.engine.Start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10'000);

    QStringList expected;
    // Lines without a port must not go through arg(), which warns when there is no place marker to
    // fill.
    for (const QString &line : verdictLines)
        expected.append(line.contains(u'%') ? line.arg(port) : line);
    QCOMPARE(rig.log.text(), lines(expected));
    // Built from the number, so the row with the leading zero also checks that the zero is gone
    // from the stored entry.
    const QStringList entry{QStringLiteral("127.0.0.1:%1").arg(port)};
    QCOMPARE(rig.lists.List2.count(), working ? 1 : 0);
    QCOMPARE(rig.lists.List3.count(), working ? 0 : 1);
    QCOMPARE((working ? rig.lists.List2 : rig.lists.List3).item(0), entry[0]);
    // The lag timer must be off once the list has run out, not only between two checks.
    QVERIFY(!rig.timer.isEnabled());
    // The refused row has no proxy to ask, and for the row closed without a reply nothing is
    // claimed about what the proxy had read by then.
    if (proxy && Behaviour(behaviour) != Behaviour::CloseWithoutReply)
        QCOMPARE(proxy->requests(), QList<QByteArray>{kExpectedRequest});
}

void TestQtTcpClient::silentProxy_waitsUntilStop()
{
    FakeProxyServer proxy(Behaviour::Silent);
    QVERIFY(proxy.listen());
    RealRig rig;
    rig.lists.List1.append(QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
    rig.engine.Start();
    QTRY_COMPARE(proxy.requests(), QList<QByteArray>{kExpectedRequest});
    // Long enough for one whole tick with 300 ms to spare. The next check sets only a lower bound,
    // since a busy machine may let more time pass.
    QTest::qWait(1300);
    QVERIFY(rig.engine.LagSeconds() >= 1);
    QCOMPARE(rig.lists.List1.count(), 1);
    QCOMPARE(rig.lists.List2.count() + rig.lists.List3.count(), 0);

    rig.engine.Stop();
    // Taken after Stop, so it includes whatever Stop itself logs; the wait then shows that no late
    // event adds a line.
    const QString logAtStop = rig.log.text();
    QTest::qWait(200);
    QCOMPARE(rig.log.text(), logAtStop);
    QCOMPARE(rig.lists.List1.count(), 1);
}

void TestQtTcpClient::unknownHost_failsAsHostNotFound()
{
    RealRig rig;
    rig.lists.List1.append(QStringLiteral("a b:80")); // fails without asking a name server
    rig.engine.Start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10'000);
    // The blank inside the host is kept when the entry is taken apart into "a b" and 80, and the
    // entry reaches List3 unchanged.
    QCOMPARE(rig.log.text(), lines({"Connecting to a b port 80...", "Error: Host not found", "Disconnected..."}));
    QCOMPARE(rig.lists.List3.item(0), QStringLiteral("a b:80"));
}

void TestQtTcpClient::remoteHostAndPort_readBack()
{
    QtTcpClient client;
    client.setRemoteHost(QStringLiteral("localhost"));
    client.setRemotePort(8080);
    QCOMPARE(client.RemoteHost(), QStringLiteral("localhost"));
    QCOMPARE(client.RemotePort(), 8080);
}

void TestQtTcpClient::close_dropsEventAlreadyQueued()
{
    QtTcpClient client;
    QSignalSpy errors(&client, &TcpClient::errorOccurred);
    client.setRemoteHost(QStringLiteral("127.0.0.1"));
    client.setRemotePort(70000); // rejected at once, reported later
    client.Connect();
    client.Close();
    // Runs the event loop, so that a report still queued after Close would have its chance to
    // arrive and be counted.
    QTest::qWait(50);
    QCOMPARE(errors.count(), 0);

    // The same client is used again: Close must drop only what belonged to the attempt it ended,
    // not the events of the next one.
    FakeProxyServer proxy(Behaviour::Reply, "HTTP/1.0 200 OK\r\n\r\n");
    QVERIFY(proxy.listen());
    QSignalSpy data(&client, &TcpClient::dataArrived);
    QSignalSpy connects(&client, &TcpClient::connected);
    client.setRemotePort(proxy.port());
    client.Connect();
    QTRY_COMPARE(connects.count(), 1);
    client.SendData(QString::fromLatin1(kExpectedRequest));
    QTRY_COMPARE(data.count(), 1);
    client.Close();
    QTest::qWait(100);
    QCOMPARE(data.count(), 1);
    QCOMPARE(errors.count(), 0);
}

void TestQtTcpClient::failuresFoundAtOnce_arriveFromEventLoop()
{
    QtTcpClient client;
    QStringList descriptions;
    connect(&client, &TcpClient::errorOccurred, this,
            [&](qint16, const QString &description) { descriptions.append(description); });
    client.setRemoteHost(QStringLiteral("127.0.0.1"));
    // Port 0 and the empty host below fail without any network traffic, which makes them the cases
    // where a report could wrongly come from inside Connect.
    client.setRemotePort(0);
    client.Connect();
    client.setRemotePort(1);
    client.setRemoteHost(QString());
    client.Connect(); // replaces the first attempt, whose report is dropped
    QVERIFY(descriptions.isEmpty());
    // The whole list is compared, so a late report about port 0 would show up as an extra text.
    QTRY_COMPARE(descriptions, QStringList{"Missing host name"});
    client.setRemoteHost(QStringLiteral("127.0.0.1"));
    client.setRemotePort(-5);
    client.Connect();
    // The extra parentheses keep the preprocessor from taking the comma inside the braces as one
    // between macro arguments.
    QTRY_COMPARE(descriptions, (QStringList{"Missing host name", "Invalid port number"}));
}

void TestQtTcpClient::bytes_areLatin1BothWays()
{
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    FakeProxyServer proxy(Behaviour::Reply, "HTTP/1.0 200 OK\r\n\r\n" + everyByte);
    QVERIFY(proxy.listen());

    QtTcpClient client;
    QSignalSpy connects(&client, &TcpClient::connected);
    client.setRemoteHost(QStringLiteral("127.0.0.1"));
    client.setRemotePort(proxy.port());
    client.Connect();
    QTRY_COMPARE(connects.count(), 1);
    // U+00E9 fits Latin-1 and goes out as the byte E9; the euro sign does not and goes out as a
    // question mark.
    client.SendData(QStringLiteral("\u00e9\u20ac\r\n\r\n"));
    QTRY_COMPARE(proxy.requests(), QList<QByteArray>{"\xe9?\r\n\r\n"});

    QString received;
    // Data may come in several pieces, and the macro evaluates this repeatedly, so each pass adds
    // what it gets to received. Byte 0xFF occurs only at the very end of the reply and so marks it
    // complete.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 QString more;
                                 client.GetData(more);
                                 received += more;
                                 return received.endsWith(QChar(0xff));
                             }()),
                             5000);
    QCOMPARE(received.toLatin1(), "HTTP/1.0 200 OK\r\n\r\n" + everyByte);
}

void TestQtTcpClient::connectAttempt_timesOut()
{
    // A listener whose backlog is full and never accepted: further SYNs are
    // dropped and the attempt hangs until the client gives up.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    // The port stays 0, which lets the system pick a free one; getsockname reads it back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::vector<int> fillers;
    // A backlog of 0 still lets a connection queue, so several are made to fill it. They are
    // non-blocking because those that find no room would otherwise hang here, before the client is
    // even tried.
    for (int i = 0; i < 3; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
        fillers.push_back(filler);
    }
    QTest::qWait(100);

    QtTcpClient client;
    client.setConnectTimeout(500);
    QStringList descriptions;
    QSignalSpy connects(&client, &TcpClient::connected);
    connect(&client, &TcpClient::errorOccurred, this,
            [&](qint16, const QString &description) { descriptions.append(description); });
    client.setRemoteHost(QStringLiteral("127.0.0.1"));
    // The socket address holds the port in network byte order.
    client.setRemotePort(ntohs(address.sin_port));
    client.Connect();
    QTRY_COMPARE_WITH_TIMEOUT(descriptions, QStringList{"Connection timed out"}, 5000);
    QCOMPARE(connects.count(), 0);

    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
}

void TestQtTcpClient::hundredThousandFailures_runThroughWithoutNesting()
{
    constexpr qsizetype total = 100'000;
    const QString entry = QStringLiteral("127.0.0.1:%1").arg(refusedPort());
    RealRig rig;
    for (qsizetype i = 0; i < total; ++i)
        rig.lists.List1.append(entry);
    StackProbe stack;
    // Runs directly inside the emission, on the same thread, and so sees the stack depth at which
    // the client reports.
    connect(&rig.client, &TcpClient::errorOccurred, this, [&] { stack.sample(); });

    rig.engine.Start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 240'000);
    QCOMPARE(rig.lists.List3.count(), total);
    QCOMPARE(rig.lists.List3.item(total - 1), entry);
    // If each failure started the next check from within its own handler, 100,000 of them would go
    // far beyond 4096 bytes; even one byte per failure would.
    QVERIFY2(stack.highest - stack.lowest < 4096,
             qPrintable(QStringLiteral("stack moved by %1 bytes").arg(stack.highest - stack.lowest)));
}

QTEST_GUILESS_MAIN(TestQtTcpClient)
#include "tst_qttcpclient.moc"
