// SPDX-License-Identifier: MIT
#include "fakednsserver.h"
#include "fakeproxyserver.h"
#include "filefixtures.h"
#include "probe.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the real program as a child process in its check mode and compares its exit code, standard
// streams, JSON report and list files with what fake proxies on loopback were set to answer.
// initTestCase() sets up the shared fakes once; a test then writes a list and either goes through
// check(), which starts the child, turns the event loop while it runs and gathers a Run, or drives
// a QProcess itself where it needs the process id or its own descriptors. The fakes answer from
// this process's event loop, so a test must not block while the child waits for one.
const QByteArray kOk = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>Welcome to the page</html>";
// Lacks the word Welcome, so --expect Welcome fails on it although its status is 200. m_stall
// sends the same bytes with Welcome appended, which puts the expected text at exactly
// kLogin.size().
const QByteArray kLogin = "HTTP/1.0 200 OK\r\n\r\n<html>Please log in</html>";

// What one run of the program gave.
struct Run
{
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    // Stays -1 when the child did not start, since check() returns early then; no test expects
    // that value, so such a run cannot pass for a real one.
    int exitCode = -1;
    QByteArray out;
    // May begin with a note in angle brackets from check() itself: the child did not start, the
    // condition for the signal never came, or the child was killed after 60 s. A test that expects
    // an empty err therefore fails on these too.
    QByteArray err;
    // One object for each line of report.jsonl in the shared folder. Stays empty when a test sends
    // the report elsewhere; a line that is not a JSON object gives an empty object.
    QList<QJsonObject> report;
};

// A listener whose backlog is full and never accepted: a connection to it
// hangs until the client gives up.
class Blackhole
{
public:
    Blackhole()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed sin_port asks the system for any free port; getsockname() below overwrites
        // the structure with the one given, and the fillers then connect to that.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Linux queues one finished connection even with a backlog of 0, so one filler takes that
        // place and the others are to spare. They are non-blocking because a connect that finds
        // the queue full would hold up the constructor.
        for (int i = 0; i < 3; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            m_fillers.push_back(filler);
        }
        // Waits up to 5 s for the first filler to become writable, which means its connection is
        // made and sits in the queue. Before that, a client under test could still get the free
        // place and be connected.
        pollfd first{m_fillers.front(), POLLOUT, 0};
        ::poll(&first, 1, 5000);
    }
    ~Blackhole()
    {
        for (const int fd : m_fillers)
            ::close(fd);
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};

QString entry(quint16 port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// Empty means nothing at all; anything else is a pattern the whole text
// must match.
void verifyText(const QString &text, const QString &pattern)
{
    if (pattern.isEmpty()) {
        // A failing QVERIFY2 returns from this helper only. The failure is recorded, but the test
        // function that called goes on with its next line.
        QVERIFY2(text.isEmpty(), qPrintable(text));
        return;
    }
    // The option lets a dot match a line feed as well. Nothing is anchored here, so a pattern that
    // is to cover the whole text carries \A and \z itself, as those of the outputs test do.
    const QRegularExpression expected(pattern, QRegularExpression::DotMatchesEverythingOption);
    QVERIFY2(expected.isValid(), qPrintable(expected.errorString()));
    QVERIFY2(expected.match(text).hasMatch(), qPrintable(QStringLiteral("%1 does not match %2").arg(text, pattern)));
}

// The most memory the process has held so far, in kB; 0 once it is gone.
qint64 peakKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For a line such as "VmHWM:   12345 kB", mid(6) drops the label, trimmed() the blanks
        // around the rest, and the first word is the number, 12345.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    // Reached for a process that has exited but is not yet reaped: its status file can still be
    // opened but no longer has the memory lines.
    return 0;
}

// The names in a folder.
QStringList namesIn(const QString &folder)
{
    // Hidden and System bring in dot files, pipes and broken links, so a leftover shows whatever
    // its name or kind. QDir sorts by name, which lets two listings be compared directly.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A text ending in a line feed splits into one empty piece too many, which is dropped: "a\nb\n"
// gives a and b. An empty text splits into a single empty piece and so gives no lines, while an
// empty line in the middle is kept.
QList<QByteArray> lines(const QByteArray &bytes)
{
    QList<QByteArray> all = bytes.split('\n');
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast();
    return all;
}

} // namespace

// The check mode of the real program, in a child process without a display,
// against fake proxies on 127.0.0.1 in this process.
class TestCheckMode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test pairs slots by name: the one ending in _data fills the table, and the slot without
    // the ending then runs once for each row. Renaming one without the other separates the test
    // from its rows.
    void cannotStart_exitsWithTwoAndSaysWhy_data();
    void cannotStart_exitsWithTwoAndSaysWhy();
    void verdict_asTheOptionsSay_data();
    void verdict_asTheOptionsSay();
    void request_isTheWindowsByteForByte_data();
    void request_isTheWindowsByteForByte();
    void jobsOne_checksInListOrder();
    void deadNames_holdUpNoOtherCheck();
    void jobs_checkAtOnceAndReportInFinishingOrder();
    void files_readInOrderWithStandardInput();
    void fileName_notTextInTheLocale_isRead();
    void resultFiles_writtenAsSaveWritesThem();
    void unwritableResult_exitsWithTwo();
    void outputs_eachWrittenOrFailedBeforeAnyConnection_data();
    void outputs_eachWrittenOrFailedBeforeAnyConnection();
    void closedPipe_endsTheRunAndKeepsWhatWasFound_data();
    void closedPipe_endsTheRunAndKeepsWhatWasFound();
    void signal_seenDuringALongRunOfEntriesThatCannotBeTried();
    void signal_leavesTheUncheckedEntriesToResume();
    void signal_stopsARunWhoseReportPipeHasNoReader();
    void nonBlockingStandardInput_isRead();
    void outOfMemory_readingTheList_saysSo();
    void longList_streamedWithoutGrowingMemory();
    void stopSignal_uncheckedTakesTheInputNotYetRead();
    void readFailure_partWay_endsTheRunWithWhatWasFound();
    void workingList_writtenAsResultsComeAndLeftWholeByAKill();
    void standardOutputPipe_getsEveryLineInOrder_data();
    void standardOutputPipe_getsEveryLineInOrder();
    void stopSignal_writesWhatWasFound_data();
    void stopSignal_writesWhatWasFound();
    void terminal_showsProgressAndSummary_data();
    void terminal_showsProgressAndSummary();

private:
    // shell: a bash script that runs the program as "$0" "$@", to give it
    // standard streams a QProcess cannot.
    Run check(const QStringList &arguments, const QByteArray &input = {}, const std::function<bool()> &stopWhen = {},
        int signalNumber = 0, const QString &shell = {});
    // The children started by check() have this folder as their working directory, so a test may
    // pass either path("ok.pxy") or the bare name "ok.pxy".
    QString path(const QString &name) const { return m_files.filePath(name); }
    QString listOf(const QString &name, const QStringList &entries);

    // One folder for all tests, removed with the test object. Files of an earlier test are still
    // there in the next, so a test that needs a name to be absent removes it first.
    QTemporaryDir m_files;
    // Shared by many tests, so its connection count keeps growing. A test that expects no
    // connection compares the count before and after its run instead of looking for 0.
    FakeProxyServer m_ok{FakeProxyServer::Behaviour::Reply, kOk};
    FakeProxyServer m_forbidden{FakeProxyServer::Behaviour::Reply, "HTTP/1.1 403 Forbidden\r\n\r\n"};
    FakeProxyServer m_login{FakeProxyServer::Behaviour::Reply, kLogin};
    FakeProxyServer m_silent{FakeProxyServer::Behaviour::Silent};
    FakeProxyServer m_split{FakeProxyServer::Behaviour::SplitReply, kOk};
    // The first block is a complete page without the expected text; the second is the expected
    // text alone. A check that waited for the second block would wrongly come out as working.
    FakeProxyServer m_stall{FakeProxyServer::Behaviour::SplitReply, kLogin + "Welcome"};
    FakeProxyServer m_slow{FakeProxyServer::Behaviour::DelayedReply, kOk};
    quint16 m_refused = 0;
    // Created in initTestCase(), as the constructor may wait up to 5 s. It has to exist before the
    // verdict rows are built, because one of them reads its port.
    std::unique_ptr<Blackhole> m_blackhole;
};

