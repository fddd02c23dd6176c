// SPDX-License-Identifier: MIT
#include "entries.h"
#include "fakeproxyserver.h"
#include "filefixtures.h"
#include "frmproxy.h"
#include "listfile.h"
#include "listfileactions.h"
#include "recordingmessagebox.h"
#include "scriptedfiledialog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

using Behaviour = FakeProxyServer::Behaviour;

namespace {

using Tally = QMap<QString, int>;

void add(Tally &tally, const QStringList &entries)
{
    for (const QString &entry : entries)
        ++tally[entry];
}

// Which check the run has under way, told from the outside: a check begins
// with its "Connecting to " line, on the entry then at the top of the queue,
// and ends with its verdict ("Disconnected...") or without one, at Stop or
// at the next Start.
//
// An entry the user takes out while it is under check still gets its
// verdict if its check ends with one; otherwise it counts as taken out.
class CheckWatcher
{
public:
    CheckWatcher(const TextLog &log, const ProxyList &queue, Tally &takenOut)
        : m_takenOut(takenOut)
    {
        QObject::connect(&log, &TextLog::changed, &log, [this, &log, &queue] {
            const QString &text = log.text();
            const qsizetype lastLine = text.lastIndexOf(u'\n', text.size() - 3) + 1;
            const QStringView line = QStringView(text).sliced(lastLine);
            if (line.startsWith(u"Connecting to ")) {
                endWithoutVerdict();
                m_checking = true;
                m_topIdUnderCheck = queue.topId();
            } else if (line.startsWith(u"Disconnected...")) {
                m_checking = false;
                m_entryTakenOut.reset(); // filed with its verdict
                ++verdicts;
            }
        });
    }

    // The user takes out the entry at this place of the queue.
    void takeOut(const ProxyList &queue, qsizetype index)
    {
        if (index == 0 && m_checking && queue.topId() == m_topIdUnderCheck)
            m_entryTakenOut = queue.item(0);
        else
            add(m_takenOut, {queue.item(index)});
    }

    void endWithoutVerdict()
    {
        m_checking = false;
        if (m_entryTakenOut)
            add(m_takenOut, {*m_entryTakenOut});
        m_entryTakenOut.reset();
    }

    int verdicts = 0;

private:
    Tally &m_takenOut;
    bool m_checking = false;
    quint64 m_topIdUnderCheck = 0;
    std::optional<QString> m_entryTakenOut;
};

} // namespace

// A user who does everything at once: Start, Stop, the three Clears,
// double-clicks, loads (also during a load), saves and view switches, in a
// seeded random order, against a fleet that answers every way a proxy can.
// Every entry loaded ends up exactly once in the queue, a result list or
// among those the user took out, and every saved file reads back as the
// list it saved.
class TestInterleaving : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void randomUse_everyEntryAccountedFor();
};

