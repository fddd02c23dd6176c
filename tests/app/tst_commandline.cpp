// SPDX-License-Identifier: MIT
#include "filefixtures.h"
#include "inspectedwindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Run = InspectedRun;

// The help as it has always been laid out, the help of each option in a
// column of its own, as wide as the longest option asks; the program's
// options alone.
const QString kHelp
    = QStringLiteral("\\A(?!.*--platform)"
                     "Usage: \\S*/gatelark \\[options\\] \\[FILE\\.\\.\\.\\]\n"
                     "Checks HTTP proxies one at a time and sorts them into working and not working ones\\.\n"
                     "With --check, checks them without a window, several at once, for scripts\\.\n\n"
                     "Options:\n"
                     "  -h, --help +Displays help on commandline options\\.\n"
                     "  --help-all +Displays help including Qt specific options\\.\n"
                     "  -v, --version +Displays version information\\.\n"
                     "  --check +Checks the entries of the FILEs without a\n"
                     " +window, several at once, and prints each working\n"
                     ".*--url <URL> .*--jobs <N> .*default 64.*"
                     "--connect-timeout <S> .*--reply-timeout <S> .*--expect <TEXT> .*"
                     "--working <FILE> .*--not-working <FILE> .*--report <FILE> .*--unchecked <FILE> .*"
                     "--judge <\\[ADDRESS:\\]PORT\\|URL> .*--anonymity <LEVEL> .*--verbose .*"
                     "\n\nArguments:\n"
                     "  FILE +A proxy list file \\(\\.pxy or \\.txt\\) to load into\n"
                     " +the queue at start\\. .*\n\\z");
const QString kVersion = QStringLiteral("\\AGatelark ") + QRegularExpression::escape(QStringLiteral(GATELARK_VERSION))
    + QStringLiteral("\n\\z");

const QString kNoDisplay = QStringLiteral(
    "\\Agatelark: cannot open the window: no display \\(set DISPLAY or WAYLAND_DISPLAY, or use --check\\)\n\\z");

// What the offscreen platform says, not the program, when a message box
// shows.
const QString kOffscreenBoxNote = QStringLiteral("\\A(This plugin does not support propagateSizeHints\\(\\)\n)*\\z");

// The name comes without its dashes: --bogus is reported as bogus and -x as x. The pattern covers
// the whole of standard error, so one more line of output fails the row.
QString unknownOption(const QString &name)
{
    return QStringLiteral("\\Agatelark: Unknown option '%1'\\.\nTry 'gatelark --help' for more information\\.\n\\z")
        .arg(QRegularExpression::escape(name));
}

// Takes the plain message, not a pattern: it is escaped here, so callers write quotes and dots as
// they appear.
QString usageError(const QString &text)
{
    return QStringLiteral("\\Agatelark: %1\nTry 'gatelark --help' for more information\\.\n\\z")
        .arg(QRegularExpression::escape(text));
}

// Empty means nothing at all; anything else is a pattern the whole text
// must match.
void verifyText(const QString &text, const QString &pattern, const char *stream)
{
    // A failed check returns from this helper only; the calling test goes on, so one row can
    // report both streams.
    if (pattern.isEmpty()) {
        QVERIFY2(text.isEmpty(), qPrintable(QStringLiteral("%1 is not empty:\n%2").arg(QLatin1String(stream), text)));
        return;
    }
    const QRegularExpression expected(pattern, QRegularExpression::DotMatchesEverythingOption);
    // A broken pattern matches nothing; without this check it would look like wrong output of the
    // program.
    QVERIFY2(expected.isValid(), qPrintable(expected.errorString()));
    QVERIFY2(expected.match(text).hasMatch(),
        qPrintable(QStringLiteral("%1 does not match %2:\n%3").arg(QLatin1String(stream), pattern, text)));
}

} // namespace

// The real program in a child process, offscreen, started with the command
// lines a user types or a file manager builds. A preloaded inspector
// reports its window, message boxes and queue once the loads asked for at
// start are done, and then closes the window.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void start_givesWhatTheCommandLineAsks_data();
    void start_givesWhatTheCommandLineAsks();
    void closeDuringLoad_leavesTheLaterFiles();
    void manyUnreadableFiles_toldWithoutPilingUp();
    void windowModuleMissing_onlyTheWindowSaysSo_data();
    void windowModuleMissing_onlyTheWindowSaysSo();

