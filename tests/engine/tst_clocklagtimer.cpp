// SPDX-License-Identifier: MIT
#include "manuallagtimer.h"

#include <QSignalSpy>
#include <QTest>

class TestClockLagTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enabledAgain_startsAFreshSecond();
    void disabled_ticksNoMore();
    void longWait_ticksEveryWholeSecond();
    void systemClock_alarmComesFromEventLoop();
};

void TestClockLagTimer::enabledAgain_startsAFreshSecond()
{
    // Each check counts its lag from its own start: a timer enabled anew
    // while running ticks a whole second after that, not on the old beat.
    ManualLagTimer timer;
    QSignalSpy ticks(&timer, &LagTimer::tick);
    timer.setEnabled(true);
    timer.advance(600);
    QCOMPARE(ticks.count(), 0);
    timer.setEnabled(true);
    timer.advance(999);
    QCOMPARE(ticks.count(), 0);
    timer.advance(1);
    QCOMPARE(ticks.count(), 1);
    QVERIFY(timer.isEnabled());
}

void TestClockLagTimer::disabled_ticksNoMore()
{
    ManualLagTimer timer;
    QSignalSpy ticks(&timer, &LagTimer::tick);
    timer.setEnabled(true);
    timer.advance(1000);
    QCOMPARE(ticks.count(), 1);
    timer.setEnabled(false);
    QVERIFY(!timer.isEnabled());
    timer.advance(60'000);
    QCOMPARE(ticks.count(), 1);
}

void TestClockLagTimer::longWait_ticksEveryWholeSecond()
{
    // A silent proxy: 2.5 s give two ticks, a minute sixty.
    ManualLagTimer timer;
    QSignalSpy ticks(&timer, &LagTimer::tick);
    timer.setEnabled(true);
    timer.advance(2500);
    QCOMPARE(ticks.count(), 2);
    timer.advance(57'500);
    QCOMPARE(ticks.count(), 60);
}

void TestClockLagTimer::systemClock_alarmComesFromEventLoop()
{
    SystemClock clock;
    QSignalSpy alarms(&clock, &Clock::alarm);
    const qint64 setAt = clock.nowMs();
    clock.setAlarm(setAt + 20);
    QVERIFY(clock.isAlarmSet());
    QCOMPARE(alarms.count(), 0); // not from inside the call
    QVERIFY(alarms.wait(5000));
    QVERIFY(clock.nowMs() >= setAt + 20);
    QVERIFY(!clock.isAlarmSet());
}

QTEST_GUILESS_MAIN(TestClockLagTimer)
#include "tst_clocklagtimer.moc"
