// SPDX-License-Identifier: MIT
#include "checkengine.h"
#include "enginerig.h"
#include "entries.h"
#include "fakes.h"
#include "faketcpclient.h"
#include "pendingevents.h"
#include "probe.h"
#include "proxylists.h"
#include "textlog.h"

#include <QSignalSpy>
#include <QTest>

#include <new>

namespace {

// Ends every line with CR LF, the last one too, as the log does: lines({"a", "b"}) gives
// "a\r\nb\r\n". Tests can therefore compare the whole log or join two parts of it.
QString lines(std::initializer_list<const char *> texts)
{
    QString joined;
    for (const char *text : texts)
        joined += QString::fromLatin1(text) + QLatin1String("\r\n");
    return joined;
}

// A result list that cannot take another entry.
class FullList final : public EntryList
{
public:
    // Reports itself empty at all times, so a test that adds up the result lists counts nothing
    // for it.
    qsizetype count() const override { return 0; }
    QString item(qsizetype) const override { return {}; }
    // Throws what a failed allocation throws, without storing anything, so the engine meets the
    // failure at the moment it files a result.
    void append(const QString &) override { throw std::bad_alloc(); }
    void noteLast(const QString &) override { }
    void remove(qsizetype) override { }
    void clear() override { }
    qsizetype selection() const override { return -1; }
    void setSelection(qsizetype) override { }
    quint64 topId() const override { return 0; }
};

// The queue, whose entry at the top cannot be read the first time it is
// asked for: there is not enough memory for it.
class UnreadableTop final : public EntryList
{
public:
    // Keeps a reference only: the list must outlive this wrapper, and whatever changes one is seen
    // through the other.
    explicit UnreadableTop(EntryList &list)
        : m_list(list)
    {
    }

    qsizetype count() const override { return m_list.count(); }
    QString item(qsizetype index) const override
    {
        // The flag is set before the throw, so just one read fails. After that the top entry can
        // be read again, and the entry that moves up to index 0 is read normally.
        if (index == 0 && !m_failed) {
            m_failed = true;
            throw std::bad_alloc();
        }
        return m_list.item(index);
    }
    void append(const QString &entry) override { m_list.append(entry); }
    void noteLast(const QString &note) override { m_list.noteLast(note); }
    void remove(qsizetype index) override { m_list.remove(index); }
    void clear() override { m_list.clear(); }
    qsizetype selection() const override { return m_list.selection(); }
    void setSelection(qsizetype index) override { m_list.setSelection(index); }
    quint64 topId() const override { return m_list.topId(); }

private:
    EntryList &m_list;
    // Mutable because item() is const, yet has to remember that it has failed once.
    mutable bool m_failed = false;
};

using Rig = EngineRig<FakeTcpClient, FakeLagTimer>;

} // namespace

// Lets a function be a column of test data; queueEdited_duringCheck_onlyCheckedEntryLeaves()
// fetches one. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::function<void(ProxyLists &)>)

class TestCheckEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void singleCheck_data();
    void singleCheck();
    void start_connectsToTopEntry();
    void start_onEmptyQueue_reportsItOnly();
    void nextCheck_clearsLogFirst_butFirstCheckDoesNot();
    void stopThenStart_checksSameEntryAgain();
    void startDuringCheck_restartsWithoutResult();
    void targetUrl_isReadAtEachConnect();
    void queueCleared_duringCheck_endsRunAfterVerdict();
    void run_tellsItsStartAndItsEnd();
    void queueEdited_duringCheck_onlyCheckedEntryLeaves_data();
    void queueEdited_duringCheck_onlyCheckedEntryLeaves();
    void clearingOneResultList_leavesTheOthers();
    void entrySplit_data();
    void entrySplit();
    void malformedEntry_data();
    void malformedEntry();
    void malformedEntry_stopBeforeReport_filesNothing();
    void longEntry_loggedAndFiledWithoutCopies_data();
    void longEntry_loggedAndFiledWithoutCopies();
    void lagSeconds_stopsAt32767();
    void outOfMemory_stepSkipped_runGoesOnAndTells_data();
    void outOfMemory_stepSkipped_runGoesOnAndTells();
    void replyRule_filesAndGoesOn_data();
    void replyRule_filesAndGoesOn();
    void withoutReplyTimeout_silentProxyIsWaitedFor();
};

