// SPDX-License-Identifier: MIT
#include "filefixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// About 3.8 MB: four of the writer's 1 MiB chunks, so that once the first is
// seen the rest are still to come.
constexpr int kEntries = 150'000;

QByteArray newList()
{
    QByteArray bytes;
    for (int i = 0; i < kEntries; ++i)
        bytes += "proxy" + QByteArray::number(i) + ".example:8080\r\n";
    return bytes;
}

// How many of the file's first bytes are the new list's.
qsizetype newBytesIn(const QByteArray &now, const QByteArray &fresh)
{
    qsizetype written = 0;
    while (written < now.size() && written < fresh.size() && now[written] == fresh[written])
        ++written;
    return written;
}

// The file the save writes the new list into: beside the old one (under a
// hidden name in its folder) or the old one itself.
QString fileBeingWritten(const QString &folder, const QString &path, bool inPlace)
{
    if (inPlace)
        return path;
    const QStringList hidden = QDir(folder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    return hidden.isEmpty() ? QString() : QDir(folder).filePath(hidden.constFirst());
}

} // namespace

// A save ended from outside while its new list is part-way written: by
// SIGTERM, which lets it finish, and by SIGKILL, which no program can stop.
// The file holds the old list or the whole new one; only a file written in
// place (it has a second name) may hold a cut-short new list over the old,
// never a byte that neither had. The save is frozen (SIGSTOP) the moment
// its first new bytes are seen, so the signal comes mid-write every time.
class TestSaveKill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endedMidWrite_leavesOldNewOrPrefix_data();
    void endedMidWrite_leavesOldNewOrPrefix();
};

void TestSaveKill::endedMidWrite_leavesOldNewOrPrefix_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<bool>("oldLonger");
    for (const bool inPlace : {false, true}) {
        for (const bool oldLonger : {false, true}) {
            const char *how = inPlace ? "in place" : "replaced";
            const char *old = oldLonger ? "longer" : "shorter";
            QTest::addRow("SIGTERM, %s, old %s", how, old) << SIGTERM << inPlace << oldLonger;
            QTest::addRow("SIGKILL, %s, old %s", how, old) << SIGKILL << inPlace << oldLonger;
        }
    }
}

void TestSaveKill::endedMidWrite_leavesOldNewOrPrefix()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, inPlace);
    QFETCH(bool, oldLonger);
    static const QByteArray fresh = newList();
    // A cut-short write in place over a longer old list leaves its tail; over
    // a shorter one, a file grown ahead of the writes would show zero bytes.
    const QByteArray old(oldLonger ? fresh.size() + 4096 : fresh.size() / 2, '#');

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    const QString second = dir.filePath(QStringLiteral("second.txt"));
    QVERIFY(writeFileBytes(path, old));
    if (inPlace)
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);

    // Told of every write into the folder, so that the save is frozen
    // (SIGSTOP) right after the write that brings the new list's first
    // bytes, with the rest still to come.
    const int writes = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    QVERIFY(writes >= 0);
    const auto closeWrites = qScopeGuard([writes] { ::close(writes); });
    QVERIFY(::inotify_add_watch(writes, QFile::encodeName(dir.path()).constData(), IN_MODIFY) >= 0);

    QProcess child;
    child.start(QStringLiteral(SAVECHILD), {path, QString::number(kEntries)});
    QVERIFY(child.waitForStarted());
    const pid_t pid = pid_t(child.processId());
    // The child's state as the kernel has it, its exit seen before this
    // event loop's.
    const auto inState = [pid](char state) {
        QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
        const char mark[] = {')', ' ', state, ' ', '\0'};
        return status.open(QIODevice::ReadOnly) && status.readAll().contains(mark);
    };
    QByteArray seen;
    QDeadlineTimer deadline(20'000);
    while (seen.isEmpty() && !deadline.hasExpired() && !inState('Z')) {
        pollfd ready{writes, POLLIN, 0};
        if (::poll(&ready, 1, 10) <= 0)
            continue;
        alignas(inotify_event) char events[4096];
        bool written = false;
        for (ssize_t size; (size = ::read(writes, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < size;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                // The new file beside the old one, or the old one itself.
                const bool intoOld = event->len > 0 && qstrcmp(event->name, "list.txt") == 0;
                QVERIFY2(inPlace || !intoOld, "the old file written before the new list was whole");
                written = written || (event->len > 0 && intoOld == inPlace);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        if (!written)
            continue;
        ::kill(pid, SIGSTOP);
        QVERIFY(QTest::qWaitFor([&] { return inState('T'); }));
        const QString file = fileBeingWritten(dir.path(), path, inPlace);
        if (const QByteArray bytes = file.isEmpty() ? QByteArray() : fileBytes(file); bytes.startsWith("proxy"))
            seen = bytes;
        else
            ::kill(pid, SIGCONT); // the room taken for an in-place write, say
    }
    const qsizetype written = newBytesIn(seen, fresh);
    QVERIFY2(written > 0 && written < fresh.size(),
        qPrintable(QStringLiteral("frozen with %1 of the new list's %2 bytes written").arg(written).arg(fresh.size())));

    ::kill(pid, signalNumber);
    ::kill(pid, SIGCONT);
    QVERIFY(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 30'000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit); // ended by the signal
    QCOMPARE(child.readAllStandardError(), QByteArray());

    const QByteArray now = fileBytes(path);
    if (signalNumber == SIGTERM) {
        QCOMPARE(now.size(), fresh.size());
        QVERIFY(now == fresh);
    } else if (!inPlace) {
        QVERIFY2(now == old, "a replaced file changed before the new list was whole");
    } else {
        // What was written when it was frozen: the new list's first bytes,
        // then what is left of the old list.
        QVERIFY2(!now.contains('\0'), "a byte neither list had");
        QCOMPARE(newBytesIn(now, fresh), written);
        QVERIFY(now.sliced(written) == old.sliced(qMin(written, old.size())));
    }
    if (inPlace)
        QCOMPARE(fileBytes(second), now);
    // Nothing is left behind once the save is done; a replacement killed
    // part-way leaves the file it was writing, under a hidden name.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    const int expected = (inPlace ? 2 : 1) + (signalNumber == SIGKILL && !inPlace ? 1 : 0);
    QVERIFY2(left.size() == expected, qPrintable(left.join(u' ')));
}

QTEST_GUILESS_MAIN(TestSaveKill)
#include "tst_savekill.moc"
