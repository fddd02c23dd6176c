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
};

void TestFileWorker::jobs_runInOrderOffTheEventLoop_postsArriveBeforeDone()
{
    QObject context;
    QStringList events;
    std::atomic<bool> onEventLoopThread = false;
    {
        FileWorker worker(context);
        for (int job = 0; job < 3; ++job) {
            worker.post(
                [&, job] {
                    onEventLoopThread = onEventLoopThread || QThread::currentThread() == context.thread();
                    QMetaObject::invokeMethod(
                        &context, [&, job] { events.append(QStringLiteral("posted %1").arg(job)); },
                        Qt::QueuedConnection);
                },
                [&, job](const QString &failure) { events.append(QStringLiteral("done %1%2").arg(job).arg(failure)); });
        }
        worker.waitUntilIdle();
        QVERIFY(events.isEmpty()); // everything comes from the event loop
        deliverPendingEvents();
    }
    QVERIFY(!onEventLoopThread);
    QCOMPARE(events, (QStringList{"posted 0", "done 0", "posted 1", "done 1", "posted 2", "done 2"}));
}

void TestFileWorker::job_throws_failsWithItsTextAndLaterJobsRun_data()
{
    QTest::addColumn<Thrower>("job");
    QTest::addColumn<QString>("failure");
    QTest::newRow("standard exception") << Thrower([] { throw std::runtime_error("disk on fire"); })
                                        << QStringLiteral("disk on fire");
    QTest::newRow("out of memory") << Thrower([] { throw std::bad_alloc(); }) << QStringLiteral("Not enough memory");
    QTest::newRow("anything else") << Thrower([] { throw 42; }) << QStringLiteral("An unexpected failure");
}

void TestFileWorker::job_throws_failsWithItsTextAndLaterJobsRun()
{
    QFETCH(Thrower, job);
    QFETCH(QString, failure);
    QObject context;
    FileWorker worker(context);
    QStringList failures;
    worker.post(job, [&](const QString &text) { failures.append(text); });
    worker.post([] {}, [&](const QString &text) { failures.append(text); });
    QTRY_COMPARE(failures, (QStringList{failure, QString()}));
}

void TestFileWorker::noThread_jobFailsFromEventLoopAndNextPostTriesAgain()
{
    QObject context;
    FileWorker worker(context);
    QStringList failures;
    bool ran = false;
    {
        NoThreads noThreads;
        QVERIFY(noThreads.isSet());
        worker.post([&] { ran = true; }, [&](const QString &text) { failures.append(text); });
        QVERIFY(failures.isEmpty());
        deliverPendingEvents();
    }
    QCOMPARE(failures, QStringList{FileWorker::kNoThread});
    QVERIFY(!ran);
    worker.post([&] { ran = true; }, [&](const QString &text) { failures.append(text); });
    QTRY_COMPARE(failures.size(), 2);
    QVERIFY(ran);
    QCOMPARE(failures[1], QString());
}

void TestFileWorker::destroyed_runsEveryJobPosted()
{
    QObject context;
    std::atomic<int> ran = 0;
    bool told = false;
    {
        FileWorker worker(context);
        for (int job = 0; job < 20; ++job)
            worker.post(
                [&] {
                    QThread::msleep(1);
                    ++ran;
                },
                [&](const QString &) { told = true; });
    }
    QCOMPARE(ran.load(), 20);
    deliverPendingEvents();
    QVERIFY(told); // the context is still there
}

QTEST_GUILESS_MAIN(TestFileWorker)
#include "tst_fileworker.moc"