private:
    Run start(const QStringList &arguments, bool withDisplay = true, bool closeWhileLoading = false);

    // The child's working directory, so bare names in the rows, such as a.pxy, are found here.
    QTemporaryDir m_files;
    QTemporaryDir m_runtime; // the child's XDG_RUNTIME_DIR, which Qt wants private
};

void TestCommandLine::initTestCase()
{
    QVERIFY(m_files.isValid() && m_runtime.isValid());
    QVERIFY(writeFileBytes(m_files.filePath(QStringLiteral("a.pxy")), "192.0.2.1:80\r\n192.0.2.2:8080\r\n"));
    QVERIFY(writeFileBytes(m_files.filePath(QStringLiteral("b.txt")), " 198.51.100.7 : 3128 , 198.51.100.8:3128\r\n"));
    QVERIFY(writeFileBytes(m_files.filePath(QStringLiteral("-dash.pxy")), "203.0.113.5:80\r\n"));
    // Entries the check mode files as not working without a connection.
    QVERIFY(writeFileBytes(m_files.filePath(QStringLiteral("untried.pxy")), "no-port\r\n"));
    QVERIFY(writeFileBytes(m_files.filePath(QStringLiteral("-untried.pxy")), "no-port\r\n"));
    QVERIFY(writeFileBytes(m_files.filePath(QStringLiteral("with space.pxy")), "203.0.113.6:81\n"));
    QVERIFY(QDir(m_files.path()).mkdir(QStringLiteral("folder.pxy")));
    QByteArray big;
    // Long enough to be still loading when the window first shows.
    for (int i = 0; i < 500'000; ++i)
        big += "10.0." + QByteArray::number(i / 256 % 256) + '.' + QByteArray::number(i % 256) + ":8080\r\n";
    QVERIFY(writeFileBytes(m_files.filePath(QStringLiteral("big.pxy")), big));
}

Run TestCommandLine::start(const QStringList &arguments, bool withDisplay, bool closeWhileLoading)
{
    QMap<QString, QString> environment;
    if (closeWhileLoading)
        environment.insert(QStringLiteral("GATELARK_INSPECTOR_CLOSE_WHILE_LOADING"), QStringLiteral("1"));
    if (!withDisplay) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), QString());
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());
    }
    return startInspected(QStringLiteral(GATELARK_PROGRAM), QStringLiteral(GATELARK_INSPECTOR), m_runtime.path(),
        m_files.path(), arguments, environment);
}

