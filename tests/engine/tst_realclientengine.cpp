// SPDX-License-Identifier: MIT
#include "checkengine.h"
#include "clocklagtimer.h"
#include "enginerig.h"
#include "entries.h"
#include "fakehostlookup.h"
#include "fakeproxyserver.h"
#include "manuallagtimer.h"
#include "oneatatimeproxy.h"
#include "pendingevents.h"
#include "posixtcpclient.h"
#include "proxylists.h"
#include "textlog.h"

#include <QDir>
#include <QFile>
#include <QTest>

using Behaviour = FakeProxyServer::Behaviour;

namespace {
const QByteArray kExpectedRequest = "GET http://example.com/p HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n\r\n";

QString lines(const QStringList &texts)
{
    QString joined;
    for (const QString &text : texts)
        joined += text + QLatin1String("\r\n");
    return joined;
}

// The engine with the real client and timer, as the window wires it.
struct RealRig : EngineRig<PosixTcpClient, ClockLagTimer>
{
    explicit RealRig(HostLookup *lookup = nullptr)
        : EngineRig({}, {}, lookup)
    {
        targetUrl = QStringLiteral("http://example.com/p");
    }
};

// The same with the real lag timer on a clock the test moves.
struct ClockedRig : EngineRig<PosixTcpClient, ManualLagTimer>
{
    ClockedRig() { targetUrl = QStringLiteral("http://example.com/p"); }
};

// Where the stack stands in each error handler, to show that a run of
// failures does not nest.
struct StackProbe
{
    quintptr lowest = ~quintptr(0);
    quintptr highest = 0;
    void sample()
    {
        volatile char here = 0;
        const auto at = reinterpret_cast<quintptr>(&here);
        lowest = qMin(lowest, at);
        highest = qMax(highest, at);
    }
};

// The log of every check, as it stood just before the next one cleared it.
struct CheckLogs
{
    explicit CheckLogs(const TextLog &log)
    {
        QObject::connect(&log, &TextLog::changed, &log, [this, &log] {
            if (log.text().isEmpty())
                checks.append(last);
            last = log.text();
        });
    }
    QStringList all() const { return checks + QStringList{last}; }

    QStringList checks;
    QString last;
};

// Whether the hosts file answers for localhost, so that a lookup of it on
// the system's configuration asks no name server.
bool hostsFileHasLocalhost()
{
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (!hosts.open(QIODevice::ReadOnly))
        return false;
    while (!hosts.atEnd()) {
        const QList<QByteArray> fields = hosts.readLine().split('#').first().simplified().split(' ');
        if (fields.size() > 1 && fields.mid(1).contains("localhost"))
            return true;
    }
    return false;
}

// Descriptors the process holds open now.
qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

} // namespace

// The check engine on the real TCP client, as the window wires it: what a
// run does with real sockets, lookups and proxies on 127.0.0.1.
class TestRealClientEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkThroughRealClient_data();
    void checkThroughRealClient();
    void lag_wholeSecondsFromConnectToReply();
    void silentProxy_waitsUntilStop();
    void unknownHost_failsAsHostNotFound();
    void hostName_isLookedUpAndReached();
    void hangingLookup_startAgainAndAgain_onlyLatestIsWaitedFor();
    void firstAddressRefused_nextAddressIsTried();
    void tenThousandFailures_runThroughWithoutNesting();
    void run_closesEveryConnectionItMade();
    void run_closesEachConnectionBeforeTheNext();
    void manyChecks_leaveNoDescriptorOpen();
    void hostileProxy_firstBlockDecidesAndRunGoesOn_data();
    void hostileProxy_firstBlockDecidesAndRunGoesOn();
};