void TestCheckEngine::singleCheck_data()
{
    QTest::addColumn<QByteArray>("reply"); // empty: a connection error instead
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QStringList>("working");
    QTest::addColumn<QStringList>("notWorking");
    QTest::addColumn<QString>("note"); // beside the one result

    QTest::newRow("working") << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << 2
                             << lines({"Connecting to 10.0.0.7 port 80...", "Connected: 10.0.0.7 port 80...",
                                    "Verifying...", "10.0.0.7 port 80 working...", "Proxy lag: 2 seconds...",
                                    "Disconnected..."})
                             << QStringList{"10.0.0.7:80"} << QStringList{} << "Lag: 2 s";
    QTest::newRow("not working") << QByteArray("HTTP/1.1 403 Forbidden\r\n") << 1
                                 << lines({"Connecting to 10.0.0.7 port 80...", "Connected: 10.0.0.7 port 80...",
                                        "Verifying...", "10.0.0.7 port 80 not working...", "Disconnected..."})
                                 << QStringList{} << QStringList{"10.0.0.7:80"} << "Status: 403";
    QTest::newRow("no status") << QByteArray("SSH-2.0-OpenSSH\r\n") << 0
                               << lines({"Connecting to 10.0.0.7 port 80...", "Connected: 10.0.0.7 port 80...",
                                      "Verifying...", "10.0.0.7 port 80 not working...", "Disconnected..."})
                               << QStringList{} << QStringList{"10.0.0.7:80"} << "Status: none";
    // Reported whole: how much of it shows is the window's to decide.
    // The token is as long as what follows "HTTP/" up to the first space.
    const QByteArray longToken(1000, 't');
    QTest::newRow("a long status token") << "HTTP/" + QByteArray(1000, 'v') + ' ' + longToken + "\r\n"
                                         << 0
                                         << lines({"Connecting to 10.0.0.7 port 80...",
                                                "Connected: 10.0.0.7 port 80...", "Verifying...",
                                                "10.0.0.7 port 80 not working...", "Disconnected..."})
                                         << QStringList{} << QStringList{"10.0.0.7:80"}
                                         << QLatin1String("Status: ") + QString::fromLatin1(longToken);
    QTest::newRow("connection error") << QByteArray() << 0
                                      << lines({"Connecting to 10.0.0.7 port 80...", "Error: Connection refused",
                                             "Disconnected..."})
                                      << QStringList{} << QStringList{"10.0.0.7:80"} << "Connection refused";
}

// Plays one check from Start to verdict by hand: the fake client delivers the events and the fake
// timer the seconds, so nothing depends on a network or a clock. The single entry also makes this
// the end of the run, hence the checks on the idle state at the end.
void TestCheckEngine::singleCheck()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, ticks);
    QFETCH(QString, log);
    QFETCH(QStringList, working);
    QFETCH(QStringList, notWorking);
    QFETCH(QString, note);

    Rig rig({QStringLiteral("10.0.0.7:80")});
    rig.engine.Start();
    QVERIFY(rig.timer.isEnabled());
    if (reply.isEmpty()) {
        QVERIFY(rig.client.deliverError(QStringLiteral("Connection refused")));
    } else {
        QVERIFY(rig.client.deliverConnect());
        // The request goes out once the connection stands, and exactly one is sent.
        QCOMPARE(rig.client.sent, QStringList{Probe::request(rig.targetUrl)});
        rig.timer.fire(ticks);
        QVERIFY(rig.client.deliverData(reply));
    }

    QCOMPARE(rig.log.text(), log);
    QCOMPARE(entriesOf(rig.lists.List2), working);
    QCOMPARE(entriesOf(rig.lists.List3), notWorking);
    // The result is in one of the two lists, and which one follows from the row: an empty working
    // column means List3.
    QCOMPARE((working.isEmpty() ? rig.lists.List3 : rig.lists.List2).note(0), note);
    QCOMPARE(rig.lists.List1.count(), 0);
    QVERIFY(!rig.timer.isEnabled());
    QVERIFY(!rig.client.isOpen());
    // The lag is back at 0 once the run is over, whatever the ticks column was.
    QCOMPARE(rig.engine.LagSeconds(), qint16(0));
}

void TestCheckEngine::start_connectsToTopEntry()
{
    Rig rig({QStringLiteral("1.2.3.4:3128"), QStringLiteral("5.6.7.8:8080")});
    rig.engine.Start();
    // The client is closed before each connect, even when nothing was open.
    QCOMPARE(rig.client.calls, (QStringList{"Close", "Connect 1.2.3.4:3128"}));
    QCOMPARE(rig.lists.List1.selection(), 0);
    QCOMPARE(rig.engine.PxIndex(), 0);
    QCOMPARE(rig.engine.PxHost(), QStringLiteral("1.2.3.4"));
    QCOMPARE(rig.engine.PxPort(), QStringLiteral("3128"));
}

void TestCheckEngine::start_onEmptyQueue_reportsItOnly()
{
    Rig rig;
    QSignalSpy empty(&rig.engine, &CheckEngine::queueEmptyAtStart);
    QSignalSpy started(&rig.engine, &CheckEngine::runStarted);
    rig.engine.Start();
    QCOMPARE(empty.count(), 1);
    QCOMPARE(started.count(), 0);
    QVERIFY(rig.client.calls.isEmpty());
    QVERIFY(rig.log.text().isEmpty());
    QVERIFY(!rig.timer.isEnabled());
}