// Qt Test calls this once, before any data function or test. The rows store port numbers, so every
// shared fake has to be listening by the end of it.
void TestCheckMode::initTestCase()
{
    QVERIFY(m_files.isValid());
    for (FakeProxyServer *fake : {&m_ok, &m_forbidden, &m_login, &m_silent, &m_split, &m_stall, &m_slow})
        QVERIFY(fake->listen());
    // The expected text cut in two, its halves a moment apart.
    m_split.setSplitAt(kOk.indexOf("Welcome") + 3);
    // The cut falls three bytes into Welcome, so one block ends in Wel and the next begins with
    // come: searching each block by itself finds nothing. The 200 ms keep the two from arriving in
    // one read.
    m_split.setDelayMs(200);
    // A first block, then nothing for longer than any reply time-out here.
    m_stall.setSplitAt(kLogin.size());
    m_stall.setDelayMs(60'000);
    // 600 ms lies between the reply time-outs of two verdict rows, 0.1 s and 30 s, so the same
    // fake gives a check that times out and one that works.
    m_slow.setDelayMs(600);
    m_refused = refusedPort();
    m_blackhole = std::make_unique<Blackhole>();
    QVERIFY(writeFileBytes(path(QStringLiteral("ok.pxy")), entry(m_ok.port()).toLatin1() + "\r\n"));
}

// Ends every entry with CRLF, the last one too, replaces a file of the same name and returns the
// full path for use as an argument. Entries have to be Latin-1: toLatin1() would turn any other
// character into '?'.
QString TestCheckMode::listOf(const QString &name, const QStringList &entries)
{
    const QString file = path(name);
    writeFileBytes(file, entries.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
    return file;
}

// Starts the child with a fresh report path, feeds it input, sends signalNumber once stopWhen
// holds, waits for the end and reads everything back. It judges nothing itself: trouble goes into
// err as a note and the caller's comparisons fail on it. Without stopWhen, signalNumber is not
// used.
Run TestCheckMode::check(const QStringList &arguments, const QByteArray &input, const std::function<bool()> &stopWhen,
    int signalNumber, const QString &shell)
{
    const QString reportPath = path(QStringLiteral("report.jsonl"));
    // When the program stops before it opens its report, a file left by the run before would
    // otherwise be read as this run's.
    QFile::remove(reportPath);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display of any kind: the check mode must not look for one.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // With the xcb platform asked for and both display variables gone, a program that made a GUI
    // application object would end at once, and the run would show it.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(m_files.path());
    QStringList all = {QStringLiteral("--check"), QStringLiteral("--report"), reportPath};
    // A test that names its own --report replaces the default, so the option is given once. Only
    // the exact word is looked for: --report=FILE as one argument would not be noticed.
    if (arguments.contains(QLatin1String("--report")))
        all = QStringList{QStringLiteral("--check")};
    // After bash -c SCRIPT, the next word becomes $0 and the rest $@. A script that says "$0" "$@"
    // therefore runs the program with the same arguments as the direct start.
    if (shell.isEmpty())
        program.start(QStringLiteral(GATELARK_PROGRAM), all + arguments);
    else
        program.start(QStringLiteral("bash"), QStringList{"-c", shell, GATELARK_PROGRAM} + all + arguments);
    Run run;
    if (!program.waitForStarted()) {
        run.err = "<did not start>";
        return run;
    }
    // write() only buffers; the bytes go out as the event loop turns in the waits below.
    // closeWriteChannel() takes effect after the last of them, so the child sees the end of its
    // input only then, or straight away when input is empty.
    program.write(input);
    program.closeWriteChannel();
    // The fakes answer from this event loop, so it must keep turning.
    if (stopWhen) {
        // A condition that does not come true costs 20 s and leaves a note, but the signal is sent
        // all the same, so that the child is told to stop before the longer wait below.
        if (!QTest::qWaitFor(stopWhen, 20'000))
            run.err = "<what the signal was to wait for never came> ";
        // Only while it runs: a process id of 0 would be this test's own group.
        if (program.state() == QProcess::Running && program.processId() > 0)
            ::kill(pid_t(program.processId()), signalNumber);
    }
    if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 60'000)) {
        program.kill();
        // Blocking is fine here, unlike above: a killed child needs no more answers from the
        // fakes.
        program.waitForFinished();
        run.err += "<still running after 60 s> ";
    }
    run.exitStatus = program.exitStatus();
    run.exitCode = program.exitCode();
    run.out = program.readAllStandardOutput();
    // Appended, so that a note made above stays in front of what the child wrote.
    run.err += program.readAllStandardError();
    QFile report(reportPath);
    if (report.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : lines(report.readAll()))
            run.report.append(QJsonDocument::fromJson(line).object());
    }
    return run;
}

void TestCheckMode::cannotStart_exitsWithTwoAndSaysWhy_data()
{
    // Arguments are passed to the child as they stand, with ok.pxy as the usual good list:
    // whatever stops the run must be the one thing the row is about.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message"); // a pattern for the one line
    QTest::addColumn<bool>("usage"); // a usage error, which a hint to --help follows

    using L = QStringList;
    QTest::newRow("no --url") << L{"ok.pxy"} << "--check needs --url URL" << true;
    QTest::newRow("an empty --url") << L{"--url", "", "ok.pxy"} << "--url takes a URL that is not empty" << true;
    QTest::newRow("--url of http:// alone")
        << L{"--url", "http://", "ok.pxy"} << "--url takes a URL that is not empty" << true;
    QTest::newRow("--url with http:// inside") << L{"--url", "example.com/?to=HTTP://b", "ok.pxy"}
                                               << "--url takes the URL without http://, as the URL dialog does" << true;
    QTest::newRow("--url ftp://") << L{"--url", "ftp://x", "ok.pxy"}
                                  << "--url takes an http:// or https:// URL, not 'ftp://x'" << true;
    // Given as one argument with '=', where the other rows give option and value apart; both forms
    // must be read alike.
    QTest::newRow("--url file:") << L{"--url=file:/etc/passwd", "ok.pxy"}
                                 << "--url takes an http:// or https:// URL, not 'file:/etc/passwd'" << true;
    QTest::newRow("no FILE") << L{"--url", "a.example"} << "--check needs at least one list FILE.*" << true;
    QTest::newRow("--jobs 0") << L{"--url", "a", "--jobs", "0", "ok.pxy"} << "--jobs takes a whole number .*'0'"
                              << true;
    // Above the highest number taken, while another test here runs with 256 jobs. Together with
    // the rows 0 and x this covers too small, too large and not a number.
    QTest::newRow("--jobs many") << L{"--url", "a", "--jobs", "5000", "ok.pxy"} << "--jobs takes .*'5000'" << true;
    QTest::newRow("--jobs x") << L{"--url", "a", "--jobs", "x", "ok.pxy"} << "--jobs takes .*'x'" << true;
    QTest::newRow("--connect-timeout 0") << L{"--url", "a", "--connect-timeout", "0", "ok.pxy"}
                                         << "--connect-timeout takes a number of seconds .*" << true;
    QTest::newRow("--reply-timeout -1") << L{"--url", "a", "--reply-timeout", "-1", "ok.pxy"}
                                        << "--reply-timeout takes .*'-1'" << true;
    QTest::newRow("--reply-timeout nan") << L{"--url", "a", "--reply-timeout", "nan", "ok.pxy"}
                                         << "--reply-timeout takes .*'nan'" << true;
    QTest::newRow("an empty --expect") << L{"--url", "a", "--expect", "", "ok.pxy"} << "--expect takes a text .*"
                                       << true;
    QTest::newRow("an empty --working") << L{"--url", "a", "--working", "", "ok.pxy"} << "--working takes .*" << true;
    QTest::newRow("an empty --unchecked")
        << L{"--url", "a", "--unchecked", "", "ok.pxy"} << "--unchecked takes a file name that is not empty" << true;
    QTest::newRow("an option it does not know")
        << L{"--url", "a", "--bogus", "ok.pxy"} << "Unknown option 'bogus'\\." << true;
    // The list comes first here, because --url lacks a value only when it is the very last
    // argument.
    QTest::newRow("a value missing") << L{"ok.pxy", "--url"} << "Missing value after '--url'\\." << true;
    // Written with one dash, as Qt's own options are, yet the message has to name it with two.
    QTest::newRow("a Qt option") << L{"--url", "a", "-style", "Fusion", "ok.pxy"} << "--style does not go with --check"
                                 << true;
    QTest::newRow("an option of the judge")
        << L{"--url", "a", "--verbose", "ok.pxy"} << "--verbose does not go with --check" << true;
    // A good list stands before the missing one. Nothing of it may be checked, so every list has
    // to be looked at before the first connection is made.
    QTest::newRow("a list file that is missing") << L{"--url", "a", "ok.pxy", "missing.pxy"}
                                                 << "Could not load the proxy list file \"missing.pxy\": No such file "
                                                    "or directory"
                                                 << false;
    // The single dot is the child's working directory. In the pattern it is escaped, so that it
    // matches a dot and no other character.
    QTest::newRow("a folder") << L{"--url", "a", "."}
                              << "Could not load the proxy list file \"\\.\": Not a regular file" << false;
}

void TestCheckMode::cannotStart_exitsWithTwoAndSaysWhy()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(bool, usage);

    const int before = m_ok.connectionCount();
    const Run run = check(arguments);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    // On failure QVERIFY2 prints the program's own error text, which says more than the two
    // numbers QCOMPARE would show.
    QVERIFY2(run.exitCode == 2, run.err.constData());
    QCOMPARE(run.out, QByteArray());
    // A usage error gives a second line with the hint, any other error does not. \A and \z hold
    // the match to the whole of standard error, so an extra line before, between or after makes
    // the test fail.
    const QString hint = usage ? QStringLiteral("Try 'gatelark --help' for more information\\.\n") : QString();
    const QRegularExpression line(
        QStringLiteral("\\Agatelark: ") + message + QStringLiteral("\n") + hint + QStringLiteral("\\z"));
    QVERIFY2(line.match(QString::fromLocal8Bit(run.err)).hasMatch(), run.err.constData());
    // Nothing was checked.
    QCOMPARE(m_ok.connectionCount(), before);
    QVERIFY(run.report.isEmpty());
}

void TestCheckMode::verdict_asTheOptionsSay_data()
{
    QTest::addColumn<QString>("proxy"); // the entry
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("working");
    // The three QVariant columns are compared with toVariant() of the report's values, so the kind
    // counts too: the status is the text "200", and the number 200 would not be equal.
    QTest::addColumn<QVariant>("status"); // null when no reply came
    QTest::addColumn<QVariant>("error");
    QTest::addColumn<QVariant>("timeout");

    // This is what toVariant() gives for a JSON null. A key missing from the report gives an empty
    // QVariant, which is not equal to it, so the comparison also shows that the key was written.
    const QVariant none = QVariant::fromValue(nullptr);
    using L = QStringList;
    QTest::newRow("200") << entry(m_ok.port()) << L{} << true << QVariant("200") << none << none;
    // The same proxy reached through the system's name lookup. The report and standard output must
    // give the entry back as localhost, not as the address it led to.
    QTest::newRow("a host name, looked up")
        << QStringLiteral("localhost:%1").arg(m_ok.port()) << L{} << true << QVariant("200") << none << none;
    QTest::newRow("403") << entry(m_forbidden.port()) << L{} << false << QVariant("403") << none << none;
    QTest::newRow("a login page is 200 to the status rule")
        << entry(m_login.port()) << L{} << true << QVariant("200") << none << none;
    // It closes after its page: the check ends there, not at the time-out.
    QTest::newRow("a login page without the expected text")
        << entry(m_login.port()) << L{"--expect", "Welcome", "--reply-timeout", "60"} << false << QVariant("200")
        << QVariant("Expected text not in the reply") << none;
    QTest::newRow("the expected text in the first block")
        << entry(m_ok.port()) << L{"--expect", "Welcome"} << true << QVariant("200") << none << none;
    QTest::newRow("the expected text split across reads")
        << entry(m_split.port()) << L{"--expect", "Welcome"} << true << QVariant("200") << none << none;
    // 0.4 s leaves time for the first block but is far short of the 60 s before the second. The
    // status of the first block is kept, and the verdict still becomes a reply time-out.
    QTest::newRow("a reply that stalls after its first block")
        << entry(m_stall.port()) << L{"--expect", "Welcome", "--reply-timeout", "0.4"} << false << QVariant("200")
        << QVariant("Expected text not in the reply within 0.4 s") << QVariant("reply");
    QTest::newRow("a silent proxy") << entry(m_silent.port()) << L{"--reply-timeout", "0.3"} << false << none
                                    << QVariant("No reply within 0.3 s") << QVariant("reply");
    QTest::newRow("a reply within the reply time-out")
        << entry(m_slow.port()) << L{"--reply-timeout", "30"} << true << QVariant("200") << none << none;
    QTest::newRow("a reply after the reply time-out") << entry(m_slow.port()) << L{"--reply-timeout", "0.1"} << false
                                                      << none << QVariant("No reply within 0.1 s") << QVariant("reply");
    // The handshake cannot finish because the listener's queue is full, so the connect's own limit
    // ends the check and the report says connect where the silent proxy's says reply.
    QTest::newRow("a connection that is never made")
        << entry(m_blackhole->port()) << L{"--connect-timeout", "0.3"} << false << none
        << QVariant("Connection timed out") << QVariant("connect");
    // A refusal comes back at once as an error of its own, so timeout is null here although there
    // was no reply.
    QTest::newRow("refused") << entry(m_refused) << L{} << false << none << QVariant("Connection refused") << none;
    QTest::newRow("no colon") << QStringLiteral("localhost") << L{} << false << none
                              << QVariant("Missing ':' between host and port") << none;
    QTest::newRow("a port out of range") << QStringLiteral("127.0.0.1:70000") << L{} << false << none
                                         << QVariant("Invalid port number") << none;
}

void TestCheckMode::verdict_asTheOptionsSay()
{
    QFETCH(QString, proxy);
    QFETCH(QStringList, options);
    QFETCH(bool, working);
    QFETCH(QVariant, status);
    QFETCH(QVariant, error);
    QFETCH(QVariant, timeout);

    const QString list = listOf(QStringLiteral("one.pxy"), {proxy});
    // The options go between the URL and the list. A row without any runs with the program's
    // defaults, where the status alone decides.
    const Run run = check(QStringList{"--url", "example.com/"} + options + QStringList{list});
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    // 0 means that at least one entry works and 1 that none does; with a list of one entry the
    // exit code is the verdict itself.
    QVERIFY2(run.exitCode == (working ? 0 : 1), run.err.constData());
    // Standard output holds the working entry and nothing else; standard
    // error, not a terminal, holds nothing.
    QCOMPARE(run.out, working ? proxy.toLatin1() + '\n' : QByteArray());
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.report.size(), 1);
    const QJsonObject line = run.report.first();
    QCOMPARE(line.value(QLatin1String("entry")).toString(), proxy);
    QCOMPARE(line.value(QLatin1String("verdict")).toString(), working ? "working" : "not working");
    QCOMPARE(line.value(QLatin1String("status")).toVariant(), status);
    QCOMPARE(line.value(QLatin1String("error")).toVariant(), error);
    QCOMPARE(line.value(QLatin1String("timeout")).toVariant(), timeout);
    // A lag exactly when a reply came.
    QCOMPARE(line.value(QLatin1String("lag_ms")).isDouble(), !status.isNull());
    // A lag of 0 is allowed, since a reply over loopback can come within the clock's resolution.
    if (!status.isNull())
        QVERIFY(line.value(QLatin1String("lag_ms")).toDouble() >= 0);
}