void TestInterleaving::randomUse_everyEntryAccountedFor()
{
    const int steps = qEnvironmentVariableIntValue("GATELARK_INTERLEAVING_STEPS") > 0
        ? qEnvironmentVariableIntValue("GATELARK_INTERLEAVING_STEPS")
        : 600;
    const quint32 seed = 20261218;
    std::mt19937 random(seed);
    const auto below = [&random](int n) { return int(random() % quint32(n)); };

    const QByteArray ok = "HTTP/1.0 200 OK\r\n\r\n";
    std::vector<std::unique_ptr<FakeProxyServer>> fleet;
    for (const auto &[behaviour, reply] : std::initializer_list<std::pair<Behaviour, QByteArray>>{
             {Behaviour::Reply, ok},
             {Behaviour::Reply, "HTTP/1.1 403 Forbidden\r\n\r\n"},
             {Behaviour::DelayedReply, ok},
             {Behaviour::SplitReply, ok},
             {Behaviour::CloseWithoutReply, {}},
             {Behaviour::ResetOnAccept, {}},
             {Behaviour::Silent, {}},
         }) {
        auto member = std::make_unique<FakeProxyServer>(behaviour, reply);
        member->setDelayMs(25); // long enough for the user to act in the middle of a check
        member->setSplitAt(10);
        member->setRecording(false);
        QVERIFY(member->listen());
        fleet.push_back(std::move(member));
    }
    const quint16 refused = refusedPort();
    // Entries that come back from a check written exactly as they went in.
    const auto anyEntry = [&](int n) -> QString {
        const int roll = below(100);
        if (roll < 80)
            return QStringLiteral("127.0.0.1:%1").arg(fleet[std::size_t(below(int(fleet.size())))]->port());
        if (roll < 90)
            return QStringLiteral("127.0.0.1:%1").arg(refused);
        return roll % 2 ? QStringLiteral("no-port-%1").arg(n) : QStringLiteral("127.0.0.1:x%1").arg(n);
    };

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ScriptedFileDialog dialog;
    RecordingMessageBox messages;
    frmproxy window(&dialog, &messages);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.Text2->setText(QStringLiteral("http://example.com/mix"));
    ProxyLists &lists = window.lists();
    Tally loaded;
    Tally removed;
    CheckWatcher watcher(window.log(), lists.List1, removed);
    QList<std::pair<QString, QStringList>> saved; // each file with the list it should hold
    int files = 0;
    int entriesMade = 0;

    for (int step = 0; step < steps; ++step) {
        // Loads, Starts and double-clicks come more often than the rest.
        static constexpr int kActions[] = {0, 0, 0, 1, 1, 2, 3, 4, 5, 5, 5, 5, 6, 7, 7, 7};
        switch (kActions[below(int(std::size(kActions)))]) {
        case 0: {
            QStringList entries;
            for (int i = below(60) + 1; i > 0; --i)
                entries.append(anyEntry(entriesMade++));
            const QString path = dir.filePath(QStringLiteral("load%1.txt").arg(files++));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (const QString &entry : std::as_const(entries))
                file.write(entry.toLatin1() + "\r\n");
            file.close();
            add(loaded, entries); // lands in full before the run is over
            dialog.answers = {path};
            window.lblload_Click();
            break;
        }
        case 1:
            window.lblstart_Click();
            break;
        case 2:
            window.lblstop_Click();
            watcher.endWithoutVerdict();
            break;
        case 3:
            for (qsizetype i = 0; i < lists.List1.count(); ++i)
                watcher.takeOut(lists.List1, i);
            window.lblclear_Click();
            break;
        case 4: {
            ProxyList &results = below(2) ? lists.List2 : lists.List3;
            add(removed, entriesOf(results));
            (&results == &lists.List2) ? window.lblclearw_Click() : window.lblclearnw_Click();
            break;
        }
        case 5:
            if (lists.List1.count() > 0) {
                const qsizetype index = below(4) ? 0 : below(int(qMin<qsizetype>(lists.List1.count(), 1000)));
                lists.List1.setSelection(index);
                watcher.takeOut(lists.List1, index);
                window.List1_DblClick();
            }
            break;
        case 6: {
            const bool working = below(2);
            const QString path = dir.filePath(QStringLiteral("saved%1.txt").arg(files++));
            dialog.answers = {path};
            working ? window.lblsavew_Click() : window.lblsavenw_Click();
            // The list is saved as it stood when its file was chosen: now.
            saved.append({path, entriesOf(working ? lists.List2 : lists.List3)});
            break;
        }
        default: {
            const int view = below(3);
            view == 0 ? window.lblproxy_Click() : view == 1 ? window.Label3_Click() : window.Label4_Click();
            break;
        }
        }
        // Let the run, the loads and the saves go on for a moment.
        QElapsedTimer moment;
        moment.start();
        const int momentMs = below(6);
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } while (moment.elapsed() < momentMs);
    }

    // Everything asked for has landed; the run is stopped where it stands.
    QTRY_VERIFY_WITH_TIMEOUT(!window.listFiles().isLoading() && !window.listFiles().isSaving(), 60'000);
    window.lblstop_Click();
    watcher.endWithoutVerdict();
    QCoreApplication::processEvents();

    Tally accounted = removed;
    add(accounted, entriesOf(lists.List1));
    add(accounted, entriesOf(lists.List2));
    add(accounted, entriesOf(lists.List3));
    for (auto entry = loaded.cbegin(); entry != loaded.cend(); ++entry) {
        if (accounted.value(entry.key()) != entry.value())
            QFAIL(qPrintable(QStringLiteral("%1 loaded %2 times, accounted for %3 times")
                                 .arg(entry.key())
                                 .arg(entry.value())
                                 .arg(accounted.value(entry.key()))));
    }
    QCOMPARE(accounted.size(), loaded.size()); // nothing that was never loaded

    for (const auto &[path, entries] : std::as_const(saved))
        QCOMPARE(entriesOf(*ListFile::entries(fileBytes(path))), entries);
    for (const RecordingMessageBox::Shown &message : std::as_const(messages.shown))
        QCOMPARE(message.text, QStringLiteral("Enter atleast one proxy server to check"));
    const auto total = [](const Tally &tally) { return std::accumulate(tally.cbegin(), tally.cend(), 0); };
    qInfo("%d steps, %d files, %d entries loaded, %d taken out, %d verdicts, %lld in the queue at the end", steps,
        files, entriesMade, total(removed), watcher.verdicts, qlonglong(lists.List1.count()));
}

QTEST_MAIN(TestInterleaving)
#include "tst_interleaving.moc"