// The log is cleared between two checks of one run, not at its start and not at its end. So text
// from before the run survives the first check, and the last check's lines can still be read
// afterwards.
void TestCheckEngine::nextCheck_clearsLogFirst_butFirstCheckDoesNot()
{
    Rig rig({QStringLiteral("a:1"), QStringLiteral("b:2")});
    rig.log.append(QStringLiteral("earlier"));
    rig.engine.Start();
    QCOMPARE(rig.log.text(), lines({"earlier", "Connecting to a port 1..."}));

    QVERIFY(rig.client.deliverError(QStringLiteral("Host not found")));
    // The error line of a:1 is already gone: the next check begins inside deliverError() and
    // clears the log first.
    QCOMPARE(rig.log.text(), lines({"Connecting to b port 2..."}));
    QCOMPARE(rig.client.calls.last(), QStringLiteral("Connect b:2"));
    QCOMPARE(entriesOf(rig.lists.List1), QStringList{"b:2"});

    QVERIFY(rig.client.deliverError(QStringLiteral("Host not found")));
    QCOMPARE(rig.log.text(), lines({"Connecting to b port 2...", "Error: Host not found", "Disconnected..."}));
    QCOMPARE(entriesOf(rig.lists.List3), (QStringList{"a:1", "b:2"}));
}

// A stopped check has no verdict: its entry stays at the top of the queue, and the next Start
// takes it again from the beginning.
void TestCheckEngine::stopThenStart_checksSameEntryAgain()
{
    Rig rig({QStringLiteral("a:1"), QStringLiteral("b:2")});
    rig.engine.Start();
    QVERIFY(rig.client.deliverConnect());
    rig.timer.fire(3);
    rig.engine.Stop();

    QVERIFY(!rig.client.isOpen());
    QVERIFY(rig.timer.isEnabled()); // Stop leaves the timer as it is
    // The lag keeps its last value after Stop; the next Start is what sets it back to 0.
    QCOMPARE(rig.engine.LagSeconds(), qint16(3));
    QCOMPARE(entriesOf(rig.lists.List1), (QStringList{"a:1", "b:2"}));
    const QString logAtStop = rig.log.text();

    rig.engine.Start();
    // Start adds to the log of the stopped check instead of clearing it.
    QCOMPARE(rig.log.text(), logAtStop + lines({"Connecting to a port 1..."}));
    QCOMPARE(rig.client.calls.last(), QStringLiteral("Connect a:1"));
    QCOMPARE(rig.engine.LagSeconds(), qint16(0));
}

// A second Start during a check drops the open connection and connects to the same entry again.
// The dropped attempt must file nothing, or the entry would end up with two results.
void TestCheckEngine::startDuringCheck_restartsWithoutResult()
{
    Rig rig({QStringLiteral("a:1")});
    rig.engine.Start();
    QVERIFY(rig.client.deliverConnect());
    rig.engine.Start();
    QCOMPARE(rig.client.calls, (QStringList{"Close", "Connect a:1", "Close", "Connect a:1"}));
    QCOMPARE(rig.lists.List2.count() + rig.lists.List3.count(), 0);

    QVERIFY(rig.client.deliverConnect());
    QVERIFY(rig.client.deliverData("HTTP/1.0 200 OK\r\n"));
    // One entry in one list: only the second attempt was counted.
    QCOMPARE(entriesOf(rig.lists.List2), QStringList{"a:1"});
    QCOMPARE(rig.lists.List3.count(), 0);
}

void TestCheckEngine::targetUrl_isReadAtEachConnect()
{
    Rig rig({QStringLiteral("a:1"), QStringLiteral("b:2")});
    rig.targetUrl.clear();
    rig.engine.Start();
    QVERIFY(rig.client.deliverConnect());
    // Changed while a:1 waits for its reply: the request already sent keeps the old address, and
    // the one for b:2 has the new one. A copy taken at Start would fail here.
    rig.targetUrl = QStringLiteral("http://new.example/");
    QVERIFY(rig.client.deliverData("HTTP/1.0 403 x"));
    QVERIFY(rig.client.deliverConnect());
    QCOMPARE(rig.client.sent, (QStringList{Probe::request(QString()), Probe::request(rig.targetUrl)}));
}

// Holds the signals to their meaning: runStarted for each Start that finds an entry, stopped when
// the user ends the run, runFinished only when the queue has run out.
void TestCheckEngine::run_tellsItsStartAndItsEnd()
{
    Rig rig({QStringLiteral("a:1"), QStringLiteral("b:2")});
    QSignalSpy started(&rig.engine, &CheckEngine::runStarted);
    QSignalSpy finished(&rig.engine, &CheckEngine::runFinished);
    QSignalSpy stopped(&rig.engine, &CheckEngine::stopped);

    rig.engine.Start();
    QCOMPARE(started.count(), 1);
    // Files a:1 and moves on to b:2, so the Stop that follows comes in the middle of a run.
    QVERIFY(rig.client.deliverError(QStringLiteral("Connection refused")));
    rig.engine.Stop();
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(finished.count(), 0); // stopped with an entry left is no end

    rig.engine.Start();
    QCOMPARE(started.count(), 2);
    // b:2 was the only entry left, so its verdict ends the second run.
    QVERIFY(rig.client.deliverError(QStringLiteral("Connection refused")));
    QCOMPARE(finished.count(), 1);
    QVERIFY(rig.idle());

    rig.engine.Start(); // nothing to check: a message, no run
    QCOMPARE(started.count(), 2);
    QCOMPARE(finished.count(), 1);
}

