// SPDX-License-Identifier: MIT
#include "filefixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int kEntries = 400'000; // about 10 MB: a write that takes a while

QByteArray newList()
{
    QByteArray bytes;
    for (int i = 0; i < kEntries; ++i)
        bytes += "proxy" + QByteArray::number(i) + ".example:8080\r\n";
    return bytes;
}

} // namespace

// A save ended from outside at several points: by SIGTERM, which lets it
// finish, and by SIGKILL, which no program can stop. The file holds the old
// list or the whole new one; only a file written in place (it has a second
// name) may hold a cut-short new list over the old, never a byte that
// neither had.
class TestSaveKill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endedPartWay_leavesOldNewOrPrefix_data();
    void endedPartWay_leavesOldNewOrPrefix();
};

void TestSaveKill::endedPartWay_leavesOldNewOrPrefix_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<bool>("oldLonger");
    for (const int afterMs : {0, 25, 50, 80}) {
        for (const bool inPlace : {false, true}) {
            for (const bool oldLonger : {false, true}) {
                const char *how = inPlace ? "in place" : "replaced";
                const char *old = oldLonger ? "longer" : "shorter";
                QTest::addRow("SIGTERM, %s, old %s, %d ms", how, old, afterMs)
                    << SIGTERM << inPlace << afterMs << oldLonger;
                QTest::addRow("SIGKILL, %s, old %s, %d ms", how, old, afterMs)
                    << SIGKILL << inPlace << afterMs << oldLonger;
            }
        }
    }
}

void TestSaveKill::endedPartWay_leavesOldNewOrPrefix()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, inPlace);
    QFETCH(int, afterMs);
    QFETCH(bool, oldLonger);
    static const QByteArray fresh = newList();
    // A cut-short write in place over a longer old list leaves its tail; over
    // a shorter one, a file grown ahead of the writes would show zero bytes.
    const QByteArray old(oldLonger ? fresh.size() + 4096 : fresh.size() / 2, '#');

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    QVERIFY(writeFileBytes(path, old));
    if (inPlace) {
        const QString second = dir.filePath(QStringLiteral("second.txt"));
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
    }

    QProcess child;
    child.start(QStringLiteral(SAVECHILD), {path, QString::number(kEntries)});
    QVERIFY(child.waitForReadyRead(10'000));
    QCOMPARE(child.readLine(), QByteArray("saving\n"));
    QTest::qSleep(afterMs);
    ::kill(pid_t(child.processId()), signalNumber);
    QVERIFY(child.waitForFinished(30'000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit); // ended by the signal
    QCOMPARE(child.readAllStandardError(), QByteArray());

    const QByteArray now = fileBytes(path);
    if (signalNumber == SIGTERM) {
        QCOMPARE(now.size(), fresh.size());
        QVERIFY(now == fresh);
    } else if (now != old && now != fresh) {
        QVERIFY2(inPlace, "a replaced file changed other than whole");
        QVERIFY2(!now.contains('\0'), "a byte neither list had");
        // The new list's first bytes, then what is left of the old list.
        qsizetype written = 0;
        while (written < now.size() && written < fresh.size() && now[written] == fresh[written])
            ++written;
        QVERIFY(now.sliced(written) == old.sliced(qMin(written, old.size())));
    }
    if (inPlace)
        QCOMPARE(fileBytes(dir.filePath(QStringLiteral("second.txt"))), now);
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(left.size(), inPlace ? 2 : 1); // no temporary file behind, once done
}

QTEST_GUILESS_MAIN(TestSaveKill)
#include "tst_savekill.moc"