void TestCheckMode::request_isTheWindowsByteForByte_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("target");

    QTest::newRow("as the dialog takes it") << "example.com/a?b=1"
                                            << "http://example.com/a?b=1";
    QTest::newRow("with http:// typed") << "http://example.com/"
                                        << "http://example.com/";
    QTest::newRow("beyond Latin-1") << "пример.рф/я"
                                    << "http://пример.рф/я";
    // The blank in the path and the one in the query both become %20: a b turns into a%20b and c=
    // d into c=%20d. A raw blank would end the target early in the request line.
    QTest::newRow("spaces, percent-encoded") << "example.com/a b?c= d"
                                             << "http://example.com/a%20b?c=%20d";
}

void TestCheckMode::request_isTheWindowsByteForByte()
{
    QFETCH(QString, url);
    QFETCH(QString, target);

    // A fake of its own, so that requests() holds what this run sent and nothing from other tests.
    FakeProxyServer fake(FakeProxyServer::Behaviour::Reply, kOk);
    QVERIFY(fake.listen());
    const Run run = check({"--url", url, listOf(QStringLiteral("one.pxy"), {entry(fake.port())})});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Comparing whole lists shows two things at once: the bytes are those Probe::request() builds
    // for the target, and exactly one request was made.
    QCOMPARE(fake.requests(), QList<QByteArray>{Probe::request(target)});
}

