// SPDX-License-Identifier: MIT
#include "enginerig.h"
#include "fakes.h"
#include "faketcpclient.h"
#include "proxycheck.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

using Rig = EngineRig<FakeTcpClient, FakeLagTimer>;

const QByteArray kHead = "HTTP/1.0 200 OK\r\n\r\n";

// A check as the check mode makes it, on a scripted client.
struct ModeCheck
{
    explicit ModeCheck(const QByteArray &expect, int timeoutMs = 0)
    {
        check.setSettings({{timeoutMs, expect, StatusRule::StatusLine}, 0});
        check.setTarget(CheckTarget(QStringLiteral("http://example.com/")));
        QObject::connect(&check, &ProxyCheck::finished, [this](const CheckOutcome &o) { outcomes.append(o); });
    }

    FakeTcpClient client;
    ProxyCheck check{client};
    QList<CheckOutcome> outcomes;
};

} // namespace

// The verdicts of the one check, under the window's rule (the first block)
// and the check mode's (the whole status line, a time-out for each phase).
class TestProxyCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void verdict_inBothModes_data();
    void verdict_inBothModes();
    void timeout_namesItsPhaseAndNeverComesEarly_data();
    void timeout_namesItsPhaseAndNeverComesEarly();
    void timeouts_ofSeveralChecksEachAtItsTime();
    void credentials_goInProxyAuthorization();
    void abort_inConnected_sendsNothing();
};

void TestProxyCheck::verdict_inBothModes_data()
{
    QTest::addColumn<QByteArrayList>("blocks"); // delivered while the check goes on
    QTest::addColumn<bool>("closes"); // the proxy closes after them
    QTest::addColumn<QByteArray>("expect");
    QTest::addColumn<QString>("window"); // the list it is filed in ("" while it waits) and the note
    QTest::addColumn<QString>("windowNote");
    QTest::addColumn<QString>("mode"); // the check mode's verdict ("" while it waits)
    QTest::addColumn<QByteArray>("modeStatus");
    QTest::addColumn<QString>("modeError");

    using B = QByteArrayList;
    const QString working = QStringLiteral("working");
    const QString notWorking = QStringLiteral("not working");
    const QString waits;
    const QByteArray mib(ReplyJudge::kReplyLimit, 'x');
    const QString closed = QStringLiteral("Connection closed by proxy");

    QTest::newRow("200") << B{kHead} << false << QByteArray() << working << "Lag: 0 s" << working << QByteArray("200")
                         << QString();
    QTest::newRow("403") << B{"HTTP/1.1 403 Forbidden\r\n"} << false << QByteArray() << notWorking << "Status: 403"
                         << notWorking << QByteArray("403") << QString();
    QTest::newRow("the status split in two") << B{"HTTP/1.1 2", "00 OK\r\n"} << false << QByteArray() << notWorking
                                             << "Status: 2" << working << QByteArray("200") << QString();
    QTest::newRow("a status line and the close") << B{"HTTP/1.0 200 OK"} << true << QByteArray() << working
                                                 << "Lag: 0 s" << working << QByteArray("200") << QString();
    QTest::newRow("not HTTP") << B{"SSH-2.0-OpenSSH\r\n"} << false << QByteArray() << notWorking << "Status: none"
                              << notWorking << QByteArray() << QString();
    QTest::newRow("CR LF in front") << B{"\r\nHTTP/1.0 200 OK\r\n"} << false << QByteArray() << notWorking
                                    << "Status: 200 O" << notWorking << QByteArray() << QString();
    QTest::newRow("closed without a byte")
        << B{} << true << QByteArray() << notWorking << closed << notWorking << QByteArray() << closed;
    QTest::newRow("the expected text in a later block")
        << B{kHead + "Wel", "come"} << false << QByteArray("Welcome") << working << "Lag: 0 s" << working
        << QByteArray("200") << QString();
    QTest::newRow("the expected text never comes, the proxy closes")
        << B{kHead + "Please log in"} << true << QByteArray("Welcome") << notWorking
        << "Status: 200 - Expected text not in the reply" << notWorking << QByteArray("200")
        << "Expected text not in the reply";
    QTest::newRow("a megabyte without the expected text")
        << B{kHead, mib} << false << QByteArray("Welcome") << notWorking
        << "Status: 200 - Expected text not in the first 1 MiB of the reply" << notWorking << QByteArray("200")
        << "Expected text not in the first 1 MiB of the reply";
    QTest::newRow("the expected text not yet, the proxy open")
        << B{kHead + "Please"} << false << QByteArray("Welcome") << waits << QString() << waits << QByteArray()
        << QString();
}