// Clearing the queue does not cancel the check under way: its verdict is still filed, and the run
// ends then because nothing is left to take.
void TestCheckEngine::queueCleared_duringCheck_endsRunAfterVerdict()
{
    Rig rig({QStringLiteral("a:1"), QStringLiteral("b:2"), QStringLiteral("c:3")});
    rig.engine.Start();
    QVERIFY(rig.client.deliverConnect());
    rig.lists.List1.clear();
    QVERIFY(rig.client.deliverData("HTTP/1.0 200 OK\r\n"));

    QCOMPARE(entriesOf(rig.lists.List2), QStringList{"a:1"});
    QCOMPARE(rig.lists.List1.count(), 0);
    QVERIFY(!rig.client.isOpen());
    // The engine must not go back to the entry it has just finished, although the queue no longer
    // says what comes next.
    QCOMPARE(rig.client.calls.count(QStringLiteral("Connect a:1")), 1);
    QVERIFY(rig.log.text().endsWith(QLatin1String("Disconnected...\r\n")));
}

void TestCheckEngine::queueEdited_duringCheck_onlyCheckedEntryLeaves_data()
{
    // The edit is a function that the test calls between Start and the verdict, so each row can
    // change the queue in its own way.
    QTest::addColumn<std::function<void(ProxyLists &)>>("edit");
    QTest::addColumn<QStringList>("queueAfter");
    QTest::addColumn<QString>("checkedNext");

    // The entry under check (a:1) leaves the queue at the end of its check,
    // and only it: one the user took out during the check never takes
    // another entry with it.
    QTest::newRow("nothing") << std::function<void(ProxyLists &)>([](ProxyLists &) {}) << QStringList{"b:2", "c:3"}
                             << QStringLiteral("b:2");
    // Nothing is selected here by hand: Start has selected index 0, so removeSelected() takes out
    // a:1 itself. The end of the check then must not remove b:2 in its place.
    QTest::newRow("entry under check double-clicked")
        << std::function<void(ProxyLists &)>([](ProxyLists &lists) { lists.List1.removeSelected(); })
        << QStringList{"b:2", "c:3"} << QStringLiteral("b:2");
    // b:2 goes at once and a:1 at the end of its check, which leaves c:3.
    QTest::newRow("entry below it double-clicked") << std::function<void(ProxyLists &)>([](ProxyLists &lists) {
        lists.List1.setSelection(1);
        lists.List1.removeSelected();
    }) << QStringList{"c:3"} << QStringLiteral("c:3");
    // x:7 now stands at index 0, where a:1 was. Removing by position would lose it unchecked; it
    // has to stay and be checked next.
    QTest::newRow("cleared, then a new file loaded") << std::function<void(ProxyLists &)>([](ProxyLists &lists) {
        lists.List1.clear();
        lists.List1.append(QStringLiteral("x:7"));
        lists.List1.append(QStringLiteral("y:8"));
    }) << QStringList{"x:7", "y:8"} << QStringLiteral("x:7");
}

void TestCheckEngine::queueEdited_duringCheck_onlyCheckedEntryLeaves()
{
    QFETCH(std::function<void(ProxyLists &)>, edit);
    QFETCH(QStringList, queueAfter);
    QFETCH(QString, checkedNext);

    Rig rig({QStringLiteral("a:1"), QStringLiteral("b:2"), QStringLiteral("c:3")});
    rig.engine.Start();
    edit(rig.lists);
    QVERIFY(rig.client.deliverError(QStringLiteral("Connection refused")));

    // The result is filed under the entry that was checked, even when it has left the queue in the
    // meantime.
    QCOMPARE(entriesOf(rig.lists.List3), QStringList{"a:1"});
    QCOMPARE(entriesOf(rig.lists.List1), queueAfter);
    QCOMPARE(rig.client.calls.last(), QLatin1String("Connect ") + checkedNext);
}