void TestCommandLine::start_givesWhatTheCommandLineAsks_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withDisplay");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // a pattern, or empty for nothing
    QTest::addColumn<QString>("err"); // a pattern, or empty for nothing
    QTest::addColumn<QString>("window"); // "ltr", "rtl", or empty for none
    // The files whose warning shows, in order, and the queue at the end.
    QTest::addColumn<QStringList>("warned");
    QTest::addColumn<QStringList>("queue");

    const QStringList a = {QStringLiteral("192.0.2.1:80"), QStringLiteral("192.0.2.2:8080")};
    const QStringList b = {QStringLiteral("198.51.100.7:3128"), QStringLiteral("198.51.100.8:3128")};
    const QString none;
    using L = QStringList;

    QTest::newRow("no arguments") << L{} << true << 0 << none << none << "ltr" << L{} << L{};
    QTest::newRow("--help") << L{"--help"} << true << 0 << kHelp << none << none << L{} << L{};
    QTest::newRow("-h") << L{"-h"} << true << 0 << kHelp << none << none << L{} << L{};
    QTest::newRow("-help") << L{"-help"} << true << 0 << kHelp << none << none << L{} << L{};
    QTest::newRow("--help with a file") << L{"--help", "a.pxy"} << true << 0 << kHelp << none << none << L{} << L{};
    QTest::newRow("--help without a display") << L{"--help"} << false << 0 << kHelp << none << none << L{} << L{};
    QTest::newRow("--help-all lists Qt's options")
        << L{"--help-all"} << true << 0 << QStringLiteral("\\AUsage: .*\n  --platform .*--reverse .*\\z") << none
        << none << L{} << L{};
    QTest::newRow("--help-all without a display")
        << L{"--help-all"} << false << 0 << QStringLiteral("\\AUsage: .*\n  --platform .*--reverse .*\\z") << none
        << none << L{} << L{};
    QTest::newRow("--version") << L{"--version"} << true << 0 << kVersion << none << none << L{} << L{};
    QTest::newRow("-v") << L{"-v"} << true << 0 << kVersion << none << none << L{} << L{};
    QTest::newRow("--version without a display")
        << L{"--version"} << false << 0 << kVersion << none << none << L{} << L{};
    QTest::newRow("unknown option") << L{"--bogus"} << true << 2 << none << unknownOption(QStringLiteral("bogus"))
                                    << none << L{} << L{};
    QTest::newRow("unknown option without a display")
        << L{"--bogus"} << false << 2 << none << unknownOption(QStringLiteral("bogus")) << none << L{} << L{};
    QTest::newRow("unknown option after Qt's, without a display")
        << L{"-style", "Fusion", "a.pxy", "-reverse", "-x"} << false << 2 << none << unknownOption(QStringLiteral("x"))
        << none << L{} << L{};
    QTest::newRow("unknown option after a file")
        << L{"a.pxy", "-x"} << true << 2 << none << unknownOption(QStringLiteral("x")) << none << L{} << L{};
    QTest::newRow("the window's reply opt-ins")
        << L{"--reply-timeout", "15", "--expect", "Welcome", "a.pxy"} << true << 0 << none << none << "ltr" << L{} << a;
    QTest::newRow("a reply time-out that is no number")
        << L{"--reply-timeout", "soon", "a.pxy"} << true << 2 << none
        << usageError(QStringLiteral("--reply-timeout takes a number of seconds above 0, not 'soon'")) << none << L{}
        << L{};
    QTest::newRow("a bad value without a display")
        << L{"--reply-timeout", "soon", "a.pxy"} << false << 2 << none
        << usageError(QStringLiteral("--reply-timeout takes a number of seconds above 0, not 'soon'")) << none << L{}
        << L{};
    QTest::newRow("an option of the check mode alone")
        << L{"--url", "example.com", "a.pxy"} << true << 2 << none
        << usageError(QStringLiteral("--url goes with --check only")) << none << L{} << L{};
    QTest::newRow("an option of the check mode after =")
        << L{"a.pxy", "--jobs=8"} << false << 2 << none << usageError(QStringLiteral("--jobs goes with --check only"))
        << none << L{} << L{};
    QTest::newRow("an option of the judge alone")
        << L{"--verbose"} << false << 2 << none << usageError(QStringLiteral("--verbose goes with --judge only"))
        << none << L{} << L{};
    QTest::newRow("--check --judge URL beside --url")
        << L{"--check", "--judge", "8080", "--url", "example.com/", "untried.pxy"} << false << 2 << none
        << usageError(QStringLiteral("--judge URL is the target: it goes without --url")) << none << L{} << L{};
    QTest::newRow("a Qt option with --check")
        << L{"--check", "--url", "example.com/", "-platform", "offscreen", "untried.pxy"} << false << 2 << none
        << usageError(QStringLiteral("--platform does not go with --check")) << none << L{} << L{};
    // The check mode starts, files the entry and ends: 1, none working.
    QTest::newRow("--jobs=8 before --check") << L{"--jobs=8", "--check", "--url", "example.com/", "untried.pxy"}
                                             << false << 1 << none << none << none << L{} << L{};
    QTest::newRow("--check with a FILE after --") << L{"--check", "--url", "example.com/", "--", "-untried.pxy"}
                                                  << false << 1 << none << none << none << L{} << L{};
    // A value is always its option's: this is the window, expecting "-check".
    QTest::newRow("--expect -check") << L{"--expect", "-check", "a.pxy"} << true << 0 << none << none << "ltr" << L{}
                                     << a;
    QTest::newRow("the window without a display")
        << L{"a.pxy"} << false << 2 << none << kNoDisplay << none << L{} << L{};
    QTest::newRow("the window without a display, Qt's options given")
        << L{"-reverse", "--style=Fusion"} << false << 2 << none << kNoDisplay << none << L{} << L{};
    QTest::newRow("one file") << L{"a.pxy"} << true << 0 << none << none << "ltr" << L{} << a;
    QTest::newRow("two files, in order") << L{"b.txt", "a.pxy"} << true << 0 << none << none << "ltr" << L{} << b + a;
    QTest::newRow("one file twice") << L{"a.pxy", "a.pxy"} << true << 0 << none << none << "ltr" << L{} << a + a;
    QTest::newRow("a file that is missing") << L{"a.pxy", "missing.pxy", "b.txt"} << true << 0 << none
                                            << kOffscreenBoxNote << "ltr" << L{"missing.pxy"} << a + b;
    QTest::newRow("a folder") << L{"folder.pxy", "a.pxy"} << true << 0 << none << kOffscreenBoxNote << "ltr"
                              << L{"folder.pxy"} << a;
    QTest::newRow("absolute path and spaces") << L{m_files.filePath(QStringLiteral("with space.pxy"))} << true << 0
                                              << none << none << "ltr" << L{} << L{"203.0.113.6:81"};
    QTest::newRow("a file after --") << L{"--", "-dash.pxy"} << true << 0 << none << none << "ltr" << L{}
                                     << L{"203.0.113.5:80"};
    QTest::newRow("Qt's options are Qt's") << L{"-reverse", "-style", "Fusion", "a.pxy", "-platform", "offscreen"}
                                           << true << 0 << none << none << "rtl" << L{} << a;
    QTest::newRow("Qt's options with two dashes and =")
        << L{"--reverse", "a.pxy", "--platform=offscreen"} << true << 0 << none << none << "rtl" << L{} << a;
    QTest::newRow("a FILE after -- is never Qt's")
        << L{"--", "-reverse"} << true << 0 << none << kOffscreenBoxNote << "ltr" << L{"-reverse"} << L{};
}