void TestCheckMode::jobsOne_checksInListOrder()
{
    // The slow one first: with one job it still finishes first, and no two
    // connections are open at once.
    const QStringList entries = {
        entry(m_slow.port()), entry(m_refused), entry(m_ok.port()), QStringLiteral("bad"), entry(m_forbidden.port())};
    FakeProxyServer *const proxies[] = {&m_slow, &m_ok, &m_forbidden};
    int mostOpen = 0;
    QTimer sampler;
    // The timer fires in the event loop that check() turns, so the open connections are counted
    // about every 5 ms while the child runs. The sum over the three fakes catches two checks that
    // overlap on different proxies.
    connect(&sampler, &QTimer::timeout, this, [&] {
        int open = 0;
        for (const FakeProxyServer *proxy : proxies)
            open += proxy->openConnectionCount();
        mostOpen = qMax(mostOpen, open);
    });
    sampler.start(5);
    const Run run = check({"--url", "example.com/", "--jobs", "1", listOf(QStringLiteral("five.pxy"), entries)});
    // Two working entries among five are enough for 0; the refused one, the 403 and the entry
    // without a port do not change the exit code.
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QStringList order;
    for (const QJsonObject &line : run.report)
        order.append(line.value(QLatin1String("entry")).toString());
    QCOMPARE(order, entries);
    QCOMPARE(lines(run.out), (QList<QByteArray>{entries[0].toLatin1(), entries[2].toLatin1()}));
    // Only an upper bound: a fast connection can open and close between two samples and so be
    // missed.
    QVERIFY(mostOpen <= 1);
}

void TestCheckMode::deadNames_holdUpNoOtherCheck()
{
    // 64 names a name server never answers, ahead of 4 it answers at once:
    // the four are checked while the 64 wait, each for a lookup time-out of
    // its own.
    FakeDnsServer names;
    QVERIFY(names.listen());
    QStringList entries;
    for (int i = 0; i < 64; ++i)
        entries.append(QStringLiteral("dead%1.test:%2").arg(i).arg(m_ok.port()));
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("good%1.test").arg(i);
        names.setAddresses(name, {QHostAddress::LocalHost});
        entries.append(QStringLiteral("%1:%2").arg(name).arg(m_ok.port()));
    }
    // 68 jobs for 68 entries, so no entry waits for a free job and the order of finishing depends
    // on the lookups alone. The 2 s of --connect-timeout bound each lookup as well, which is why
    // the dead names end with a lookup time-out.
    const Run run = check({"--url", "example.com/", "--jobs", "68", "--connect-timeout", "2", "--dns-servers",
        names.address(), listOf("names.pxy", entries)});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.report.size(), 68);
    QStringList working;
    for (qsizetype i = 0; i < 4; ++i) {
        QCOMPARE(run.report[i].value(QLatin1String("verdict")).toString(), QStringLiteral("working"));
        working.append(run.report[i].value(QLatin1String("entry")).toString());
    }
    // The four good names may finish in any order. They differ in one digit, so sorting brings
    // back good0 to good3, the part of the list after the 64 dead names.
    working.sort();
    QCOMPARE(working, entries.mid(64));
    for (qsizetype i = 4; i < 68; ++i) {
        QCOMPARE(run.report[i].value(QLatin1String("error")).toString(), QStringLiteral("Host name lookup timed out"));
        QCOMPARE(run.report[i].value(QLatin1String("timeout")).toString(), QStringLiteral("lookup"));
    }
}

void TestCheckMode::jobs_checkAtOnceAndReportInFinishingOrder()
{
    // Three silent proxies are held at once by three jobs; the fast one
    // behind them waits for a free job, and so finishes last.
    FakeProxyServer silent(FakeProxyServer::Behaviour::Silent);
    QVERIFY(silent.listen());
    const QString held = entry(silent.port());
    // The same entry three times is three checks: duplicates are not merged, or the report would
    // have fewer than four lines.
    const QStringList entries = {held, held, held, entry(m_ok.port())};
    int mostOpen = 0;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { mostOpen = qMax(mostOpen, silent.openConnectionCount()); });
    sampler.start(5);
    const Run run
        = check({"--url", "example.com/", "--jobs", "3", "--reply-timeout", "1", listOf("four.pxy", entries)});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Fewer than three would mean that checks do not overlap, more that the limit of jobs is not
    // kept. The connections stay open for the 1 s reply time-out, which leaves about 200 samples
    // to see them in.
    QCOMPARE(mostOpen, 3);
    QCOMPARE(run.report.size(), 4);
    QCOMPARE(run.report.last().value(QLatin1String("entry")).toString(), entries.last());
    // The silent fake does not end a connection by its answer, so a count of 0 shows that the
    // child closed all three after their time-outs.
    QCOMPARE(silent.openConnectionCount(), 0);
}

void TestCheckMode::files_readInOrderWithStandardInput()
{
    // Comments, commas and labels as people write them; an empty line is an
    // entry too.
    QVERIFY(writeFileBytes(path("first.txt"),
        "# the office's\r\n 127.0.0.1:" + QByteArray::number(m_ok.port()) + " ,bad\tlabel, not an entry\r\n\r\n"));
    // The last piped entry has no line end, so an entry cut off by the end of the input has to
    // count as a whole one.
    const QByteArray piped = "piped\n" + entry(m_forbidden.port()).toLatin1();
    // The dash takes its place between the two files. first.txt gives three entries: the comment
    // line is dropped, the comma divides the address from bad, the text after the tab is a label
    // up to the end of its line, and the empty line counts. Standard input adds two and ok.pxy
    // one.
    const Run run = check({"--url", "example.com/", "--jobs", "1", "first.txt", "-", "ok.pxy"}, piped);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QStringList order;
    for (const QJsonObject &line : run.report)
        order.append(line.value(QLatin1String("entry")).toString());
    QCOMPARE(
        order, (QStringList{entry(m_ok.port()), "bad", "", "piped", entry(m_forbidden.port()), entry(m_ok.port())}));
}