// Two verdicts put one entry in each result list while c:3 is being checked, so each clear() has
// neighbours it could damage: the other result list and the queue.
void TestCheckEngine::clearingOneResultList_leavesTheOthers()
{
    Rig rig({QStringLiteral("a:1"), QStringLiteral("b:2"), QStringLiteral("c:3")});
    rig.engine.Start();
    QVERIFY(rig.client.deliverConnect());
    QVERIFY(rig.client.deliverData("HTTP/1.0 200 OK\r\n"));
    QVERIFY(rig.client.deliverError(QStringLiteral("refused")));

    rig.lists.List2.clear();
    QCOMPARE(rig.lists.List2.count(), 0);
    QCOMPARE(entriesOf(rig.lists.List3), QStringList{"b:2"});
    QCOMPARE(entriesOf(rig.lists.List1), QStringList{"c:3"});

    rig.lists.List3.clear();
    QCOMPARE(rig.lists.List3.count(), 0);
    QCOMPARE(entriesOf(rig.lists.List1), QStringList{"c:3"});
}

// The columns follow one entry through the steps: the host and port as split, the call to the
// client, the log line after connecting and the text filed as a result.
void TestCheckEngine::entrySplit_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("connect");
    QTest::addColumn<QString>("connectedLine");
    QTest::addColumn<QString>("result");

    QTest::newRow("plain") << "10.0.0.7:80"
                           << "10.0.0.7"
                           << "80"
                           << "Connect 10.0.0.7:80"
                           << "Connected: 10.0.0.7 port 80..."
                           << "10.0.0.7:80";
    // The port stays text until the connect: PxPort and the "Connecting" line keep 08080, while
    // the connect, the "Connected" line and the result use the number 8080.
    QTest::newRow("leading zeros") << "proxy7:08080"
                                   << "proxy7"
                                   << "08080"
                                   << "Connect proxy7:8080"
                                   << "Connected: proxy7 port 8080..."
                                   << "proxy7:8080";
    // The first colon ends the host; later ones are dropped from the port, so "80:1" becomes 801.
    QTest::newRow("two colons") << "a:80:1"
                                << "a"
                                << "801"
                                << "Connect a:801"
                                << "Connected: a port 801..."
                                << "a:801";
}

void TestCheckEngine::entrySplit()
{
    QFETCH(QString, entry);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, connect);
    QFETCH(QString, connectedLine);
    QFETCH(QString, result);

    Rig rig({entry});
    rig.engine.Start();
    QCOMPARE(rig.engine.PxHost(), host);
    QCOMPARE(rig.engine.PxPort(), port);
    QCOMPARE(rig.client.calls.last(), connect);
    // Compared with the port as it was split, leading zeros included; only the later lines use the
    // number.
    QVERIFY(rig.log.text().startsWith(QLatin1String("Connecting to ") + host + QLatin1String(" port ") + port));
    QVERIFY(rig.client.deliverConnect());
    QVERIFY(rig.log.text().contains(connectedLine + QLatin1String("\r\n")));
    QVERIFY(rig.client.deliverData("HTTP/1.1 200 OK\r\n"));
    QCOMPARE(entriesOf(rig.lists.List2), QStringList{result});
}

// Each row gives the full log of an entry that is refused before any connection is tried. The
// "Connecting" line comes first all the same, with the host and port as far as they could be
// split.
void TestCheckEngine::malformedEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("log");

    // Without a colon the host is empty and the whole entry counts as the port, which is why the
    // log shows two spaces after "to".
    QTest::newRow("no colon") << "10.0.0.7"
                              << lines({"Connecting to  port 10.0.0.7...", "Error: Missing ':' between host and port",
                                     "Disconnected..."});
    QTest::newRow("empty entry") << ""
                                 << lines({"Connecting to  port ...", "Error: Missing ':' between host and port",
                                        "Disconnected..."});
    QTest::newRow("no host") << ":80"
                             << lines({"Connecting to  port 80...", "Error: Missing host name", "Disconnected..."});
    QTest::newRow("no port") << "h:"
                             << lines({"Connecting to h port ...", "Error: Invalid port number", "Disconnected..."});
    QTest::newRow("letters") << "h:8o"
                             << lines({"Connecting to h port 8o...", "Error: Invalid port number", "Disconnected..."});
    // Common number parsers accept a leading plus sign; a port must be digits alone.
    QTest::newRow("sign") << "h:+80"
                          << lines({"Connecting to h port +80...", "Error: Invalid port number", "Disconnected..."});
    // Zero is no valid port, with however many zeros it is written.
    QTest::newRow("zero") << "h:0000"
                          << lines({"Connecting to h port 0000...", "Error: Invalid port number", "Disconnected..."});
    // The first number past the highest port, 65535.
    QTest::newRow("65536") << "h:65536"
                           << lines({"Connecting to h port 65536...", "Error: Invalid port number", "Disconnected..."});
    QTest::newRow("70000 (4464 in 16 bits)")
        << "h:70000" << lines({"Connecting to h port 70000...", "Error: Invalid port number", "Disconnected..."});
    // Too large for a 32-bit integer, so a conversion that overflows could yield some valid port
    // instead of an error.
    QTest::newRow("beyond 32 bits") << "h:99999999999"
                                    << lines({"Connecting to h port 99999999999...", "Error: Invalid port number",
                                           "Disconnected..."});
    // A NUL would cut the host short on its way to the resolver, and the
    // entry would be checked as another host.
    const QString nul = QString::fromLatin1("127.0.0.1\0junk", 14);
    // The text is built with its length, 14: nine characters of address, the NUL and four of
    // "junk". Without the length it would stop at the NUL and the row would test a plain address.
    QTest::newRow("NUL in the host") << nul + QLatin1String(":47100")
                                     << QString(QLatin1String("Connecting to ") + nul
                                            + QLatin1String(" port 47100...\r\n")
                                            + lines({"Error: Invalid character in host name", "Disconnected..."}));
    QTest::newRow("line feed in the host")
        << "a\nb:80"
        << lines({"Connecting to a\nb port 80...", "Error: Invalid character in host name", "Disconnected..."});
    // DEL is 127, above the printable ASCII characters, so a test for codes below 32 alone would
    // let it through.
    QTest::newRow("DEL in the host") << "a\x7f:80"
                                     << lines({"Connecting to a\x7f port 80...",
                                            "Error: Invalid character in host name", "Disconnected..."});
    // A host name has at most 253 characters in its written form; with the "b" added below, this
    // one has 254.
    const QString longest = QString(253, u'a');
    QTest::newRow("host longer than any name")
        << longest + QLatin1String("b:80")
        << QString(QLatin1String("Connecting to ") + longest + QLatin1String("b port 80...\r\n")
               + lines({"Error: Host name too long", "Disconnected..."}));
}