void TestCommandLine::start_givesWhatTheCommandLineAsks()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withDisplay);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, window);
    QFETCH(QStringList, warned);
    QFETCH(QStringList, queue);

    const Run run = start(arguments, withDisplay);
    // Checked first, since the exit code means nothing after a crash.
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.exitCode == exitCode, qPrintable(QStringLiteral("exit code %1\n%2").arg(run.exitCode).arg(run.err)));
    verifyText(run.out, out, "standard output");
    verifyText(run.err, err, "standard error");
    QCOMPARE(run.window, window);
    // The loop below indexes messages by the expected names, so the counts must agree first.
    QCOMPARE(run.messages.size(), warned.size());
    for (qsizetype i = 0; i < warned.size(); ++i) {
        // The warning Load shows for the file, naming it as it was given,
        // over the window.
        QVERIFY2(run.messages.at(i).startsWith(
                     QStringLiteral("owned Could not load the proxy list file \"%1\": ").arg(warned.at(i))),
            qPrintable(run.messages.at(i)));
    }
    QCOMPARE(run.queue, queue);
}

void TestCommandLine::closeDuringLoad_leavesTheLaterFiles()
{
    // Closed while the first file is read, the program ends: nothing of it
    // or of the files after it, no warning for the missing file.
    const Run run
        = start({QStringLiteral("big.pxy"), QStringLiteral("missing.pxy"), QStringLiteral("a.pxy")}, true, true);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.err, QString());
    QCOMPARE(run.window, QStringLiteral("ltr"));
    QCOMPARE(run.messages, QStringList());
    // The inspector writes the queue just before it closes the window, so this also shows that no
    // part of big.pxy is in the queue while the file is still being read.
    QCOMPARE(run.queue, QStringList());
}

