// SPDX-License-Identifier: MIT
#include "fakeproxyserver.h"
#include "filefixtures.h"
#include "frmproxy.h"
#include "listfileactions.h"
#include "pendingevents.h"
#include "recordingmessagebox.h"
#include "scriptedfiledialog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <malloc.h>
#include <vector>

using Behaviour = FakeProxyServer::Behaviour;

namespace {

// A figure of /proc/self/status, in KiB.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Resident memory in KiB, once the heap has handed back what is free: the
// queue frees its entries as the results take on theirs, and what the heap
// keeps of them would otherwise look like growth.
qint64 residentKiB()
{
    malloc_trim(0);
    return statusKiB("VmRSS:");
}

struct Member
{
    Behaviour behaviour;
    QByteArray reply;
    bool working;
    int weight; // relative share of the entries that go to the fleet
};

struct Expected
{
    bool working;
    QString entry;
};

} // namespace

// Hours of use in a few minutes: 200,000 entries through the window and the
// real TCP client, against a fleet on 127.0.0.1 that mixes every way a proxy
// can answer except not at all, with refused ports and malformed entries
// among them.
class TestSoak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twoHundredThousandEntries_eachFiledOnceInOrder();
};

void TestSoak::twoHundredThousandEntries_eachFiledOnceInOrder()
{
    constexpr int total = 200'000;
    constexpr int sampleAt = 10'000;
    const QByteArray ok = "HTTP/1.0 200 OK\r\n\r\n";
    const std::vector<Member> kinds = {
        {Behaviour::Reply, ok, true, 300},
        {Behaviour::Reply, "HTTP/1.1 403 Forbidden\r\n\r\n", false, 150},
        {Behaviour::Reply, "HTTP/1.1 200 " + QByteArray(70 * 1024, 'A') + "\r\n\r\n", true, 20},
        {Behaviour::Reply, "HTTP/" + QByteArray(70 * 1024, '1') + " 200 OK\r\n\r\n", false, 20},
        {Behaviour::Reply, QByteArray("\0\x01\xff\0HTTP/1.0 200 OK\r\n", 21), false, 40},
        {Behaviour::Reply, QByteArray("HTTP/1.1 200\0\0\xfe\xff", 16), true, 40},
        {Behaviour::SplitReply, ok, false, 40},
        {Behaviour::DelayedReply, ok, true, 40},
        {Behaviour::CloseWithoutReply, {}, false, 60},
        {Behaviour::Flood, "HTTP/1.0 200 OK\r\n", true, 10},
        {Behaviour::Trickle, ok, false, 20},
        {Behaviour::ResetOnAccept, {}, false, 60},
    };
    quint32 totalWeight = 0;
    for (const Member &kind : kinds)
        totalWeight += quint32(kind.weight);
    std::vector<std::unique_ptr<FakeProxyServer>> fleet;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        for (int copy = 0; copy < 3; ++copy) { // a few of each, so an entry filed out of order shows
            auto member = std::make_unique<FakeProxyServer>(kinds[k].behaviour, kinds[k].reply);
            member->setSplitAt(10);
            member->setDelayMs(kinds[k].behaviour == Behaviour::Trickle ? 1000 : 1);
            member->setRecording(false);
            QVERIFY(member->listen());
            fleet.push_back(std::move(member));
        }
    }
    const quint16 refused = refusedPort();

    // The queue: fleet members picked by weight, refused ports, and entries
    // the engine rejects, each of those numbered so that its place shows.
    QByteArray file;
    std::vector<Expected> expected;
    expected.reserve(total);
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % 1000;
    };
    for (int i = 0; i < total; ++i) {
        const quint32 roll = next();
        QString entry;
        QString result;
        bool working = false;
        if (roll < 900) {
            // A kind by its weight, then one of its members.
            quint32 at = next() % totalWeight;
            std::size_t k = 0;
            while (at >= quint32(kinds[k].weight)) {
                at -= quint32(kinds[k].weight);
                ++k;
            }
            const std::size_t member = k * 3 + next() % 3;
            const quint16 port = fleet[member]->port();
            entry = QStringLiteral("127.0.0.1:%1").arg(port);
            if (i % 7 == 0)
                entry = QStringLiteral(" 127.0.0.1 : 0%1 ").arg(port); // read back as 127.0.0.1:0port
            result = QStringLiteral("127.0.0.1:%1").arg(port);
            working = kinds[k].working;
        } else if (roll < 950) {
            entry = QStringLiteral("127.0.0.1:%1").arg(refused);
            result = entry;
        } else {
            switch (roll % 4) {
            case 0:
                entry = QStringLiteral("no-port-%1").arg(i);
                break;
            case 1:
                entry = QStringLiteral("127.0.0.1:%1%2").arg(i).arg(99999);
                break;
            case 2:
                entry = QStringLiteral(":%1").arg(i);
                break;
            default:
                entry = QStringLiteral("127.0.0.1:x%1").arg(i);
                break;
            }
            result = entry;
        }
        file += entry.toLatin1() + "\r\n";
        expected.push_back({working, result});
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("soak.txt"));
    QVERIFY(writeFileBytes(path, file));
    file.clear();
    file.squeeze();

    ScriptedFileDialog dialog;
    RecordingMessageBox messages;
    frmproxy window(&dialog, &messages);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.Text2->setText(QStringLiteral("http://example.com/soak"));
    ProxyLists &lists = window.lists();
    dialog.answers = {path};
    window.lblload_Click();
    QTRY_COMPARE(lists.List1.count(), total);

    qint64 rssAtSample = -1;
    qsizetype listBytesAtSample = 0;
    const auto listBytes
        = [&] { return lists.List1.memoryBytes() + lists.List2.memoryBytes() + lists.List3.memoryBytes(); };
    const auto sample = [&] {
        if (rssAtSample < 0 && lists.List2.count() + lists.List3.count() >= sampleAt) {
            rssAtSample = residentKiB();
            listBytesAtSample = listBytes();
        }
    };
    connect(&lists.List2, &ProxyList::countChanged, this, sample);
    connect(&lists.List3, &ProxyList::countChanged, this, sample);

    QElapsedTimer clock;
    clock.start();
    window.lblstart_Click();
    QTRY_VERIFY_WITH_TIMEOUT(lists.List1.count() == 0, 15 * 60 * 1000);
    const qint64 runMs = clock.elapsed();
    deliverPendingEvents(); // the last posted events and deleted sockets go
    const qint64 rssAtEnd = residentKiB();
    const qint64 listGrowthKiB = (listBytes() - listBytesAtSample) / 1024;
    qInfo("%d entries in %.1f s (%.0f a second); VmRSS %lld KiB after %d checks, %lld KiB at the end "
          "(lists grew by %lld KiB), peak VmHWM %lld KiB",
        total, runMs / 1000.0, total * 1000.0 / qMax<qint64>(runMs, 1), qlonglong(rssAtSample), sampleAt,
        qlonglong(rssAtEnd), qlonglong(listGrowthKiB), qlonglong(statusKiB("VmHWM:")));

    // Every entry checked is in exactly one result list, in queue order,
    // with its verdict.
    qsizetype w = 0;
    qsizetype n = 0;
    for (int i = 0; i < total; ++i) {
        const Expected &e = expected[std::size_t(i)];
        ProxyList &list = e.working ? lists.List2 : lists.List3;
        qsizetype &at = e.working ? w : n;
        const QString filed = list.item(at++);
        if (filed != e.entry)
            QFAIL(qPrintable(QStringLiteral("entry %1: %2 expected in %3, found %4 there")
                                 .arg(i)
                                 .arg(e.entry, e.working ? "List2" : "List3", filed)));
    }
    QCOMPARE(lists.List2.count(), w);
    QCOMPARE(lists.List3.count(), n);
    QVERIFY(messages.shown.isEmpty());

    // The log holds the last check alone.
    const QString &log = window.log().text();
    QCOMPARE(log.count(QLatin1String("Connecting to ")), 1);
    QVERIFY(log.startsWith(QLatin1String("Connecting to ")));
    QVERIFY(log.endsWith(QLatin1String("Disconnected...\r\n")));

    // No leak: beyond what the result lists themselves took on, memory at
    // the end is what it was early in the run.
    QVERIFY(rssAtSample > 0 && rssAtEnd > 0);
    const qint64 leakedKiB = rssAtEnd - rssAtSample - listGrowthKiB;
    QVERIFY2(leakedKiB < 4 * 1024, qPrintable(QStringLiteral("%1 KiB unaccounted for").arg(leakedKiB)));
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
