// SPDX-License-Identifier: MIT
#include "fakeproxyserver.h"
#include "filefixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using Behaviour = FakeProxyServer::Behaviour;

namespace {

QString probePath()
{
    return QStringLiteral(GATELARK_EXITPROBE);
}

bool finishes(QProcess &process, int ms)
{
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms);
}

} // namespace

// The program's window in a child process, ended the ways a user ends it.
class TestAppExit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void close_endsProgramCleanly_data();
    void close_endsProgramCleanly();
    void killedDuringSave_oldFileIntact();
};

void TestAppExit::close_endsProgramCleanly_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::newRow("mid-run") << QStringLiteral("run");
    QTest::newRow("mid-load") << QStringLiteral("load");
    QTest::newRow("URL dialog open") << QStringLiteral("dialog");
}

void TestAppExit::close_endsProgramCleanly()
{
    QFETCH(QString, scenario);
    FakeProxyServer silent(Behaviour::Silent);
    QVERIFY(silent.listen());

    QProcess probe;
    probe.start(probePath(), {scenario, QString::number(silent.port())});
    QVERIFY2(probe.waitForStarted(), qPrintable(probe.errorString()));
    QVERIFY2(finishes(probe, 60'000), "the program is still running after its window closed");
    const QString errors = QString::fromLocal8Bit(probe.readAllStandardError());
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QVERIFY2(probe.exitCode() == 0, qPrintable(QStringLiteral("exit code %1\n%2").arg(probe.exitCode()).arg(errors)));
    // A sanitizer build reports here; a report may come with exit code 0.
    for (const char *report : {"Sanitizer", "runtime error", "ASSERT"})
        QVERIFY2(!errors.contains(QLatin1String(report)), qPrintable(errors));
    if (scenario == QLatin1String("run")) {
        QCOMPARE(silent.connectionCount(), 1);
        QTRY_COMPARE(silent.openConnectionCount(), 0); // the connection went with the program
    }
}

void TestAppExit::killedDuringSave_oldFileIntact()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("working.txt"));
    const QByteArray old = "old:1\r\nold:2\r\n";
    QVERIFY(writeFileBytes(path, old));

    // Enough entries that writing them takes a good part of a second.
    QProcess probe;
    probe.start(probePath(), {QStringLiteral("save"), path, QStringLiteral("4000000")});
    QVERIFY(probe.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return probe.canReadLine() || probe.state() == QProcess::NotRunning; }, 60'000));
    QCOMPARE(probe.readLine(), QByteArray("saving\n"));

    // Kill it while the new list is half written. QSaveFile writes it to a
    // file of its own in the same folder (on Linux an unnamed one, which
    // only the process's open descriptors show).
    const QByteArray descriptors = "/proc/" + QByteArray::number(probe.processId()) + "/fd/";
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    qint64 partial = 0;
    while (probe.state() == QProcess::Running && !probe.canReadLine()) {
        for (int fd = 3; fd < 64 && partial == 0; ++fd) {
            const QByteArray link = descriptors + QByteArray::number(fd);
            char target[4096];
            const ssize_t length = ::readlink(link.constData(), target, sizeof target);
            struct stat status
            {
            };
            // Any file there, the old one too if it were written in place.
            if (length > 0 && QByteArray(target, length).startsWith(folder) && ::stat(link.constData(), &status) == 0)
                partial = status.st_size;
        }
        if (partial > 0) {
            ::kill(pid_t(probe.processId()), SIGKILL);
            break;
        }
        QCoreApplication::processEvents();
        QThread::usleep(100);
    }
    QVERIFY2(partial > 0,
        qPrintable(
            QStringLiteral("the save ended before it could be killed: %1").arg(QString::fromLatin1(probe.readAll()))));
    QVERIFY(finishes(probe, 10'000));
    QCOMPARE(probe.exitStatus(), QProcess::CrashExit);

    QCOMPARE(fileBytes(path), old);
    qInfo("killed with %lld bytes of the new list written", qlonglong(partial));
    // Nothing is left beside the old file but, where the system has no
    // unnamed files, the part written.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(left.size() <= 2 && left.contains(QStringLiteral("working.txt")), qPrintable(left.join(u' ')));
}

QTEST_GUILESS_MAIN(TestAppExit)
#include "tst_appexit.moc"
