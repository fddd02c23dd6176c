// SPDX-License-Identifier: MIT
#include "fileworker.h"
#include "nothreads.h"
#include "pendingevents.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <stdexcept>

using Thrower = std::function<void()>;
// Needed for the test data, where the job to run is itself a column.
Q_DECLARE_METATYPE(Thrower)

class TestFileWorker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jobs_runInOrderOffTheEventLoop_postsArriveBeforeDone();
    void job_throws_failsWithItsTextAndLaterJobsRun_data();
    void job_throws_failsWithItsTextAndLaterJobsRun();
    void noThread_jobFailsFromEventLoopAndNextPostTriesAgain();
    void destroyed_runsEveryJobPosted();
    void doneShowsABox_laterResultsWaitTheirTurn();
};

void TestFileWorker::jobs_runInOrderOffTheEventLoop_postsArriveBeforeDone()
{
    QStringList events;
    // Written on the worker's thread and read on this one, hence atomic. Once a job has found
    // itself on the event loop's thread it stays true.
    std::atomic<bool> onEventLoopThread = false;
    const QThread *eventLoopThread = QThread::currentThread();
    {
        FileWorker worker;
        for (int job = 0; job < 3; ++job) {
            worker.post(
                [&, job] {
                    onEventLoopThread = onEventLoopThread || QThread::currentThread() == eventLoopThread;
                    // The text is appended on the owner's thread, not in the job, so events needs
                    // no lock.
                    worker.toOwner([&, job] { events.append(QStringLiteral("posted %1").arg(job)); });
                },
                [&, job](const QString &failure) { events.append(QStringLiteral("done %1%2").arg(job).arg(failure)); });
        }
        // Blocks without running the event loop: all three jobs have ended, yet none of their
        // results has been delivered.
        worker.waitUntilIdle();
        QVERIFY(events.isEmpty()); // everything comes from the event loop
        deliverPendingEvents();
    }
    QVERIFY(!onEventLoopThread);
    // What a job posts comes before its own done, and both come before anything of the next job.
    QCOMPARE(events, (QStringList{"posted 0", "done 0", "posted 1", "done 1", "posted 2", "done 2"}));
}

void TestFileWorker::job_throws_failsWithItsTextAndLaterJobsRun_data()
{
    QTest::addColumn<Thrower>("job");
    QTest::addColumn<QString>("failure");
    QTest::newRow("standard exception") << Thrower([] { throw std::runtime_error("disk on fire"); })
                                        << QStringLiteral("disk on fire");
    // An exception for lack of memory gets a fixed text in place of its own what().
    QTest::newRow("out of memory") << Thrower([] { throw std::bad_alloc(); }) << QStringLiteral("Not enough memory");
    QTest::newRow("anything else") << Thrower([] { throw 42; }) << QStringLiteral("An unexpected failure");
}

void TestFileWorker::job_throws_failsWithItsTextAndLaterJobsRun()
{
    QFETCH(Thrower, job);
    QFETCH(QString, failure);
    FileWorker worker;
    QStringList failures;
    worker.post(job, [&](const QString &text) { failures.append(text); });
    // A job that does nothing, posted behind the throwing one: it shows that the worker goes on,
    // and that success is reported as an empty text.
    worker.post([] {}, [&](const QString &text) { failures.append(text); });
    QTRY_COMPARE(failures, (QStringList{failure, QString()}));
}

void TestFileWorker::noThread_jobFailsFromEventLoopAndNextPostTriesAgain()
{
    FileWorker worker;
    QStringList failures;
    bool ran = false;
    {
        // Lives only to the end of this block, so threads can be started again for the second
        // post.
        NoThreads noThreads;
        QVERIFY(noThreads.isSet());
        worker.post([&] { ran = true; }, [&](const QString &text) { failures.append(text); });
        // Even a failure known inside post() must wait for the event loop, so a caller does not
        // get its done while still in the call.
        QVERIFY(failures.isEmpty());
        deliverPendingEvents();
    }
    QCOMPARE(failures, QStringList{FileWorker::kNoThread});
    QVERIFY(!ran);
    worker.post([&] { ran = true; }, [&](const QString &text) { failures.append(text); });
    QTRY_COMPARE(failures.size(), 2);
    // A plain bool will do here, since done is delivered only after the job has ended.
    QVERIFY(ran);
    QCOMPARE(failures[1], QString());
}

void TestFileWorker::destroyed_runsEveryJobPosted()
{
    std::atomic<int> ran = 0;
    bool told = false;
    {
        FileWorker worker;
        for (int job = 0; job < 20; ++job)
            worker.post(
                [&] {
                    // Slows the jobs so that most of the twenty are still waiting when the worker
                    // is destroyed; its destructor has to run them all before it returns.
                    QThread::msleep(1);
                    ++ran;
                },
                [&](const QString &) { told = true; });
    }
    QCOMPARE(ran.load(), 20);
    // Gives a done that had outlived the worker the chance to run and be noticed.
    deliverPendingEvents();
    QVERIFY(!told); // gone with the worker
}

void TestFileWorker::doneShowsABox_laterResultsWaitTheirTurn()
{
    // The first done runs the event loop, as a message box does: what comes
    // meanwhile still arrives in the order it was handed back, after it.
    FileWorker worker;
    QStringList events;
    worker.post([] {},
        [&](const QString &) {
            events.append(QStringLiteral("box up"));
            // A nested event loop, in which results of the other jobs become due while the first
            // done has not returned.
            QTest::qWait(50); // the other jobs end meanwhile
            events.append(QStringLiteral("box down"));
        });
    for (int job = 1; job < 4; ++job) {
        worker.post(
            [&worker, &events, job] { worker.toOwner([&events, job] { events.append(QString::number(job)); }); },
            [&events, job](const QString &) { events.append(QStringLiteral("done %1").arg(job)); });
    }
    // Two events from the box and two from each of the three other jobs make eight.
    QTRY_COMPARE(events.size(), 8);
    const qsizetype down = events.indexOf(QStringLiteral("box down"));
    // Only the order of the other events is compared, so this one is taken out first.
    events.removeAt(down);
    QCOMPARE(events, (QStringList{"box up", "1", "done 1", "2", "done 2", "3", "done 3"}));
}

QTEST_GUILESS_MAIN(TestFileWorker)
#include "tst_fileworker.moc"
