// SPDX-License-Identifier: MIT
#include "qtlagtimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

class TestQtLagTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enabledAgain_startsAFreshSecond();
    void disabled_ticksNoMore();
};

void TestQtLagTimer::enabledAgain_startsAFreshSecond()
{
    // Each check counts its lag from its own start: a timer enabled anew
    // while running ticks a whole second after that, not on the old beat.
    QtLagTimer timer;
    QSignalSpy ticks(&timer, &LagTimer::tick);
    QElapsedTimer clock;
    clock.start();
    timer.setEnabled(true);
    QVERIFY(QTest::qWaitFor([&] { return clock.elapsed() >= 600; }, 5000));
    QCOMPARE(ticks.count(), 0);
    timer.setEnabled(true);
    const qint64 enabledAgainAt = clock.elapsed();
    QVERIFY(ticks.wait(5000));
    const qint64 tickAt = clock.elapsed();
    QVERIFY2(tickAt - enabledAgainAt >= 995,
        qPrintable(QStringLiteral("ticked %1 ms after being enabled again").arg(tickAt - enabledAgainAt)));
    QVERIFY(timer.isEnabled());
}

void TestQtLagTimer::disabled_ticksNoMore()
{
    QtLagTimer timer;
    QSignalSpy ticks(&timer, &LagTimer::tick);
    timer.setEnabled(true);
    QVERIFY(ticks.wait(5000));
    timer.setEnabled(false);
    QVERIFY(!timer.isEnabled());
    QVERIFY(!ticks.wait(1500));
    QCOMPARE(ticks.count(), 1);
}

QTEST_GUILESS_MAIN(TestQtLagTimer)
#include "tst_qtlagtimer.moc"