void TestCommandLine::manyUnreadableFiles_toldWithoutPilingUp()
{
    // A shell glob over a folder of files that cannot be read: one box at a
    // time, the first naming the first file, and no crash.
    QStringList arguments;
    // One box for each file would also take too long: the inspector answers one box at each look,
    // 5 ms apart, so 20,000 boxes need about 100 s, and start() waits 60 s.
    for (int i = 0; i < 20'000; ++i)
        arguments.append(QStringLiteral("missing%1.pxy").arg(i));
    const Run run = start(arguments);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.window, QStringLiteral("ltr"));
    QVERIFY2(!run.messages.isEmpty() && run.messages.size() < 1000, qPrintable(QString::number(run.messages.size())));
    // The first file alone, or the first few thousand together.
    const QRegularExpression first(QStringLiteral("\\Aowned (Could not load the proxy list file \"missing0\\.pxy\": "
                                                  "|\\d+ proxy list files could not be loaded)"));
    QVERIFY2(first.match(run.messages[0]).hasMatch(), qPrintable(run.messages[0]));
    QCOMPARE(run.queue, QStringList());
}

void TestCommandLine::windowModuleMissing_onlyTheWindowSaysSo_data()
{
    QTest::addColumn<bool>("garbledModule");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QString missing = QStringLiteral(
        "\\Agatelark: cannot load the window: \\S*/gatelark-window\\.so: cannot open shared object file: [^\n]*\n\\z");
    QTest::newRow("window") << false << QStringList() << 2 << QString() << missing;
    QTest::newRow("window with files") << false << QStringList{QStringLiteral("a.pxy")} << 2 << QString() << missing;
    // Found where the program's own folder says, wherever it is run from.
    QTest::newRow("garbled module") << true << QStringList() << 2 << QString()
                                    << QStringLiteral("\\Agatelark: cannot load the window: \\S*/gatelark-window\\.so: "
                                                      "[^\n]*\n\\z");
    QTest::newRow("version") << false << QStringList{QStringLiteral("--version")} << 0 << kVersion << QString();
    QTest::newRow("help") << false << QStringList{QStringLiteral("--help")} << 0 << kHelp << QString();
    QTest::newRow("usage error") << false << QStringList{QStringLiteral("--jobs"), QStringLiteral("2")} << 2
                                 << QString() << usageError(QStringLiteral("--jobs goes with --check only"));
    QTest::newRow("check") << false
                           << QStringList{QStringLiteral("--check"), QStringLiteral("--url"),
                                  QStringLiteral("127.0.0.1/"), QStringLiteral("untried.pxy")}
                           << 1 << QString() << QString();
}

void TestCommandLine::windowModuleMissing_onlyTheWindowSaysSo()
{
    QFETCH(bool, garbledModule);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // The program alone in a folder of its own, with nothing where it looks
    // for its window (or a file that is no module), and the real module on
    // the library path and in the current folder, where it must not look.
    QTemporaryDir copy;
    QVERIFY(copy.isValid());
    const QString program = copy.filePath(QStringLiteral("bin/gatelark"));
    QVERIFY(QDir(copy.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QFile::copy(QStringLiteral(GATELARK_PROGRAM), program));
    const QString realModule = QStringLiteral(GATELARK_WINDOW_MODULE);
    const QString modulePlace = QDir::cleanPath(copy.filePath(QStringLiteral("bin/"))
        + QDir(QFileInfo(QStringLiteral(GATELARK_PROGRAM)).path()).relativeFilePath(realModule));
    if (garbledModule) {
        QVERIFY(QDir().mkpath(QFileInfo(modulePlace).path()));
        QVERIFY(writeFileBytes(modulePlace, "not a module\n"));
    }
    QVERIFY(QFile::copy(realModule, m_files.filePath(QStringLiteral("gatelark-window.so"))));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), m_files.path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_files.path());
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(30'000));
    QFile::remove(m_files.filePath(QStringLiteral("gatelark-window.so")));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString errText = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(process.exitCode() == exitCode,
        qPrintable(QStringLiteral("exit code %1\n%2").arg(process.exitCode()).arg(errText)));
    verifyText(QString::fromLocal8Bit(process.readAllStandardOutput()), out, "standard output");
    verifyText(errText, err, "standard error");
}

// The windows belong to the child process; the test itself needs an event loop at most, and so no
// display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