// Runs the entry twice: first in front of a good one, to see that the run goes on, then alone,
// because the check of ok:1 clears the log and with it the lines to be compared.
void TestCheckEngine::malformedEntry()
{
    QFETCH(QString, entry);
    QFETCH(QString, log);

    Rig rig({entry, QStringLiteral("ok:1")});
    rig.engine.Start();
    // The refusal has not been handled when Start returns, so the next check has not begun either.
    QVERIFY(!rig.client.calls.contains(QStringLiteral("Connect ok:1")));
    QCOMPARE(rig.lists.List3.count(), 0); // reported from the event loop, not from inside Start
    QTRY_COMPARE(rig.lists.List3.count(), 1);
    QCOMPARE(rig.lists.List3.item(0), entry);
    QCOMPARE(rig.client.calls.last(), QStringLiteral("Connect ok:1"));
    QCOMPARE(rig.log.text(), lines({"Connecting to ok port 1..."}));

    Rig alone({entry});
    alone.engine.Start();
    QTRY_COMPARE(alone.lists.List3.count(), 1);
    QCOMPARE(alone.log.text(), log);
    // Why, as the log's error line gives it.
    const QStringList logLines = log.split(QStringLiteral("\r\n"));
    // The log ends with CR LF, so the split yields an empty last part: of four parts the error
    // line is at index 1, which is 4 - 3. Counting from the end and splitting at CR LF keeps this
    // right for the host that holds a line feed.
    QCOMPARE(QStringLiteral("Error: ") + alone.lists.List3.note(0), logLines.at(logLines.size() - 3));
    QVERIFY(!alone.timer.isEnabled());
    // The client was never asked to connect, so nothing of the refused entry reached it.
    QVERIFY(!alone.client.calls.join(u' ').contains(QLatin1String("Connect ")));
}

// The report of a refused entry is still waiting in the event loop when Stop is called. Stop must
// cancel it, or a stopped run would file a result and take the entry out of the queue.
void TestCheckEngine::malformedEntry_stopBeforeReport_filesNothing()
{
    Rig rig({QStringLiteral("no-port-here")});
    rig.engine.Start();
    rig.engine.Stop();
    deliverPendingEvents();
    QCOMPARE(rig.lists.List3.count(), 0);
    QCOMPARE(rig.lists.List1.count(), 1);
}

