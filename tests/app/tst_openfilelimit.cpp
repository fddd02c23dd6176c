// SPDX-License-Identifier: MIT
#include "fakeproxyserver.h"
#include "filefixtures.h"
#include "inspectedwindow.h"

#include <QTemporaryDir>
#include <QTest>

// The real window in a child process, offscreen, pressed to Start with only
// a few open files left to it: it raises its soft limit when it may, and
// otherwise says so and starts nothing, where it used to start a run that
// could not have what it takes (and end in GLib's abort).
class TestOpenFileLimit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void start_atTheLimit_runsOrSaysSo_data();
    void start_atTheLimit_runsOrSaysSo();

private:
    QTemporaryDir m_files;
    QTemporaryDir m_runtime; // the child's XDG_RUNTIME_DIR
    FakeProxyServer m_working{FakeProxyServer::Behaviour::Reply, "HTTP/1.0 200 OK\r\n\r\n"};
    QStringList m_entries;
};

void TestOpenFileLimit::initTestCase()
{
    QVERIFY(m_files.isValid() && m_runtime.isValid());
    QVERIFY(m_working.listen());
    m_entries
        = {QStringLiteral("127.0.0.1:%1").arg(m_working.port()), QStringLiteral("127.0.0.1:%1").arg(refusedPort())};
    QVERIFY(writeFileBytes(
        m_files.filePath(QStringLiteral("queue.pxy")), m_entries.join(QStringLiteral("\r\n")).toLatin1() + "\r\n"));
}

void TestOpenFileLimit::start_atTheLimit_runsOrSaysSo_data()
{
    QTest::addColumn<int>("free"); // open files left when Start is pressed
    QTest::addColumn<bool>("hardLimit"); // the hard limit as low as the soft one
    QTest::addColumn<QString>("told"); // the start of the box, or empty for none
    QTest::addColumn<bool>("checked");

    QTest::newRow("none left, none to be had")
        << 0 << true << QStringLiteral("owned Gatelark cannot start checking: a run needs 8 more open files") << false;
    QTest::newRow("a few left, no more to be had")
        << 3 << true << QStringLiteral("owned Gatelark cannot start checking: a run needs 5 more open files") << false;
    QTest::newRow("none left, the hard limit higher") << 0 << false << QString() << true;
    QTest::newRow("a few left, the hard limit higher") << 3 << false << QString() << true;
}

void TestOpenFileLimit::start_atTheLimit_runsOrSaysSo()
{
    QFETCH(int, free);
    QFETCH(bool, hardLimit);
    QFETCH(QString, told);
    QFETCH(bool, checked);
    if (free == 0 && hardLimit
        && (qEnvironmentVariableIsSet("ASAN_OPTIONS") || qEnvironmentVariableIsSet("TSAN_OPTIONS")))
        QSKIP("A sanitizer's runtime needs an open file of its own to check the calls that tell the user");

    QMap<QString, QString> environment{{QStringLiteral("GATELARK_INSPECTOR_START_FREE"), QString::number(free)}};
    if (hardLimit)
        environment.insert(QStringLiteral("GATELARK_INSPECTOR_HARD_LIMIT"), QStringLiteral("1"));
    const InspectedRun run = startInspected(QStringLiteral(GATELARK_PROGRAM), QStringLiteral(GATELARK_INSPECTOR),
        m_runtime.path(), m_files.path(), {QStringLiteral("queue.pxy")}, environment);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.window, QStringLiteral("ltr"));
    if (told.isEmpty()) {
        QCOMPARE(run.messages, QStringList());
    } else {
        QCOMPARE(run.messages.size(), 1);
        QVERIFY2(run.messages[0].startsWith(told), qPrintable(run.messages[0]));
        QVERIFY2(run.messages[0].contains(QLatin1String("ulimit -n")), qPrintable(run.messages[0]));
    }
    QCOMPARE(run.queue, checked ? QStringList() : m_entries);
    QCOMPARE(run.working, checked ? m_entries.mid(0, 1) : QStringList());
    QCOMPARE(run.notWorking, checked ? m_entries.mid(1) : QStringList());
}

QTEST_GUILESS_MAIN(TestOpenFileLimit)
#include "tst_openfilelimit.moc"