void TestRealClientEngine::checkThroughRealClient_data()
{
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
        << QStringList{"Connecting to 127.0.0.1 port 0%1...", connected, "Verifying...", "127.0.0.1 port %1 working...",
               "Proxy lag: 0 seconds...", "Disconnected..."};
    QTest::newRow("403") << int(Behaviour::Reply) << QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n") << false << false
                         << QStringList{connecting, connected, "Verifying...", "127.0.0.1 port %1 not working...",
                                "Disconnected..."};
    QTest::newRow("split after HTTP/1.0 2")
        << int(Behaviour::SplitReply) << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << false << false
        << QStringList{connecting, connected, "Verifying...", "127.0.0.1 port %1 not working...", "Disconnected..."};
    QTest::newRow("closed without reply")
        << int(Behaviour::CloseWithoutReply) << QByteArray() << false << false
        << QStringList{connecting, connected, "Error: Connection closed by proxy", "Disconnected..."};
    QTest::newRow("refused") << -1 << QByteArray() << false << false
                             << QStringList{connecting, "Error: Connection refused", "Disconnected..."};
}

void TestRealClientEngine::checkThroughRealClient()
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
        proxy->setDelayMs(300);
        QVERIFY(proxy->listen());
        port = proxy->port();
    }

    RealRig rig;
    rig.lists.List1.append(
        QStringLiteral("127.0.0.1:") + (leadingZero ? QStringLiteral("0") : QString()) + QString::number(port));
    rig.engine.Start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10'000);

    QStringList expected;
    for (const QString &line : verdictLines)
        expected.append(line.contains(u'%') ? line.arg(port) : line);
    QCOMPARE(rig.log.text(), lines(expected));
    const QStringList entry{QStringLiteral("127.0.0.1:%1").arg(port)};
    QCOMPARE(rig.lists.List2.count(), working ? 1 : 0);
    QCOMPARE(rig.lists.List3.count(), working ? 0 : 1);
    QCOMPARE((working ? rig.lists.List2 : rig.lists.List3).item(0), entry[0]);
    QVERIFY(!rig.timer.isEnabled());
    if (proxy && Behaviour(behaviour) != Behaviour::CloseWithoutReply)
        QCOMPARE(proxy->requests(), QList<QByteArray>{kExpectedRequest});
}