void TestCheckMode::fileName_notTextInTheLocale_isRead()
{
    // "caf\xe9.pxy": Latin-1, not UTF-8. A shell hands the program the
    // bytes, which no QString could carry here.
    const QByteArray name = QFile::encodeName(m_files.path()) + "/caf\xe9.pxy";
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(fd >= 0);
    const QByteArray list = entry(m_ok.port()).toLatin1() + "\r\n";
    QCOMPARE(::write(fd, list.constData(), size_t(list.size())), ssize_t(list.size()));
    ::close(fd);
    QProcess shell;
    shell.setWorkingDirectory(m_files.path());
    // The C++ literal leaves \351 for the shell's printf, octal for the byte 0xE9, so the name
    // reaches the program as that byte. exec puts the program in the shell's place, and its exit
    // code is the one QProcess reports.
    shell.start(QStringLiteral("/bin/sh"),
        {"-c", "exec \"$0\" --check --url example.com/ \"$(printf 'caf\\351.pxy')\"", GATELARK_PROGRAM});
    QVERIFY(QTest::qWaitFor([&] { return shell.state() == QProcess::NotRunning; }, 30'000));
    ::unlink(name.constData()); // which QTemporaryDir could not name
    QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
    QCOMPARE(shell.readAllStandardOutput(), entry(m_ok.port()).toLatin1() + '\n');
}

void TestCheckMode::resultFiles_writtenAsSaveWritesThem()
{
    const QString working = path("working.pxy");
    const QString notWorking = path("notworking.pxy");
    QVERIFY(writeFileBytes(working, "old contents\r\n"));
    // Host and port as connected to (leading zeros gone); an entry that
    // could not be tried as written, quoted where a comma would split it.
    const QByteArray list = "127.0.0.1:0" + QByteArray::number(m_ok.port()) + "\r\n\"bad,entry\"\r\n"
        + entry(m_refused).toLatin1() + "\r\n";
    QVERIFY(writeFileBytes(path("mixed.pxy"), list));
    // With one job the not-working list comes out in list order, so both files can be compared as
    // whole texts. Replacing the old contents of working.pxy also shows that a list is not
    // appended to.
    const Run run = check(
        {"--url", "example.com/", "--jobs", "1", "--working", working, "--not-working", notWorking, "mixed.pxy"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.out, QByteArray());
    // Each line ends in LF, as the shell's tools read them.
    QCOMPARE(fileBytes(working), entry(m_ok.port()).toLatin1() + "\n");
    QCOMPARE(fileBytes(notWorking), "\"bad,entry\"\n" + entry(m_refused).toLatin1() + "\n");

    // None working: exit status 1, and an empty file.
    const Run none = check({"--url", "example.com/", "--working", working, "--not-working", notWorking,
        listOf("refused.pxy", {entry(m_refused)})});
    QCOMPARE(none.exitCode, 1);
    // The first run left an entry in this file. A run that finds none has to replace it with an
    // empty list rather than leave the old result standing.
    QCOMPARE(fileBytes(working), QByteArray());
}

void TestCheckMode::unwritableResult_exitsWithTwo()
{
    // Every output is looked at first: nothing is checked when one cannot
    // be written.
    const int before = m_ok.connectionCount();
    const Run list = check({"--url", "a", "--working", path("folder/none/x.pxy"), "ok.pxy"});
    QCOMPARE(list.exitCode, 2);
    // Counting a single line feed makes sure that nothing follows the message, neither a hint to
    // --help nor a second error.
    QVERIFY2(list.err.startsWith("gatelark: Could not save the proxy list to \"") && list.err.count('\n') == 1,
        list.err.constData());
    QCOMPARE(list.report.size(), 0);

    const Run report = check({"--url", "a", "--report", path("folder/none/r.jsonl"), "ok.pxy"});
    QCOMPARE(report.exitCode, 2);
    QVERIFY2(report.err.startsWith("gatelark: Could not write the report \""), report.err.constData());
    QCOMPARE(m_ok.connectionCount(), before);
}

void TestCheckMode::outputs_eachWrittenOrFailedBeforeAnyConnection_data()
{
    QTest::addColumn<QString>("shell"); // empty: standard output a pipe to this test
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error"); // a pattern for standard error; empty for nothing
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QByteArray>("out"); // on standard output
    QTest::addColumn<QString>("file"); // a file the run must have written, with fileBytes
    QTest::addColumn<QByteArray>("fileBytes");

    const QByteArray ok = entry(m_ok.port()).toLatin1() + '\n';
    const QString trouble = QStringLiteral("\\Agatelark: %1\n\\z");
    // The hint to --help is optional in this pattern, so these rows hold with or without it, while
    // everything else in the text is fixed by \A and \z.
    const QString usage = QStringLiteral("\\Agatelark: %1\n(Try 'gatelark --help' for more information\\.\n)?\\z");
    using L = QStringList;
    // /dev/full can be opened but fails every write with ENOSPC. The trouble therefore shows only
    // when the first working entry is printed, which is why a connection is expected in this row.
    QTest::newRow("standard output to /dev/full")
        << "exec \"$0\" \"$@\" >/dev/full" << L{} << 2
        << trouble.arg("Could not write to standard output: No space left on device") << true << QByteArray()
        << QString() << QByteArray();
    // >&- closes descriptor 1 before the program starts. That can be seen without writing
    // anything, so the run has to end before it connects.
    QTest::newRow("standard output closed")
        << "exec \"$0\" \"$@\" >&-" << L{} << 2
        << trouble.arg("Could not write to standard output: Standard output is closed") << false << QByteArray()
        << QString() << QByteArray();
    QTest::newRow("a folder that is not there")
        << QString() << L{"--working", path("none/w.txt")} << 2
        << trouble.arg("Could not save the proxy list to \"[^\"]*/none/w.txt\": No such file or directory") << false
        << QByteArray() << QString() << QByteArray();
    // Quoted back as the bytes it was, 0xFF and all, not as UTF-8.
    QTest::newRow("a name that is not UTF-8 in a folder that is not there")
        << "exec \"$0\" \"$@\" --working \"$(printf 'none/w\\377.txt')\"" << L{} << 2
        << trouble.arg(
               QStringLiteral("Could not save the proxy list to \"none/w\u00ff.txt\": No such file or directory"))
        << false << QByteArray() << QString() << QByteArray();
    QTest::newRow("a report in a folder that is not there")
        << QString() << L{"--report", path("none/r.jsonl")} << 2
        << trouble.arg("Could not write the report \"[^\"]*/none/r.jsonl\": No such file or directory") << false
        << QByteArray() << QString() << QByteArray();
    // Opening succeeds as for any device, so the failure comes with the first write, after a
    // connection, although the message is the one for a list that cannot be saved.
    QTest::newRow("--working /dev/full")
        << QString() << L{"--working", "/dev/full"} << 2
        << trouble.arg("Could not save the proxy list to \"/dev/full\": No space left on device") << true
        << QByteArray() << QString() << QByteArray();
    QTest::newRow("--working /dev/null, a stream") << QString() << L{"--working", "/dev/null"} << 0 << QString() << true
                                                   << QByteArray() << QString() << QByteArray();
    QTest::newRow("--working /dev/stdout: standard output itself")
        << QString() << L{"--working", "/dev/stdout"} << 0 << QString() << true << ok << QString() << QByteArray();
    QTest::newRow("--working -") << QString() << L{"--working", "-"} << 0 << QString() << true << ok << QString()
                                 << QByteArray();
    // Only the start of a report line is given, because the test compares with startsWith() and
    // the lag in the line differs from run to run. With the report on standard output, the working
    // entry is expected in w.txt.
    QTest::newRow("--report - beside --working")
        << QString() << L{"--report", "-", "--working", path("w.txt")} << 0 << QString() << true
        << QByteArray("{\"entry\"") << path("w.txt") << ok;
    QTest::newRow("two outputs, one file")
        << QString() << L{"--working", path("same.txt"), "--not-working", path("same.txt")} << 2
        << usage.arg("--working and --not-working are the same file") << false << QByteArray() << QString()
        << QByteArray();
    // The /./ in the middle spells the same path differently, so comparing the names as text would
    // miss it. The test removes same.txt before each row, so the two must be matched although the
    // file is not there yet.
    QTest::newRow("two outputs, one file by two names")
        << QString() << L{"--working", path("same.txt"), "--report", m_files.path() + "/./same.txt"} << 2
        << usage.arg("--working and --report are the same file") << false << QByteArray() << QString() << QByteArray();
    // Here one output has no name the program was given: the shell opened out.txt as descriptor 1.
    // Only comparing the open file with the named one can show that they are the same.
    QTest::newRow("the report and standard output, one file")
        << "exec \"$0\" \"$@\" >\"$PWD/out.txt\"" << L{"--report", path("out.txt")} << 2
        << usage.arg("standard output and --report are the same file") << false << QByteArray() << QString()
        << QByteArray();
    // The name's byte 0xFF reaches the program as it stands, through the
    // shell: a QProcess argument would go out as UTF-8.
    QTest::newRow("a name that is not UTF-8, its bytes kept")
        << "exec \"$0\" \"$@\" --working \"$(printf 'w\\377.txt')\"" << L{} << 0 << QString() << true << QByteArray()
        << QString::fromLatin1(QFile::encodeName(m_files.path()) + "/w\xff.txt") << ok;
}

void TestCheckMode::outputs_eachWrittenOrFailedBeforeAnyConnection()
{
    QFETCH(QString, shell);
    QFETCH(QStringList, outputs);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QFETCH(bool, connects);
    QFETCH(QByteArray, out);
    QFETCH(QString, file);
    // Within this function the column hides the helper fileBytes(), which other tests call to read
    // a file.
    QFETCH(QByteArray, fileBytes);

    QFile::remove(path("same.txt"));
    const int before = m_ok.connectionCount();
    QStringList arguments{"--url", "example.com/"};
    // Names the file that check() would name by itself. A row with a --report of its own keeps
    // that one, so the option is never given twice.
    if (!outputs.contains(QLatin1String("--report")))
        arguments += QStringList{"--report", path("report.jsonl")};
    const Run run = check(arguments + outputs + QStringList{"ok.pxy"}, {}, {}, 0, shell);
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    verifyText(QString::fromLatin1(run.err), error);
    QCOMPARE(m_ok.connectionCount() > before, connects);
    // Every text starts with an empty one, so the second half is needed to make an empty
    // expectation mean no output at all.
    QVERIFY2(run.out.startsWith(out) && (!out.isEmpty() || run.out.isEmpty()), run.out.constData());
    if (!file.isEmpty()) {
        const QByteArray name = file.toLatin1(); // the bytes given, not text
        const int fd = ::open(name.constData(), O_RDONLY);
        QVERIFY2(fd >= 0, name.constData());
        QByteArray bytes(4096, Qt::Uninitialized);
        // read() gives -1 on failure; taken as 0, it leaves an empty array that cannot match, as
        // the rows that name a file expect its entry. 4096 bytes are ample for one line.
        bytes.truncate(qMax<ssize_t>(::read(fd, bytes.data(), size_t(bytes.size())), 0));
        ::close(fd);
        QCOMPARE(bytes, fileBytes);
        ::unlink(name.constData());
    }
}

void TestCheckMode::closedPipe_endsTheRunAndKeepsWhatWasFound_data()
{
    QTest::addColumn<QString>("shell");
    // The status of a pipeline is that of its last command, here head. PIPESTATUS[0] is the
    // program's own, which is the one the test is about.
    QTest::newRow("SIGPIPE as it comes") << "\"$0\" \"$@\" | head -n 1 >/dev/null; exit ${PIPESTATUS[0]}";
    // A signal that the shell ignores stays ignored in the programs it starts. Writing to the pipe
    // after head has gone then fails with EPIPE instead of raising SIGPIPE, and both ways have to
    // end the run alike.
    QTest::newRow("SIGPIPE ignored") << "trap '' PIPE; \"$0\" \"$@\" | head -n 1 >/dev/null; exit ${PIPESTATUS[0]}";
}

void TestCheckMode::closedPipe_endsTheRunAndKeepsWhatWasFound()
{
    QFETCH(QString, shell);

    // Many working entries, and a reader that takes the first and goes: the
    // run ends quietly, with the not-working list and the report written.
    QStringList entries;
    // Even places are refused and odd ones work, so both kinds of result come from the start and
    // the not-working list has something in it when the reader goes.
    for (int i = 0; i < 3000; ++i)
        entries.append(i % 2 ? entry(m_ok.port()) : entry(m_refused));
    const QString notWorking = path("nw.txt");
    QFile::remove(notWorking);
    const Run run
        = check({"--url", "example.com/", "--jobs", "8", "--not-working", notWorking, listOf("many.pxy", entries)}, {},
            {}, 0, shell);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.err, QByteArray());
    // More than one line shows that the run went past its first result, fewer than 3000 that it
    // did not go through the whole list for a reader that had left.
    QVERIFY(run.report.size() > 1 && run.report.size() < entries.size());
    qsizetype notWorkingCount = 0;
    // Each comparison counts as 1 or 0, so the sum is the number of not-working verdicts. The
    // saved list must have as many lines: the two files have to agree however early the run ended.
    for (const QJsonObject &line : run.report)
        notWorkingCount += line.value(QLatin1String("verdict")).toString() == QLatin1String("not working");
    QCOMPARE(fileBytes(notWorking).count('\n'), notWorkingCount);
}

void TestCheckMode::signal_seenDuringALongRunOfEntriesThatCannotBeTried()
{
    // Entries filed without a connection still leave the event loop its
    // turns: the signal stops the run long before their end.
    QByteArray many;
    for (int i = 0; i < 1'000'000; ++i)
        many += "nocolon\n";
    QVERIFY(writeFileBytes(path("bad.pxy"), many));
    const QString reportPath = path("report.jsonl");
    // check() removes the old report before it starts the child, so a size above 0 means that this
    // run has filed its first entries. A program that did not return to its event loop would miss
    // the signal and report the whole million.
    const Run run = check(
        {"--url", "example.com/", "--jobs", "1", "bad.pxy"}, {}, [&] { return QFileInfo(reportPath).size() > 0; },
        SIGINT);
    QVERIFY2(run.exitCode == 130, run.err.constData());
    QVERIFY2(run.report.size() < 1'000'000, qPrintable(QString::number(run.report.size())));
}

void TestCheckMode::signal_leavesTheUncheckedEntriesToResume()
{
    FakeProxyServer silent(FakeProxyServer::Behaviour::Silent);
    QVERIFY(silent.listen());
    const QString unchecked = path("unchecked.txt");
    QFile::remove(unchecked);
    const QStringList entries = {entry(m_ok.port()), entry(silent.port()), "later:1", entry(m_ok.port())};
    // With one job, an open connection to the silent proxy means that the first entry is done, the
    // second under check and the last two not begun, so the signal cuts the list at a known place.
    // The 60 s reply time-out outlasts the 20 s allowed for getting there.
    const Run run = check(
        {"--url", "example.com/", "--jobs", "1", "--reply-timeout", "60", "--unchecked", unchecked,
            listOf("resume.pxy", entries)},
        {}, [&] { return silent.openConnectionCount() == 1; }, SIGTERM);
    QVERIFY2(run.exitCode == 143, run.err.constData());
    // The one under check, then those never begun, in list order.
    QCOMPARE(fileBytes(unchecked), (entries.mid(1).join(u'\n') + u'\n').toLatin1());
}

void TestCheckMode::signal_stopsARunWhoseReportPipeHasNoReader()
{
    // Opening a named pipe with no reader yet waits for none: the run goes
    // on, and a signal stops it.
    FakeProxyServer silent(FakeProxyServer::Behaviour::Silent);
    QVERIFY(silent.listen());
    // The path is needed as bytes for the system calls. A pipe left under this name by an earlier
    // test run in the same folder would make mkfifo() fail with EEXIST, hence the unlink() first.
    const QByteArray fifo = QFile::encodeName(path("report.fifo"));
    ::unlink(fifo.constData());
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    const Run run = check(
        {"--url", "example.com/", "--reply-timeout", "60", "--report", QString::fromLatin1(fifo),
            listOf("held.pxy", {entry(silent.port())})},
        {}, [&] { return silent.openConnectionCount() == 1; }, SIGINT);
    QVERIFY2(run.exitCode == 130, run.err.constData());
    ::unlink(fifo.constData());
}

// O_NONBLOCK belongs to the open pipe and not to the process that sets it, so python3 can set it
// and exit, and the program then inherits a non-blocking standard input. The 0.3 s are there to
// leave the pipe empty with its writer still open, a state that gives EAGAIN and not the end of
// the input.
void TestCheckMode::nonBlockingStandardInput_isRead()
{
    // Handed over non-blocking, and written in two parts a moment apart:
    // the first read would fail with EAGAIN.
    const Run run = check({"--url", "example.com/", "-"}, {}, {}, 0,
        "exec 3<&0; (sleep 0.3; echo " + entry(m_ok.port())
            + ") | (python3 -c 'import os,fcntl; "
              "fcntl.fcntl(0, fcntl.F_SETFL, os.O_NONBLOCK)'; exec \"$0\" \"$@\")");
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.out, entry(m_ok.port()).toLatin1() + '\n');
}

void TestCheckMode::outOfMemory_readingTheList_saysSo()
{
    if (qEnvironmentVariableIsSet("ASAN_OPTIONS") || qEnvironmentVariableIsSet("TSAN_OPTIONS"))
        QSKIP("A sanitizer's runtime needs more address space than any limit here leaves");
    // A list of one 96 MiB field: the program starts in 100 MB of address
    // space; under 200 MB it cannot hold the list, and says so; under 400 MB
    // it reads it (at most about twice its size) and checks it.
    QVERIFY(writeFileBytes(path("huge.pxy"), QByteArray(96 << 20, 'x')));
    // ulimit -v counts in kilobytes, so 200'000 is the 200 MB and 400'000 the 400 MB named above.
    // The limit stays in force across exec.
    const QString limited = QStringLiteral("ulimit -v %1; exec \"$0\" \"$@\"");
    const Run tight = check({"--url", "example.com/", "huge.pxy"}, {}, {}, 0, limited.arg(200'000));
    // An allocation failure that nobody handled would abort the program and show as CrashExit; the
    // failure must come out as an ordinary exit with a message.
    QCOMPARE(tight.exitStatus, QProcess::NormalExit);
    QCOMPARE(tight.exitCode, 2);
    QVERIFY2(tight.err.startsWith("gatelark: Could not load the proxy list file \"huge.pxy\": Not enough memory"),
        tight.err.constData());
    const Run room = check({"--url", "example.com/", "huge.pxy"}, {}, {}, 0, limited.arg(400'000));
    QCOMPARE(room.exitStatus, QProcess::NormalExit);
    QVERIFY2(room.exitCode == 1, room.err.constData());
    // The 96 MiB without a separator are one entry, read whole and then found to have no colon, so
    // one line is reported and no connection is tried.
    QCOMPARE(room.report.size(), 1);
    QCOMPARE(room.report.first().value(QLatin1String("error")).toString(),
        QStringLiteral("Missing ':' between host and port"));
    // The folder lives until the end of all tests, so the large file is taken away as soon as it
    // is no longer needed.
    QFile::remove(path("huge.pxy"));
}

void TestCheckMode::longList_streamedWithoutGrowingMemory()
{
    if (qEnvironmentVariableIsSet("ASAN_OPTIONS") || qEnvironmentVariableIsSet("TSAN_OPTIONS"))
        QSKIP("A sanitizer's runtime holds on to what the program frees");
    // A million entries that cannot be tried, from standard input, beside a
    // run of one: held whole, the list alone would take tens of megabytes.
    FakeProxyServer silent(FakeProxyServer::Behaviour::Silent);
    QVERIFY(silent.listen());
    // Sampled up to the end: the most it held is the figure. A run of one
    // entry is looked at with its check under way, everything it needs made.
    const auto peakOf = [&](const QByteArray &input, const std::function<bool()> &stopWhen, int exitCode) {
        // Not started through check(), because the process id is needed while the child runs and
        // check() hands over only the finished result.
        QProcess program;
        program.setWorkingDirectory(m_files.path());
        program.start(QStringLiteral(GATELARK_PROGRAM),
            {"--check", "--url", "example.com/", "--jobs", "256", "--reply-timeout", "60", "--not-working", "/dev/null",
                "-"});
        // -1 stands for any failure of the run, here or at the end, and fails the test for values
        // above 0 below.
        if (!program.waitForStarted())
            return qint64(-1);
        const qint64 pid = program.processId();
        program.write(input);
        program.closeWriteChannel();
        qint64 peak = 0;
        // qWaitFor() tests the condition again and again with the event loop turning in between,
        // so the condition doubles as the sampler. Reading the figure after the end would be too
        // late: it goes with the process.
        const bool ended = QTest::qWaitFor(
            [&] {
                // peakKb() gives 0 once the process has gone, so the larger value is kept rather
                // than the latest.
                peak = qMax(peak, peakKb(pid));
                if (stopWhen && stopWhen())
                    ::kill(pid_t(pid), SIGTERM);
                return program.state() == QProcess::NotRunning;
            },
            60'000);
        return ended && program.exitCode() == exitCode ? peak : qint64(-1);
    };
    QByteArray many;
    // A million times nocolon and its line feed, eight bytes each, is exactly 8'000'000.
    many.reserve(8'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        many += "nocolon\n";
    const qint64 one = peakOf(
        entry(silent.port()).toLatin1() + '\n', [&] { return silent.openConnectionCount() == 1; }, 143);
    // Needs no signal: none of these entries opens a connection, so the run ends by itself, with 1
    // because none works.
    const qint64 million = peakOf(many, {}, 1);
    QVERIFY(one > 0 && million > 0);
    // 8'000 kB for a million entries is about eight bytes each, no more than their raw text. A
    // string object kept for each entry would take more than that before its characters are
    // counted.
    QVERIFY2(million - one < 8'000,
        qPrintable(QStringLiteral("%1 kB for one entry, %2 kB for a million").arg(one).arg(million)));
}

void TestCheckMode::stopSignal_uncheckedTakesTheInputNotYetRead()
{
    // A named pipe whose writer still has entries to give when the signal
    // comes: those it gives after are unchecked too, after the one cut
    // short and the ones read but never begun.
    FakeProxyServer silent(FakeProxyServer::Behaviour::Silent);
    QVERIFY(silent.listen());
    const QByteArray fifo = QFile::encodeName(path("entries.fifo"));
    ::unlink(fifo.constData());
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // Read and written: the open waits for no reader, and the program's
    // open for no writer.
    const int writer = ::open(fifo.constData(), O_RDWR | O_CLOEXEC);
    // O_CLOEXEC keeps this end out of the child. With a copy of it, the child would be a writer of
    // its own input and would not see it end when the test closes its side.
    QVERIFY(writer >= 0);
    // True only when all the bytes went in with one write. The few lines given here are far below
    // what a pipe holds, so the write does not wait for the child to read.
    const auto give = [writer](const QByteArray &bytes) {
        return ::write(writer, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    };
    QVERIFY(give((QStringList{entry(m_ok.port()), entry(silent.port()), "later:1"}.join(u'\n') + u'\n').toLatin1()));
    const QString unchecked = path("unchecked.txt");
    QFile::remove(unchecked);
    QProcess program;
    program.setWorkingDirectory(m_files.path());
    program.start(QStringLiteral(GATELARK_PROGRAM),
        {"--check", "--url", "example.com/", "--jobs", "1", "--reply-timeout", "60", "--unchecked", unchecked,
            QString::fromLatin1(fifo)});
    QVERIFY(program.waitForStarted());
    // With one job, this connection shows that the first entry is done and the second under check,
    // so later:1 can no longer be begun.
    QVERIFY(QTest::qWaitFor([&] { return silent.openConnectionCount() == 1; }, 20'000));
    ::kill(pid_t(program.processId()), SIGTERM);
    // Given after the signal, and the pipe is closed only after that. The child therefore has to
    // go on reading its input up to the end before it leaves, or these two entries are lost.
    QVERIFY(give("after:1\r\n\"after, 2\" label\r\n"));
    ::close(writer);
    QVERIFY(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 20'000));
    ::unlink(fifo.constData());
    QVERIFY2(program.exitCode() == 143, program.readAllStandardError().constData());
    QCOMPARE(program.readAllStandardOutput(), entry(m_ok.port()).toLatin1() + '\n');
    // In list order: the one cut short, the one read but not begun, then the two that came late.
    // The quotes stay because after, 2 has a comma inside, the label behind it is dropped, and
    // CRLF becomes LF.
    QCOMPARE(fileBytes(unchecked), entry(silent.port()).toLatin1() + "\nlater:1\nafter:1\n\"after, 2\"\n");
}

void TestCheckMode::readFailure_partWay_endsTheRunWithWhatWasFound()
{
    // Standard input a TCP connection that gives an entry, then is reset:
    // the read that fails ends the run as a failed write would.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 1), 0);
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const int input = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Does not wait for accept4(): the kernel finishes the handshake for the listener's queue, so
    // one thread can do both ends in turn.
    QCOMPARE(::connect(input, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const int giver = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    QVERIFY(giver >= 0);
    const QString working = path("working.pxy");
    QVERIFY(writeFileBytes(working, "old contents\r\n"));
    const QString reportPath = path("report.jsonl");
    QFile::remove(reportPath);
    QProcess program;
    program.setWorkingDirectory(m_files.path());
    // Runs in the child between fork and exec, where little more than plain system calls may be
    // used. The copy made by dup2() lacks the close-on-exec mark, so it lives on as standard input
    // while the original is closed by exec.
    program.setChildProcessModifier([input] { ::dup2(input, STDIN_FILENO); });
    program.start(QStringLiteral(GATELARK_PROGRAM),
        {"--check", "--url", "example.com/", "--working", working, "--report", reportPath, "-"});
    QVERIFY(program.waitForStarted());
    ::close(input);
    const QByteArray first = entry(m_ok.port()).toLatin1() + '\n';
    QCOMPARE(::write(giver, first.constData(), size_t(first.size())), ssize_t(first.size()));
    // A reset throws away bytes the receiver has not read yet. Waiting for the first report line
    // makes sure that the entry was read and checked before the connection is broken.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(reportPath).size() > 0; }, 20'000));
    // Lingering switched on with a time of 0 makes close() send a reset instead of an orderly end.
    // The child's next read then fails with ECONNRESET, where a plain close would look like the
    // end of the list.
    const linger reset{1, 0};
    ::setsockopt(giver, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(giver);
    QVERIFY(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 20'000));
    QCOMPARE(program.exitCode(), 2);
    QCOMPARE(program.readAllStandardError(),
        QByteArray("gatelark: Could not load the proxy list file \"standard input\": Connection reset by peer\n"));
    QCOMPARE(fileBytes(working), first);
}

void TestCheckMode::workingList_writtenAsResultsComeAndLeftWholeByAKill()
{
    // The working entry found is in the new list's file before the run
    // ends; killed then, the old list stays as it was and nothing is left
    // beside it.
    FakeProxyServer silent(FakeProxyServer::Behaviour::Silent);
    QVERIFY(silent.listen());
    // A folder of its own, not the shared one: it holds only the old list, so any file left behind
    // shows in the comparison of names.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString working = folder.filePath("working.pxy");
    QVERIFY(writeFileBytes(working, "old contents\r\n"));
    const QStringList before = namesIn(folder.path());
    QProcess program;
    program.setWorkingDirectory(m_files.path());
    program.start(QStringLiteral(GATELARK_PROGRAM),
        {"--check", "--url", "example.com/", "--jobs", "1", "--reply-timeout", "60", "--working", working,
            listOf("killed.pxy", {entry(m_ok.port()), entry(silent.port())})});
    QVERIFY(program.waitForStarted());
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(program.processId());
    const qint64 written = entry(m_ok.port()).size() + 1;
    // An open file of the folder's, not the list: the new list being written.
    const auto newListSize = [&] {
        for (const QFileInfo &fd : QDir(descriptors).entryInfoList(QDir::Files | QDir::System)) {
            // For an open file without a name, Linux still gives a link target inside its folder,
            // so the prefix matches. The size is then read through the link in /proc and not
            // through that target, which need not exist.
            const QString target = fd.symLinkTarget();
            if (target.startsWith(folder.path() + u'/') && target != working)
                return QFileInfo(fd.filePath()).size();
        }
        // Equals no possible size, so the wait simply goes on while no such file is open.
        return qint64(-1);
    };
    QVERIFY(QTest::qWaitFor([&] { return silent.openConnectionCount() == 1 && newListSize() == written; }, 20'000));
    // kill() sends SIGKILL, which a program cannot catch. What is left in the folder is what it
    // had there at that moment, with no cleaning up of its own.
    program.kill();
    QVERIFY(program.waitForFinished());
    QCOMPARE(fileBytes(working), QByteArray("old contents\r\n"));
    QCOMPARE(namesIn(folder.path()), before);
}

void TestCheckMode::standardOutputPipe_getsEveryLineInOrder_data()
{
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("to the end") << 0;
    QTest::newRow("stopped by a signal") << int(SIGINT);
}

void TestCheckMode::standardOutputPipe_getsEveryLineInOrder()
{
    QFETCH(int, signalNumber);

    // Lines written a turn at a time: every one found comes out, in order,
    // also when a signal ends the run with a check under way while the
    // pipe, not read till then, holds up more than it can take.
    FakeProxyServer silent(FakeProxyServer::Behaviour::Silent);
    QVERIFY(silent.listen());
    QStringList entries;
    QByteArray expected;
    // The %1 is kept for the loop to fill. With a thousand letters in the name, each line is over
    // 1000 bytes and the hundred over 100'000, more than the 65'536 bytes a Linux pipe holds by
    // default.
    const QString user = QStringLiteral("user%1") + QString(1000, u'u');
    for (int i = 0; i < 100; ++i) {
        // An entry with a login has four parts, host, port, user and password; the program prints
        // it as a URL with the login in front of the host, which is the form expected holds.
        entries.append(QStringLiteral("127.0.0.1:%1:%2:pw").arg(m_ok.port()).arg(user.arg(i)));
        expected += QStringLiteral("http://%1:pw@127.0.0.1:%2\n").arg(user.arg(i)).arg(m_ok.port()).toLatin1();
    }
    // The silent entry comes last, so its connection tells that the hundred before it are done. It
    // is filed nowhere and so adds nothing to expected.
    if (signalNumber != 0)
        entries.append(entry(silent.port()));
    const QByteArray fifo = QFile::encodeName(path("out.fifo"));
    ::unlink(fifo.constData());
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // Open for both directions, the pipe already has a reader when QProcess opens it for the
    // child's output. O_NONBLOCK makes reading an empty pipe return instead of waiting.
    const int reader = ::open(fifo.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    QByteArray out;
    // Takes all that the pipe holds now. An empty pipe gives -1, which ends the loop, and the next
    // turn goes on from there.
    const auto read = [&] {
        char buffer[65536];
        for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
            out.append(buffer, got);
    };
    QProcess program;
    program.setWorkingDirectory(m_files.path());
    program.setStandardOutputFile(QString::fromLatin1(fifo));
    program.start(QStringLiteral(GATELARK_PROGRAM),
        {"--check", "--url", "example.com/", "--jobs", "1", "--reply-timeout", "60", listOf("order.pxy", entries)});
    QVERIFY(program.waitForStarted());
    bool signalled = false;
    const bool ended = QTest::qWaitFor(
        [&] {
            // Without a signal the pipe is emptied all along. With one it is left alone until the
            // signal is sent, so that finished lines are still waiting inside the program when it
            // is told to stop. The program has to keep checking meanwhile, or the silent
            // connection would not open.
            if (signalNumber == 0 || signalled)
                read();
            if (signalNumber != 0 && !signalled && silent.openConnectionCount() == 1) {
                ::kill(pid_t(program.processId()), signalNumber);
                signalled = true;
            }
            return program.state() == QProcess::NotRunning;
        },
        60'000);
    // What the child wrote between the last turn and its exit is still in the pipe, because this
    // descriptor keeps it alive.
    read();
    ::close(reader);
    ::unlink(fifo.constData());
    // Checked after the pipe is closed and removed, since a failing QVERIFY returns from the
    // function at once.
    QVERIFY(ended);
    QVERIFY2(program.exitCode() == (signalNumber ? 128 + signalNumber : 0), program.readAllStandardError().constData());
    QCOMPARE(out, expected);
}

void TestCheckMode::stopSignal_writesWhatWasFound_data()
{
    QTest::addColumn<int>("signalNumber");
    // 128 plus the number of the signal, as shells report it: SIGINT is 2 and gives 130, SIGTERM
    // 15 and 143, SIGHUP 1 and 129. The program exits by itself with this code; the signal does
    // not kill it.
    QTest::addColumn<int>("exitCode");

    QTest::newRow("Ctrl-C") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("SIGHUP, a closed terminal") << int(SIGHUP) << 129;
}

void TestCheckMode::stopSignal_writesWhatWasFound()
{
    QFETCH(int, signalNumber);
    QFETCH(int, exitCode);

    // One working and one refused entry are done when the signal comes; the
    // silent one under check is filed nowhere.
    FakeProxyServer silent(FakeProxyServer::Behaviour::Silent);
    QVERIFY(silent.listen());
    const QString working = path("working.pxy");
    const QString notWorking = path("notworking.pxy");
    QFile::remove(working);
    QFile::remove(notWorking);
    // The last entry would work if it were checked. It stands behind the silent one, so a second
    // line in the working list would mean that the run went on after the signal.
    const QStringList entries = {entry(m_ok.port()), entry(m_refused), entry(silent.port()), entry(m_ok.port())};
    const Run run = check(
        {"--url", "example.com/", "--jobs", "1", "--reply-timeout", "60", "--working", working, "--not-working",
            notWorking, listOf("stopped.pxy", entries)},
        {}, [&] { return silent.openConnectionCount() == 1; }, signalNumber);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(fileBytes(working), entry(m_ok.port()).toLatin1() + "\n");
    QCOMPARE(fileBytes(notWorking), entry(m_refused).toLatin1() + "\n");
    QCOMPARE(run.report.size(), 2);
    // Stopped at once: the connection under check is closed.
    QTRY_COMPARE(silent.openConnectionCount(), 0);
}

void TestCheckMode::terminal_showsProgressAndSummary_data()
{
    QTest::addColumn<int>("columns");
    // The full text has 22 characters. In 12 columns only its first part fits, 0/2 checked with
    // 11.
    QTest::addColumn<QByteArray>("progress"); // the first one drawn

    QTest::newRow("a wide terminal") << 80 << QByteArray("0/2 checked, 0 working");
    // Cut to fit, so that a redraw never wraps and leaves a copy above.
    QTest::newRow("a narrow terminal") << 12 << QByteArray("0/2 checked");
}

void TestCheckMode::terminal_showsProgressAndSummary()
{
    QFETCH(int, columns);
    QFETCH(QByteArray, progress);

    // Standard error on a terminal of its own.
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_col = ushort(columns);
    size.ws_row = 24;
    QCOMPARE(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    QProcess program;
    // Only standard error is the terminal. Standard output stays a pipe, so the entries and the
    // progress can be read apart from each other.
    program.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    program.start(QStringLiteral(GATELARK_PROGRAM),
        {"--check", "--url", "example.com/", listOf("two.pxy", {entry(m_ok.port()), entry(m_refused)})});
    QVERIFY(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 30'000));
    ::close(slave);
    QByteArray screen;
    char buffer[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // Reading after the exit works because the little that was drawn fits the terminal's buffer.
    // Once it is empty the read gives -1, as the other side is closed, and the loop ends.
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
        screen.append(buffer, got);
    ::close(master);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(), entry(m_ok.port()).toLatin1() + '\n');
    // Redrawn in place, then the summary on a line of its own.
    QVERIFY2(screen.startsWith("\r\033[K" + progress + "\r"), screen.constData());
    // The program's line feed comes out as CR LF because the terminal adds the carriage return.
    // \r\033[K goes to the start of the line and wipes it, so nothing of a longer progress text
    // stays behind the summary.
    QVERIFY2(screen.endsWith("\r\033[KChecked 2 entries: 1 working, 1 not working, in 0 s\r\n"), screen.constData());
}

// Makes a QCoreApplication, which gives the fakes, timers and child processes their event loop
// without a display.
QTEST_GUILESS_MAIN(TestCheckMode)
#include "tst_checkmode.moc"