void TestProxyCheck::verdict_inBothModes()
{
    QFETCH(QByteArrayList, blocks);
    QFETCH(bool, closes);
    QFETCH(QByteArray, expect);
    QFETCH(QString, window);
    QFETCH(QString, windowNote);
    QFETCH(QString, mode);
    QFETCH(QByteArray, modeStatus);
    QFETCH(QString, modeError);

    // The window: one entry, filed with its note.
    Rig rig({QStringLiteral("10.0.0.7:80")});
    rig.engine.setReplyRule({0, expect, StatusRule::FirstBlock});
    rig.engine.Start();
    QVERIFY(rig.client.deliverConnect());
    for (const QByteArray &block : blocks) {
        if (rig.client.isOpen())
            QVERIFY(rig.client.deliverData(block));
    }
    if (closes && rig.client.isOpen())
        QVERIFY(rig.client.deliverClose());
    ProxyList &filed = window == QLatin1String("working") ? rig.lists.List2 : rig.lists.List3;
    if (window.isEmpty()) {
        QCOMPARE(rig.lists.List2.count() + rig.lists.List3.count(), 0);
        QVERIFY(rig.client.isOpen());
    } else {
        QCOMPARE(filed.count(), 1);
        QCOMPARE(filed.note(0), windowNote);
    }

    // The check mode.
    ModeCheck check(expect);
    check.check.start({QStringLiteral("10.0.0.7"), 80, ProxyProtocol::Http, {}});
    QVERIFY(check.client.deliverConnect());
    for (const QByteArray &block : blocks) {
        if (check.client.isOpen())
            QVERIFY(check.client.deliverData(block));
    }
    if (closes && check.client.isOpen())
        QVERIFY(check.client.deliverClose());
    if (mode.isEmpty()) {
        QVERIFY(check.outcomes.isEmpty());
        QVERIFY(check.client.isOpen());
        return;
    }
    QCOMPARE(check.outcomes.size(), 1);
    const CheckOutcome &outcome = check.outcomes.first();
    QCOMPARE(outcome.working, mode == QLatin1String("working"));
    QCOMPARE(outcome.statusToken, modeStatus);
    QCOMPARE(outcome.error, modeError);
    QCOMPARE(outcome.phase, CheckOutcome::Phase::Reply);
    QVERIFY(!outcome.timedOut);
    QCOMPARE(outcome.lagMs >= 0, !blocks.isEmpty());
    QVERIFY(!check.client.isOpen());
}

void TestProxyCheck::timeout_namesItsPhaseAndNeverComesEarly_data()
{
    QTest::addColumn<QByteArrayList>("blocks");
    QTest::addColumn<QString>("error");

    QTest::newRow("nothing comes") << QByteArrayList{} << "No reply within 0.15 s";
    QTest::newRow("half a status line") << QByteArrayList{"HTTP/1.1 20"} << "Status line not complete within 0.15 s";
    QTest::newRow("no expected text") << QByteArrayList{kHead} << "Expected text not in the reply within 0.15 s";
}

void TestProxyCheck::timeout_namesItsPhaseAndNeverComesEarly()
{
    QFETCH(QByteArrayList, blocks);
    QFETCH(QString, error);

    ModeCheck check("Welcome", 150);
    check.check.start({QStringLiteral("10.0.0.7"), 80, ProxyProtocol::Http, {}});
    QElapsedTimer sinceConnected;
    QVERIFY(check.client.deliverConnect());
    sinceConnected.start();
    for (const QByteArray &block : blocks)
        QVERIFY(check.client.deliverData(block));
    QTRY_COMPARE(check.outcomes.size(), 1);
    QVERIFY2(sinceConnected.elapsed() >= 150, qPrintable(QString::number(sinceConnected.elapsed())));
    const CheckOutcome &outcome = check.outcomes.first();
    QVERIFY(!outcome.working);
    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.phase, CheckOutcome::Phase::Reply);
    QVERIFY(outcome.timedOut);
    QVERIFY(!check.client.isOpen());
}

void TestProxyCheck::timeouts_ofSeveralChecksEachAtItsTime()
{
    // The thread's checks share one queue of deadlines: a later, shorter
    // time-out ends first, and none before its time.
    ModeCheck slow("Welcome", 400);
    ModeCheck fast("Welcome", 80);
    ModeCheck again("Welcome", 80);
    QElapsedTimer since;
    QList<qint64> endedAfter;
    for (ModeCheck *check : {&slow, &fast, &again}) {
        QObject::connect(&check->check, &ProxyCheck::finished, [&] { endedAfter.append(since.elapsed()); });
        check->check.start({QStringLiteral("10.0.0.7"), 80, ProxyProtocol::Http, {}});
    }
    since.start();
    QVERIFY(slow.client.deliverConnect());
    QVERIFY(fast.client.deliverConnect());
    fast.check.abort(); // its deadline is dropped; the next of its duration goes on
    QVERIFY(again.client.deliverConnect());
    QTRY_COMPARE(endedAfter.size(), 2);
    QVERIFY(fast.outcomes.isEmpty());
    QCOMPARE(again.outcomes.size(), 1);
    QCOMPARE(slow.outcomes.size(), 1);
    QVERIFY2(endedAfter[0] >= 80 && endedAfter[0] < 400, qPrintable(QString::number(endedAfter[0])));
    QVERIFY2(endedAfter[1] >= 400, qPrintable(QString::number(endedAfter[1])));
    QCOMPARE(again.outcomes.first().error, QStringLiteral("No reply within 0.08 s"));
    QCOMPARE(slow.outcomes.first().error, QStringLiteral("No reply within 0.4 s"));
}

void TestProxyCheck::credentials_goInProxyAuthorization()
{
    ModeCheck check({});
    check.check.start({QStringLiteral("h"), 3128, ProxyProtocol::Http, ProxyCredentials{"Aladdin", "open sesame"}});
    QVERIFY(check.client.deliverConnect());
    QCOMPARE(check.client.sent,
        QStringList{"GET http://example.com/ HTTP/1.0\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                    "Accept: */*\r\nAccept: text/html\r\n\r\n"});
}

void TestProxyCheck::abort_inConnected_sendsNothing()
{
    ModeCheck check({});
    QObject::connect(&check.check, &ProxyCheck::connected, &check.check, &ProxyCheck::abort);
    check.check.start({QStringLiteral("h"), 1, ProxyProtocol::Http, {}});
    QVERIFY(check.client.deliverConnect());
    QVERIFY(check.client.sent.isEmpty());
    QVERIFY(!check.client.isOpen());
    QVERIFY(check.outcomes.isEmpty());
}

QTEST_MAIN(TestProxyCheck)
#include "tst_proxycheck.moc"