void TestRealClientEngine::lag_wholeSecondsFromConnectToReply()
{
    // A working proxy that answers 2.5 s after the connect is filed with a
    // lag of 2, rounded down, on a clock the test moves.
    FakeProxyServer proxy(Behaviour::ReplyWhenTold, "HTTP/1.0 200 OK\r\n\r\n");
    QVERIFY(proxy.listen());
    ClockedRig rig;
    rig.lists.List1.append(QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
    rig.engine.Start();
    QTRY_COMPARE(proxy.waitingCount(), 1);
    rig.timer.advance(2500);
    proxy.answerWaiting();
    QTRY_VERIFY(rig.idle());
    const QString port = QString::number(proxy.port());
    QCOMPARE(rig.log.text(),
        lines({"Connecting to 127.0.0.1 port " + port + "...", "Connected: 127.0.0.1 port " + port + "...",
            "Verifying...", "127.0.0.1 port " + port + " working...", "Proxy lag: 2 seconds...", "Disconnected..."}));
    QCOMPARE(entriesOf(rig.lists.List2), QStringList{"127.0.0.1:" + port});
}

void TestRealClientEngine::silentProxy_waitsUntilStop()
{
    // A minute of silence on the test's clock: the check still waits, its
    // lag counting, until Stop.
    FakeProxyServer proxy(Behaviour::Silent);
    QVERIFY(proxy.listen());
    ClockedRig rig;
    rig.lists.List1.append(QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
    rig.engine.Start();
    QTRY_COMPARE(proxy.requests(), QList<QByteArray>{kExpectedRequest});
    rig.timer.advance(60'000);
    deliverPendingEvents();
    QCOMPARE(rig.engine.LagSeconds(), 60);
    QCOMPARE(rig.lists.List1.count(), 1);
    QCOMPARE(rig.lists.List2.count() + rig.lists.List3.count(), 0);

    rig.engine.Stop();
    const QString logAtStop = rig.log.text();
    deliverPendingEvents();
    QCOMPARE(rig.log.text(), logAtStop);
    QCOMPARE(rig.lists.List1.count(), 1);
}

void TestRealClientEngine::unknownHost_failsAsHostNotFound()
{
    RealRig rig;
    rig.lists.List1.append(QStringLiteral("a b:80")); // fails without asking a name server
    rig.engine.Start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10'000);
    QCOMPARE(rig.log.text(), lines({"Connecting to a b port 80...", "Error: Host not found", "Disconnected..."}));
    QCOMPARE(rig.lists.List3.item(0), QStringLiteral("a b:80"));
}

void TestRealClientEngine::hostName_isLookedUpAndReached()
{
    // The client's own lookup, on the system's configuration, finds
    // localhost in the hosts file; where it is ::1 as well, the proxy on
    // 127.0.0.1 is still reached, whichever address comes first.
    if (!hostsFileHasLocalhost())
        QSKIP("no localhost in /etc/hosts: it would be asked of this machine's name servers");
    FakeProxyServer proxy(Behaviour::Reply, "HTTP/1.0 200 OK\r\n\r\n");
    QVERIFY(proxy.listen());
    RealRig rig;
    rig.lists.List1.append(QStringLiteral("localhost:%1").arg(proxy.port()));
    rig.engine.Start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10'000);
    QCOMPARE(rig.lists.List2.count(), 1);
    QCOMPARE(rig.lists.List2.item(0), QStringLiteral("localhost:%1").arg(proxy.port()));
    QCOMPARE(proxy.connectionCount(), 1);
}

void TestRealClientEngine::hangingLookup_startAgainAndAgain_onlyLatestIsWaitedFor()
{
    // A resolver that never answers: each Start gives up the lookup before,
    // so lookups do not pile up however often the user presses it.
    FakeHostLookup lookup;
    RealRig rig(&lookup);
    rig.lists.List1.append(QStringLiteral("proxy.example:80"));
    for (int press = 0; press < 50; ++press) {
        rig.engine.Start();
        QCoreApplication::processEvents();
    }
    QCOMPARE(lookup.hosts.size(), 50);
    QCOMPARE(lookup.outstanding(), 1);
    QCOMPARE(lookup.aborted, 49);
    rig.engine.Stop();
    QCOMPARE(lookup.outstanding(), 0);
    QCOMPARE(rig.lists.List1.count(), 1);
    QCOMPARE(rig.lists.List3.count(), 0);
}

void TestRealClientEngine::firstAddressRefused_nextAddressIsTried()
{
    FakeProxyServer proxy(Behaviour::Reply, "HTTP/1.0 200 OK\r\n\r\n");
    QVERIFY(proxy.listen());
    FakeHostLookup lookup;
    RealRig rig(&lookup);
    rig.lists.List1.append(QStringLiteral("proxy.example:%1").arg(proxy.port()));
    rig.engine.Start();
    // The proxy listens on 127.0.0.1 alone: on ::1 its port is refused (or,
    // without IPv6, cannot be reached), and the next address is tried.
    QVERIFY(lookup.answerLatest({QHostAddress(QStringLiteral("::1")), QHostAddress::LocalHost}));
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10'000);
    QCOMPARE(entriesOf(rig.lists.List2), QStringList{QStringLiteral("proxy.example:%1").arg(proxy.port())});
    QCOMPARE(proxy.connectionCount(), 1);
}

void TestRealClientEngine::tenThousandFailures_runThroughWithoutNesting()
{
    // Handlers that nested would take the stack down by hundreds of bytes a
    // check: kilobytes many times over in ten thousand.
    constexpr qsizetype total = 10'000;
    const QString entry = QStringLiteral("127.0.0.1:%1").arg(refusedPort());
    RealRig rig;
    for (qsizetype i = 0; i < total; ++i)
        rig.lists.List1.append(entry);
    StackProbe stack;
    connect(&rig.client, &TcpClient::errorOccurred, this, [&] { stack.sample(); });

    rig.engine.Start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 240'000);
    QCOMPARE(rig.lists.List3.count(), total);
    QCOMPARE(rig.lists.List3.item(total - 1), entry);
    QVERIFY2(stack.highest - stack.lowest < 4096,
        qPrintable(QStringLiteral("stack moved by %1 bytes").arg(stack.highest - stack.lowest)));
}

void TestRealClientEngine::run_closesEveryConnectionItMade()
{
    // A proxy that leaves closing to the client: each check's connection is
    // closed by the client, the last one too, and each check made one.
    FakeProxyServer proxy(Behaviour::ReplyKeepOpen, "HTTP/1.0 200 OK\r\n\r\n");
    QVERIFY(proxy.listen());
    RealRig rig;
    for (int i = 0; i < 20; ++i)
        rig.lists.List1.append(QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
    rig.engine.Start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10'000);
    QCOMPARE(rig.lists.List2.count(), 20);
    QCOMPARE(proxy.connectionCount(), 20);
    QTRY_COMPARE(proxy.openConnectionCount(), 0);
}

void TestRealClientEngine::run_closesEachConnectionBeforeTheNext()
{
    // The same entry over and over, as several ports of one host in a row
    // would be, to a proxy that serves one connection per client and leaves
    // closing to it: a check whose connection is made before the last one's
    // is closed is turned away, and filed not working.
    OneAtATimeProxy proxy;
    QVERIFY(proxy.start());
    RealRig rig;
    constexpr int kChecks = 200;
    for (int i = 0; i < kChecks; ++i)
        rig.lists.List1.append(QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
    rig.engine.Start();
    // Also where the slot's one descriptor number is seen to carry each new
    // socket's events: should the event loop stop watching what the number
    // refers to now, the run stalls.
    QVERIFY2(rig.runUntilIdle(20'000),
        "the event loop no longer reports the events of a socket moved onto the slot's descriptor number");
    QCOMPARE(rig.lists.List3.count(), 0);
    QCOMPARE(rig.lists.List2.count(), kChecks);
}

void TestRealClientEngine::manyChecks_leaveNoDescriptorOpen()
{
    // Working, refused and closed-by-proxy checks in turn: every path that
    // ends a connection gives its descriptor back.
    FakeProxyServer working(Behaviour::ReplyKeepOpen, "HTTP/1.0 200 OK\r\n\r\n");
    FakeProxyServer closing(Behaviour::CloseWithoutReply);
    for (FakeProxyServer *proxy : {&working, &closing}) {
        proxy->setRecording(false);
        QVERIFY(proxy->listen());
    }
    const QStringList ports{
        QString::number(working.port()), QString::number(refusedPort()), QString::number(closing.port())};
    RealRig rig;
    const auto runChecks = [&](int count) {
        for (int i = 0; i < count; ++i)
            rig.lists.List1.append(QStringLiteral("127.0.0.1:") + ports[i % ports.size()]);
        rig.engine.Start();
        return rig.runUntilIdle(30'000);
    };
    QVERIFY(runChecks(30)); // the event loop's and the client's own
    QTRY_COMPARE(working.openConnectionCount() + closing.openConnectionCount(), 0);
    const qsizetype before = openDescriptors();
    QVERIFY(runChecks(3000));
    QTRY_COMPARE(working.openConnectionCount() + closing.openConnectionCount(), 0);
    QTRY_COMPARE(openDescriptors(), before);
    QCOMPARE(rig.lists.List2.count(), 1010);
}

void TestRealClientEngine::hostileProxy_firstBlockDecidesAndRunGoesOn_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("verdictLine"); // %1 stands for the port; empty: the run waits for Stop
    // The proxy still had bytes to send when the verdict came: the check
    // did not wait for them. (How soon the verdict comes is bench_hostile's.)
    QTest::addColumn<bool>("restStillToCome");

    const QString working = QStringLiteral("127.0.0.1 port %1 working...");
    const QString notWorking = QStringLiteral("127.0.0.1 port %1 not working...");
    const QByteArray longVersion = "HTTP/" + QByteArray(70 * 1024, '1') + " 200 OK\r\n\r\n";
    const QByteArray longReason = "HTTP/1.1 200 " + QByteArray(70 * 1024, 'A') + "\r\n\r\n";

    QTest::newRow("10 MB flood after a 200")
        << int(Behaviour::Flood) << QByteArray("HTTP/1.0 200 OK\r\n") << working << false;
    QTest::newRow("10 MB flood of filler") << int(Behaviour::Flood) << QByteArray() << notWorking << false;
    QTest::newRow("trickle of one byte a second")
        << int(Behaviour::Trickle) << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << notWorking << true;
    QTest::newRow("binary garbage and NULs")
        << int(Behaviour::Reply) << QByteArray("\0\x01\xff\0HTTP/1.0 200 OK\r\n\0\r\n", 24) << notWorking << false;
    QTest::newRow("NULs right after a 200")
        << int(Behaviour::Reply) << QByteArray("HTTP/1.1 200\0\0\xfe\xff\0", 17) << working << false;
    QTest::newRow("status line over 64 KiB, long version")
        << int(Behaviour::Reply) << longVersion << notWorking << false;
    QTest::newRow("status line over 64 KiB, long reason") << int(Behaviour::Reply) << longReason << working << false;
    QTest::newRow("reset after accept") << int(Behaviour::ResetOnAccept) << QByteArray()
                                        << QStringLiteral("Error: Connection closed by proxy") << false;
    QTest::newRow("accepts and never reads") << int(Behaviour::NeverRead) << QByteArray() << QString() << false;
}

void TestRealClientEngine::hostileProxy_firstBlockDecidesAndRunGoesOn()
{
    QFETCH(int, behaviour);
    QFETCH(QByteArray, reply);
    QFETCH(QString, verdictLine);
    QFETCH(bool, restStillToCome);

    FakeProxyServer hostile(Behaviour(behaviour), reply);
    hostile.setDelayMs(1000);
    FakeProxyServer next(Behaviour::Reply, "HTTP/1.0 200 OK\r\n\r\n");
    QVERIFY(hostile.listen() && next.listen());
    const QString hostileEntry = QStringLiteral("127.0.0.1:%1").arg(hostile.port());
    const QString nextEntry = QStringLiteral("127.0.0.1:%1").arg(next.port());

    RealRig rig;
    CheckLogs logs(rig.log);
    qint32 largestBlock = 0;
    connect(&rig.client, &TcpClient::dataArrived, this,
        [&](qint32 bytesTotal) { largestBlock = qMax(largestBlock, bytesTotal); });
    rig.lists.List1.append(hostileEntry);
    rig.lists.List1.append(nextEntry);
    rig.engine.Start();

    if (verdictLine.isEmpty()) {
        // No event comes: the check waits, as for any silent proxy, until Stop.
        QTRY_VERIFY(rig.log.text().contains(QLatin1String("Connected: ")));
        deliverPendingEvents();
        QCOMPARE(rig.lists.List1.count(), 2);
        QCOMPARE(rig.lists.List2.count() + rig.lists.List3.count(), 0);
        rig.engine.Stop();
        rig.lists.List1.remove(0);
        rig.engine.Start();
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10'000);
    if (restStillToCome)
        QVERIFY2(hostile.bytesSent() < reply.size(), qPrintable(QString::number(hostile.bytesSent())));

    // The check that waited shares its log with the next one: Start does not
    // clear the log.
    const QStringList checks = logs.all();
    QCOMPARE(checks.size(), verdictLine.isEmpty() ? 1 : 2);
    const QString nextLog = checks.last().mid(
        checks.last().indexOf(QStringLiteral("Connecting to 127.0.0.1 port %1...").arg(next.port())));
    if (!verdictLine.isEmpty()) {
        const QString line = verdictLine.contains(u'%') ? verdictLine.arg(hostile.port()) : verdictLine;
        QVERIFY2(checks[0].contains(line + QLatin1String("\r\n")), qPrintable(checks[0]));
        const bool working = verdictLine.endsWith(QLatin1String(" port %1 working..."));
        QCOMPARE((working ? rig.lists.List2 : rig.lists.List3).item(0), hostileEntry);
    }
    // The run went on to the next entry.
    QVERIFY2(nextLog.startsWith(QLatin1String("Connecting to ")), qPrintable(checks.last()));
    QVERIFY(nextLog.endsWith(QLatin1String(" working...\r\nProxy lag: 0 seconds...\r\nDisconnected...\r\n")));
    // One connection each: nothing made the client try again.
    QCOMPARE(hostile.connectionCount(), 1);
    QCOMPARE(rig.lists.List2.count() + rig.lists.List3.count(), verdictLine.isEmpty() ? 1 : 2);
    QCOMPARE(rig.lists.List2.item(rig.lists.List2.count() - 1), nextEntry);
    QVERIFY2(largestBlock <= PosixTcpClient::kReceiveLimit, qPrintable(QString::number(largestBlock)));
}

QTEST_GUILESS_MAIN(TestRealClientEngine)
#include "tst_realclientengine.moc"