void TestCheckEngine::longEntry_loggedAndFiledWithoutCopies_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("error");
    const QString longName(300'000, u'h');
    QTest::newRow("long host") << longName + QStringLiteral(":80") << QStringLiteral("Host name too long");
    QTest::newRow("long port") << QStringLiteral("h:") + QString(300'000, u'9')
                               << QStringLiteral("Invalid port number");
    // With the colons after the first one dropped, 150,000 of them, the port is "8x", which is no
    // number.
    QTest::newRow("long, with more colons") << QStringLiteral("h:8") + QString(150'000, u':') + QStringLiteral("x")
                                            << QStringLiteral("Invalid port number");
}

void TestCheckEngine::longEntry_loggedAndFiledWithoutCopies()
{
    // An entry of hundreds of kilobytes stands for one of a gigabyte: the
    // log's line and the not-working list share the queue's bytes of it.
    QFETCH(QString, entry);
    QFETCH(QString, error);
    Rig rig({entry});
    const QByteArray queued = rig.lists.List1.itemUtf8(0);
    rig.engine.Start();
    QTRY_COMPARE(rig.lists.List3.count(), 1);
    QCOMPARE(rig.lists.List3.item(0), entry);
    QCOMPARE(rig.lists.List3.itemUtf8(0).constData(), queued.constData());
    const qsizetype colon = entry.indexOf(u':');
    // Builds the expected log by the splitting rule: the host up to the first colon, then the rest
    // with its other colons removed. Nothing is shortened, although the entry is refused for its
    // length or its port.
    QCOMPARE(rig.log.text(),
        QStringLiteral("Connecting to ") + entry.first(colon) + QStringLiteral(" port ")
            + entry.sliced(colon + 1).remove(u':') + QStringLiteral("...\r\nError: ") + error
            + QStringLiteral("\r\nDisconnected...\r\n"));
    // What a box that cuts lines shows is as short as the cut.
    QVERIFY(rig.log.shown(100).size() < 400);
}

// The lag is a qint16, whose highest value is 32767. One more tick would wrap it round to -32768,
// so the count stays where it is and the verdict reports that value.
void TestCheckEngine::lagSeconds_stopsAt32767()
{
    Rig rig({QStringLiteral("a:1")});
    rig.engine.Start();
    rig.timer.fire(32767);
    QCOMPARE(rig.engine.LagSeconds(), qint16(32767));
    rig.timer.fire(5);
    QCOMPARE(rig.engine.LagSeconds(), qint16(32767));
    QVERIFY(rig.client.deliverConnect());
    QVERIFY(rig.client.deliverData("HTTP/1.0 200 OK"));
    QVERIFY(rig.log.text().contains(QLatin1String("Proxy lag: 32767 seconds...\r\n")));
}

// Three places where memory can run out: filing a working result, filing a failed one, and reading
// the next entry from the queue. The log line shows how the check ended in each case.
void TestCheckEngine::outOfMemory_stepSkipped_runGoesOnAndTells_data()
{
    QTest::addColumn<QString>("failing"); // the list that runs out of memory
    QTest::addColumn<QByteArray>("reply"); // empty: a connection error
    QTest::addColumn<QString>("logLine");

    QTest::newRow("working list, working verdict") << "working" << QByteArray("HTTP/1.0 200 OK") << "Disconnected...";
    QTest::newRow("not-working list, connection error") << "notWorking" << QByteArray() << "Disconnected...";
    QTest::newRow("queue, the entry at the top")
        << "queue" << QByteArray() << "Error: Not enough memory to read this entry";
}

void TestCheckEngine::outOfMemory_stepSkipped_runGoesOnAndTells()
{
    QFETCH(QString, failing);
    QFETCH(QByteArray, reply);
    QFETCH(QString, logLine);

    FullList full;
    ProxyList queue;
    for (const char *entry : {"a:1", "b:2"})
        queue.append(QString::fromLatin1(entry));
    UnreadableTop unreadable(queue);
    ListsInstead replaced;
    replaced.queue = failing == QLatin1String("queue") ? static_cast<EntryList *>(&unreadable) : &queue;
    if (failing == QLatin1String("working"))
        replaced.working = &full;
    if (failing == QLatin1String("notWorking"))
        replaced.notWorking = &full;
    Rig rig(QStringList(), replaced);
    QSignalSpy lost(&rig.engine, &CheckEngine::resultsLost);
    QString everyLine; // the log is cleared as the next check begins
    connect(&rig.log, &TextLog::changed, this, [&] {
        if (rig.log.text().size() > 0)
            everyLine += rig.log.text().mid(rig.log.text().lastIndexOf(u'\n', rig.log.text().size() - 3) + 1);
    });
    rig.engine.Start();
    if (failing == QLatin1String("queue")) {
        QTRY_VERIFY(!rig.client.calls.isEmpty() && rig.client.calls.last() == QLatin1String("Connect b:2"));
    } else if (reply.isEmpty()) {
        QVERIFY(rig.client.deliverError(QStringLiteral("Connection refused")));
    } else {
        QVERIFY(rig.client.deliverConnect());
        QVERIFY(rig.client.deliverData(reply));
    }

    // The check ended and the run went on with the next entry.
    QCOMPARE(entriesOf(queue), QStringList{"b:2"});
    QCOMPARE(rig.client.calls.last(), QStringLiteral("Connect b:2"));
    QCOMPARE(rig.lists.List2.count() + rig.lists.List3.count(), 0);
    QVERIFY2(everyLine.contains(logLine + QLatin1String("\r\n")), qPrintable(everyLine));
    // The result lost is reported, once.
    QCOMPARE(lost.count(), 1);
    QCOMPARE(lost.at(0).at(0).toInt(), 1);
    deliverPendingEvents();
    QCOMPARE(lost.count(), 1);
}

// A time-out of 0 sets no limit, and an empty expected text asks for none. The rows combine the
// two rules with replies that arrive whole, in pieces or not at all.
void TestCheckEngine::replyRule_filesAndGoesOn_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QByteArray>("expect");
    QTest::addColumn<QList<QByteArray>>("blocks"); // delivered one by one
    QTest::addColumn<QStringList>("working");
    QTest::addColumn<QString>("logLine"); // a line the check's log holds

    using Blocks = QList<QByteArray>;
    const QByteArray head = "HTTP/1.1 200 OK\r\n\r\n";
    // Connected, but no block follows: the time-out alone ends the check, and its 40 ms appear in
    // the log as 0.04 s.
    QTest::newRow("silent, time-out") << 40 << QByteArray() << Blocks{} << QStringList{}
                                      << QStringLiteral("Error: No reply within 0.04 s");
    // The verdict must come with the reply: 60 s is far longer than the test waits for a result.
    QTest::newRow("a time-out the reply beats")
        << 60'000 << QByteArray() << Blocks{head} << QStringList{"a:1"} << QStringLiteral("a port 1 working...");
    QTest::newRow("expected text in the first block")
        << 0 << QByteArray("Welcome") << Blocks{head + "<p>Welcome</p>"} << QStringList{"a:1"}
        << QStringLiteral("Proxy lag: 0 seconds...");
    // "Welcome" arrives as "Wel", "co" and "me", so no single block holds it; the search has to
    // carry over from one read to the next.
    QTest::newRow("expected text split across reads")
        << 0 << QByteArray("Welcome") << Blocks{head + "<p>Wel", "co", "me</p>"} << QStringList{"a:1"}
        << QStringLiteral("a port 1 working...");
    // The expected text comes on top of status 200 and does not replace it: a 302 page that holds
    // the text is still not working.
    QTest::newRow("expected text with a status other than 200")
        << 0 << QByteArray("Welcome") << Blocks{"HTTP/1.1 302 Found\r\n\r\nWelcome"} << QStringList{}
        << QStringLiteral("a port 1 not working...");
    // Status 200 without the text is no verdict yet, as the text may still come. When the time-out
    // ends the wait, the error names the missing text, not a missing reply.
    QTest::newRow("a reply that stalls without the text")
        << 40 << QByteArray("Welcome") << Blocks{head + "<p>Log in</p>"} << QStringList{}
        << QStringLiteral("Error: Expected text not in the reply within 0.04 s");
}

// Sets the rule before Start, delivers the blocks one by one and lets either the last block or the
// time-out end the check of a:1. b:2 is there to show that the run goes on in both cases.
void TestCheckEngine::replyRule_filesAndGoesOn()
{
    QFETCH(int, timeoutMs);
    QFETCH(QByteArray, expect);
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(QStringList, working);
    QFETCH(QString, logLine);

    Rig rig({QStringLiteral("a:1"), QStringLiteral("b:2")});
    rig.engine.setReplyRule({timeoutMs, expect});
    QString everyLine;
    connect(&rig.log, &TextLog::changed, this, [&] {
        // Collects the last line at each change, since the check of b:2 clears the log before the
        // test can read it. The empty text that the clearing leaves has no line to add.
        const QString &text = rig.log.text();
        if (!text.isEmpty())
            everyLine += text.mid(text.lastIndexOf(u'\n', text.size() - 3) + 1);
    });
    rig.engine.Start();
    QVERIFY(rig.client.deliverConnect());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        // Every block but the last leaves the check open, reading on.
        QCOMPARE(rig.lists.List2.count() + rig.lists.List3.count(), 0);
        QVERIFY(rig.client.deliverData(blocks[i]));
    }
    // Waits with the event loop running, which the rows that end by time-out need; in the others
    // the result is already there.
    QTRY_COMPARE(rig.lists.List2.count() + rig.lists.List3.count(), 1);
    QCOMPARE(entriesOf(rig.lists.List2), working);
    QCOMPARE(entriesOf(rig.lists.List3), working.isEmpty() ? QStringList{"a:1"} : QStringList{});
    // The run has gone on with the next entry, and its log shows why the
    // first one was filed where it was.
    QCOMPARE(rig.client.calls.last(), QStringLiteral("Connect b:2"));
    QCOMPARE(entriesOf(rig.lists.List1), QStringList{"b:2"});
    QVERIFY2(everyLine.contains(logLine + QLatin1String("\r\n")), qPrintable(everyLine));
}

void TestCheckEngine::withoutReplyTimeout_silentProxyIsWaitedFor()
{
    Rig rig({QStringLiteral("a:1")});
    rig.engine.Start();
    // A time-out of 0 would fire with the events already on their way.
    QVERIFY(rig.client.deliverConnect());
    deliverPendingEvents();
    // Still open and without a verdict: with no time-out set, a silent proxy holds its check until
    // it answers, fails or is stopped.
    QVERIFY(rig.client.isOpen());
    QCOMPARE(rig.lists.List3.count(), 0);
}

// The client, the timer and the message boxes are fakes, so an event loop without a GUI is enough.
QTEST_GUILESS_MAIN(TestCheckEngine)
#include "tst_checkengine.moc"
