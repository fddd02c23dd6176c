// SPDX-License-Identifier: MIT
#include "pendingevents.h"
#include "terminationsignals.h"

#include <QList>
#include <QTest>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

class TestTerminationSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signals_toldOnTheEventLoopOnceForTheFirst();
    void secondSignal_endsTheProcess_data();
    void secondSignal_endsTheProcess();
    void destroyed_leavesTheDefaultAction();
};

void TestTerminationSignals::signals_toldOnTheEventLoopOnceForTheFirst()
{
    QList<int> told;
    const TerminationSignals watched({SIGUSR1, SIGUSR2}, [&told](int signalNumber) { told.append(signalNumber); });
    std::raise(SIGUSR1);
    QVERIFY(told.isEmpty()); // nothing runs in the handler but the pipe's write
    QTRY_COMPARE(told, QList<int>{SIGUSR1});
    deliverPendingEvents();
    QCOMPARE(told, QList<int>{SIGUSR1});
    QCOMPARE(watched.received(), SIGUSR1);
}

void TestTerminationSignals::secondSignal_endsTheProcess_data()
{
    QTest::addColumn<int>("second");
    QTest::newRow("the same signal") << int(SIGUSR1);
    QTest::newRow("another of those watched") << int(SIGUSR2);
}

void TestTerminationSignals::secondSignal_endsTheProcess()
{
    QFETCH(int, second);
    // ThreadSanitizer's runtime keeps the handlers itself, and a forked
    // child's are not put back by a handler.
    if (second != SIGUSR1 && qEnvironmentVariableIsSet("TSAN_OPTIONS"))
        QSKIP("ThreadSanitizer holds the signal handlers of its own");
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const TerminationSignals watched({SIGUSR1, SIGUSR2}, [](int) {});
        std::raise(SIGUSR1); // caught
        std::raise(second); // not: the process ends here
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(status)));
    QCOMPARE(WTERMSIG(status), second);
}

void TestTerminationSignals::destroyed_leavesTheDefaultAction()
{
    {
        const TerminationSignals watched({SIGUSR1}, [](int) {});
        struct sigaction during = {};
        QCOMPARE(::sigaction(SIGUSR1, nullptr, &during), 0);
        QVERIFY(during.sa_handler != SIG_DFL);
    }
    struct sigaction after = {};
    QCOMPARE(::sigaction(SIGUSR1, nullptr, &after), 0);
    // Left in place, the handler would outlive the object it reports to.
    QVERIFY(after.sa_handler == SIG_DFL);
}

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
