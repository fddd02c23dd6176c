// SPDX-License-Identifier: MIT
#include "deadlinequeue.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

constexpr qint64 kMs = 1'000'000;

// A queue on a clock the test moves; its timer still waits in real time,
// so the durations are short.
struct ClockedQueue
{
    qint64 now = 0;
    DeadlineQueue queue{[this] { return now; }};
    QStringList expired;

    std::unique_ptr<Deadline> deadline(const QString &name)
    {
        return std::make_unique<Deadline>([this, name] { expired.append(name); }, &queue);
    }
};

} // namespace

class TestDeadlineQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameDuration_expiresInStartOrder();
    void stop_dropsThatDeadlineAlone_data();
    void stop_dropsThatDeadlineAlone();
    void severalDurations_earliestFirst();
    void stoppedHead_rearmsForTheNext();
    void clockBehindTimer_neverExpiresEarly();
    void restartedInItsExpiry_letsTheLoopGoOn();
    void realClock_expiresNoEarlierThanItsDuration();
};

void TestDeadlineQueue::sameDuration_expiresInStartOrder()
{
    ClockedQueue q;
    auto a = q.deadline(QStringLiteral("a"));
    auto b = q.deadline(QStringLiteral("b"));
    auto c = q.deadline(QStringLiteral("c"));
    a->start(20);
    q.now = 5 * kMs;
    b->start(20);
    c->start(20);
    QCOMPARE(q.queue.armedForNs(), 20 * kMs);
    q.now = 22 * kMs; // a's time, not yet b's and c's
    QTRY_COMPARE(q.expired, QStringList{"a"});
    QVERIFY(!a->isActive());
    QVERIFY(b->isActive() && c->isActive());
    QCOMPARE(q.queue.armedForNs(), 25 * kMs);
    q.now = 25 * kMs;
    QTRY_COMPARE(q.expired, (QStringList{"a", "b", "c"}));
    QCOMPARE(q.queue.armedForNs(), -1);
}

void TestDeadlineQueue::stop_dropsThatDeadlineAlone_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("destroy"); // rather than stop
    QTest::addColumn<QStringList>("expired");

    QTest::newRow("head") << 0 << false << QStringList{"1", "2"};
    QTest::newRow("middle") << 1 << false << QStringList{"0", "2"};
    QTest::newRow("tail") << 2 << false << QStringList{"0", "1"};
    QTest::newRow("middle destroyed") << 1 << true << QStringList{"0", "2"};
}

void TestDeadlineQueue::stop_dropsThatDeadlineAlone()
{
    QFETCH(int, which);
    QFETCH(bool, destroy);
    QFETCH(QStringList, expired);

    ClockedQueue q;
    std::unique_ptr<Deadline> deadlines[3];
    for (int i = 0; i < 3; ++i) {
        deadlines[i] = q.deadline(QString::number(i));
        deadlines[i]->start(10);
        q.now += kMs;
    }
    if (destroy)
        deadlines[which].reset();
    else
        deadlines[which]->stop();
    // Started again after the others: it is the last to expire.
    auto late = q.deadline(QStringLiteral("late"));
    late->start(10);
    q.now = 100 * kMs;
    expired.append(QStringLiteral("late"));
    QTRY_COMPARE(q.expired, expired);
    QCOMPARE(q.queue.armedForNs(), -1);
}

void TestDeadlineQueue::severalDurations_earliestFirst()
{
    ClockedQueue q;
    auto slow = q.deadline(QStringLiteral("slow"));
    auto fast = q.deadline(QStringLiteral("fast"));
    auto now = q.deadline(QStringLiteral("now"));
    slow->start(60);
    fast->start(15); // started later, due sooner: the timer moves to it
    QCOMPARE(q.queue.armedForNs(), 15 * kMs);
    now->start(0);
    QCOMPARE(q.queue.armedForNs(), 0);
    QTRY_COMPARE(q.expired, QStringList{"now"});
    QCOMPARE(q.queue.armedForNs(), 15 * kMs);
    q.now = 15 * kMs;
    QTRY_COMPARE(q.expired, (QStringList{"now", "fast"}));
    QCOMPARE(q.queue.armedForNs(), 60 * kMs);
    q.now = 60 * kMs;
    QTRY_COMPARE(q.expired, (QStringList{"now", "fast", "slow"}));
}

void TestDeadlineQueue::stoppedHead_rearmsForTheNext()
{
    ClockedQueue q;
    auto first = q.deadline(QStringLiteral("first"));
    auto second = q.deadline(QStringLiteral("second"));
    first->start(10);
    q.now = 20 * kMs;
    second->start(10);
    first->stop();
    // Not chased: the timer still comes for the stopped head...
    QCOMPARE(q.queue.armedForNs(), 10 * kMs);
    // ...and is then armed for the one now first.
    QTRY_COMPARE(q.queue.armedForNs(), 30 * kMs);
    QVERIFY(q.expired.isEmpty());
    q.now = 30 * kMs;
    QTRY_COMPARE(q.expired, QStringList{"second"});
}

void TestDeadlineQueue::clockBehindTimer_neverExpiresEarly()
{
    ClockedQueue q;
    auto deadline = q.deadline(QStringLiteral("d"));
    deadline->start(10);
    // The timer's 10 ms pass in real time several times over while the
    // clock stands short of the deadline by a nanosecond.
    q.now = 10 * kMs - 1;
    QElapsedTimer real;
    real.start();
    QTRY_VERIFY(real.elapsed() >= 100);
    QVERIFY(q.expired.isEmpty());
    QCOMPARE(q.queue.armedForNs(), 10 * kMs);
    q.now = 10 * kMs;
    QTRY_COMPARE(q.expired, QStringList{"d"});
}

void TestDeadlineQueue::restartedInItsExpiry_letsTheLoopGoOn()
{
    ClockedQueue q; // the clock stands still: the restarted deadline is due at once
    int expiries = 0;
    Deadline again(
        [&] {
            ++expiries;
            again.start(0);
        },
        &q.queue);
    again.start(0);
    // A deadline of no duration started while the queue expires waits for
    // the next turn: the loop goes on, and the timer of another comes.
    bool other = false;
    QTimer::singleShot(20, [&] { other = true; });
    QTRY_VERIFY(other);
    QVERIFY(expiries >= 2);
    again.stop();
}

void TestDeadlineQueue::realClock_expiresNoEarlierThanItsDuration()
{
    // The thread's own queue, on the system's clock.
    QList<qint64> after(3, -1);
    QElapsedTimer since;
    since.start();
    Deadline slow([&] { after[0] = since.nsecsElapsed(); });
    Deadline fast([&] { after[1] = since.nsecsElapsed(); });
    Deadline soon([&] { after[2] = since.nsecsElapsed(); });
    slow.start(90);
    fast.start(30);
    soon.start(1);
    QTRY_VERIFY(!slow.isActive() && !fast.isActive() && !soon.isActive());
    QVERIFY2(after[0] >= 90 * kMs, qPrintable(QString::number(after[0])));
    QVERIFY2(after[1] >= 30 * kMs, qPrintable(QString::number(after[1])));
    QVERIFY2(after[2] >= 1 * kMs, qPrintable(QString::number(after[2])));
    QVERIFY(after[2] <= after[1] && after[1] <= after[0]);
}

QTEST_GUILESS_MAIN(TestDeadlineQueue)
#include "tst_deadlinequeue.moc"
