// SPDX-License-Identifier: MIT
#include "commandline.h"

#include <QTest>

#include <vector>

namespace {

// The command line main() would get: the program, then the words.
CommandLine readWords(const QByteArrayList &words)
{
    std::vector<QByteArray> all{"gatelark"};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<const char *> argv;
    for (const QByteArray &word : all)
        argv.push_back(word.constData());
    argv.push_back(nullptr);
    return CommandLine::read(int(all.size()), argv.data());
}

using Kind = CommandLine::Kind;

} // namespace

Q_DECLARE_METATYPE(CommandLine::Kind)

// What one reading of the command line gives, read in the process itself:
// names as bytes, which a child started through QProcess could not be
// given, and each setting as the modes get it.
class TestCommandLineReading : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void files_keepTheirBytes();
    void read_givesTheKindAsked_data();
    void read_givesTheKindAsked();
    void window_takesItsOptInsAndHandsQtItsOwn_data();
    void window_takesItsOptInsAndHandsQtItsOwn();
    void check_settingsAsGiven();
    void checkUrl_takesHttpAndHttpsAlone_data();
    void checkUrl_takesHttpAndHttpsAlone();
    void judge_settingsAsGiven_data();
    void judge_settingsAsGiven();
};

void TestCommandLineReading::files_keepTheirBytes()
{
    // Latin-1, broken UTF-8, a valid UTF-8 name, and one after "--": the
    // bytes themselves (a name written "caf\\xe9" would be ASCII, which any
    // re-encoding keeps).
    static constexpr char latin1[] = "caf\xe9.pxy";
    static_assert(sizeof latin1 == 9 && latin1[3] == '\xe9');
    const QByteArrayList names = {latin1, "list\xff\xfe.txt", "na\xc3\xafve.pxy"};
    const CommandLine commandLine = readWords(names + QByteArrayList{"--", "-dash.pxy"});
    QCOMPARE(commandLine.kind(), Kind::Window);
    QCOMPARE(commandLine.files(), names + QByteArrayList{"-dash.pxy"});
}

void TestCommandLineReading::read_givesTheKindAsked_data()
{
    QTest::addColumn<QByteArrayList>("words");
    QTest::addColumn<CommandLine::Kind>("kind");
    QTest::addColumn<QString>("error"); // a usage error's reason

    using L = QByteArrayList;
    const QString none;
    QTest::newRow("nothing") << L{} << Kind::Window << none;
    QTest::newRow("--check") << L{"--check", "--url", "a", "x.pxy"} << Kind::Check << none;
    QTest::newRow("-check") << L{"-check", "-url", "a", "x.pxy"} << Kind::Check << none;
    QTest::newRow("--judge") << L{"--judge", "8080"} << Kind::Judge << none;
    QTest::newRow("-help") << L{"-help"} << Kind::Help << none;
    QTest::newRow("-h") << L{"-h"} << Kind::Help << none;
    QTest::newRow("--help-all") << L{"--help-all"} << Kind::HelpAll << none;
    QTest::newRow("--version") << L{"--version"} << Kind::Version << none;
    QTest::newRow("-v") << L{"-v"} << Kind::Version << none;
    QTest::newRow("help over the modes' quarrels")
        << L{"--check", "--judge", "1", "--style", "x", "--help"} << Kind::Help << none;
    QTest::newRow("the version over a bad value") << L{"--reply-timeout", "soon", "-version"} << Kind::Version << none;
    // A value is the option's, whatever it looks like.
    QTest::newRow("--expect -check") << L{"--expect", "-check", "list.pxy"} << Kind::Window << none;
    QTest::newRow("--expect --help") << L{"--expect", "--help"} << Kind::Window << none;
    QTest::newRow("--url --check") << L{"--url", "--check", "list.pxy"} << Kind::UsageError
                                   << "--url goes with --check only";
    QTest::newRow("--check after --") << L{"--", "--check"} << Kind::Window << none;

    QTest::newRow("an option nobody knows") << L{"a.pxy", "--bogus=1"} << Kind::UsageError << "Unknown option 'bogus'.";
    QTest::newRow("a value missing") << L{"--check", "--url"} << Kind::UsageError << "Missing value after '--url'.";
    QTest::newRow("a value missing, one dash") << L{"-expect"} << Kind::UsageError << "Missing value after '-expect'.";
    QTest::newRow("a value for a switch")
        << L{"--check=yes"} << Kind::UsageError << "Unexpected value after '--check'.";
    QTest::newRow("unknown before help") << L{"--bogus", "--help"} << Kind::UsageError << "Unknown option 'bogus'.";
    QTest::newRow("an option of the check mode in the window")
        << L{"--jobs", "8", "a.pxy"} << Kind::UsageError << "--jobs goes with --check only";
    QTest::newRow("an option of the judge in the window")
        << L{"--verbose"} << Kind::UsageError << "--verbose goes with --judge only";
    QTest::newRow("--check --judge URL names the target: no --url beside it")
        << L{"--check", "--judge", "127.0.0.1:8080/", "--url", "x/", "a.pxy"} << Kind::UsageError
        << "--judge URL is the target: it goes without --url";
    QTest::newRow("--anonymity without a judge") << L{"--check", "--url", "x/", "--anonymity", "elite", "a.pxy"}
                                                 << Kind::UsageError << "--anonymity goes with --judge URL only";
    QTest::newRow("--anonymity, a level there is not") << L{"--check", "--judge", "x/", "--anonymity", "transparent",
        "a.pxy"} << Kind::UsageError << "--anonymity takes anonymous or elite, not 'transparent'";
    QTest::newRow("the judge takes no reply rule")
        << L{"--judge", "80", "--expect", "x"} << Kind::UsageError << "--expect does not go with --judge";
    QTest::newRow("the judge takes no FILE")
        << L{"--judge", "80", "list.pxy"} << Kind::UsageError << "--judge takes no other argument, not 'list.pxy'";
    QTest::newRow("the judge once") << L{"--judge", "1", "--judge=2"} << Kind::UsageError << "--judge is given once";
    QTest::newRow("a Qt option with --check") << L{"--check", "-style", "Fusion", "--url", "a", "x.pxy"}
                                              << Kind::UsageError << "--style does not go with --check";
    QTest::newRow("a Qt switch with --judge")
        << L{"-reverse", "--judge", "80"} << Kind::UsageError << "--reverse does not go with --judge";
    QTest::newRow("the first option of another mode is named")
        << L{"--insecure", "--jobs", "2", "a.pxy"} << Kind::UsageError << "--insecure goes with --check only";
    QTest::newRow("a bad value in the window") << L{"--reply-timeout=soon"} << Kind::UsageError
                                               << "--reply-timeout takes a number of seconds above 0, not 'soon'";
    QTest::newRow("a bad value in the check mode") << L{"--check", "--jobs=0", "--url", "a",
        "x.pxy"} << Kind::UsageError << "--jobs takes a whole number from 1 to 4096, not '0'";
    QTest::newRow("an empty --unchecked") << L{"--check", "--url", "a", "--unchecked=", "x.pxy"} << Kind::UsageError
                                          << "--unchecked takes a file name that is not empty";
}

void TestCommandLineReading::read_givesTheKindAsked()
{
    QFETCH(QByteArrayList, words);
    QFETCH(CommandLine::Kind, kind);
    QFETCH(QString, error);

    const CommandLine commandLine = readWords(words);
    QCOMPARE(commandLine.error(), error);
    QCOMPARE(commandLine.kind(), kind);
    // Help and the version have their text; nothing else has any.
    QCOMPARE(commandLine.answer().isEmpty(), kind != Kind::Help && kind != Kind::HelpAll && kind != Kind::Version);
}

void TestCommandLineReading::window_takesItsOptInsAndHandsQtItsOwn_data()
{
    QTest::addColumn<QByteArrayList>("words");
    QTest::addColumn<QByteArray>("expect");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QByteArrayList>("files");
    QTest::addColumn<QByteArrayList>("qtArguments");

    using L = QByteArrayList;
    QTest::newRow("--expect -check") << L{"--expect", "-check", "list.pxy"} << QByteArray("-check") << 0
                                     << L{"list.pxy"} << L{};
    QTest::newRow("values after =") << L{"--expect=a=b", "-reply-timeout=1.5"} << QByteArray("a=b") << 1500 << L{}
                                    << L{};
    QTest::newRow("the last one given") << L{"--expect", "one", "--expect", "two"} << QByteArray("two") << 0 << L{}
                                        << L{};
    QTest::newRow("- is a FILE") << L{"-", "a.pxy"} << QByteArray() << 0 << L{"-", "a.pxy"} << L{};
    QTest::newRow("Qt's options, however given, and nothing else")
        << L{"--style", "Fusion", "a.pxy", "-reverse", "--platform=offscreen", "-plugin", "p", "--", "-x", "-reverse"}
        << QByteArray() << 0 << L{"a.pxy", "-x", "-reverse"}
        << L{"-style", "Fusion", "-reverse", "-platform", "offscreen", "-plugin", "p"};
    QTest::newRow("the QML debugger's value after =")
        << L{"-qmljsdebugger", "port:1234"} << QByteArray() << 0 << L{} << L{"-qmljsdebugger=port:1234"};
}

void TestCommandLineReading::window_takesItsOptInsAndHandsQtItsOwn()
{
    QFETCH(QByteArrayList, words);
    QFETCH(QByteArray, expect);
    QFETCH(int, timeoutMs);
    QFETCH(QByteArrayList, files);
    QFETCH(QByteArrayList, qtArguments);

    const CommandLine commandLine = readWords(words);
    QVERIFY2(commandLine.kind() == Kind::Window, qPrintable(commandLine.error()));
    QCOMPARE(commandLine.replyRule().expect, expect);
    QCOMPARE(commandLine.replyRule().timeoutMs, timeoutMs);
    QCOMPARE(commandLine.files(), files);
    QCOMPARE(commandLine.qtArguments(), qtArguments);
}

void TestCommandLineReading::check_settingsAsGiven()
{
    const CommandLine commandLine = readWords({"--jobs=8", "-check", "--url", "example.com/a b", "--unchecked",
        "left.pxy", "--working", "-w.pxy", "--report=r\xff.jsonl", "--expect", "-x", "-", "a.pxy", "--", "-b.pxy"});
    QVERIFY2(commandLine.kind() == Kind::Check, qPrintable(commandLine.error()));
    const CheckSettings &settings = commandLine.checkSettings();
    QCOMPARE(settings.jobs, 8);
    QCOMPARE(settings.url, QStringLiteral("http://example.com/a%20b"));
    QCOMPARE(settings.uncheckedPath, QByteArray("left.pxy"));
    QCOMPARE(settings.workingPath, QByteArray("-w.pxy"));
    QCOMPARE(settings.reportPath, QByteArray("r\xff.jsonl"));
    QCOMPARE(settings.notWorkingPath, QByteArray());
    QCOMPARE(settings.reply.expect, QByteArray("-x"));
    QCOMPARE(settings.files, (QByteArrayList{"-", "a.pxy", "-b.pxy"}));
}

void TestCommandLineReading::checkUrl_takesHttpAndHttpsAlone_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QString>("target"); // empty for a usage error
    QTest::addColumn<QString>("error");

    const QString none;
    const QString otherScheme = QStringLiteral("--url takes an http:// or https:// URL, not '%1'");
    QTest::newRow("no scheme") << QByteArray("example.com/") << "http://example.com/" << none;
    QTest::newRow("a port") << QByteArray("example.com:8080/x") << "http://example.com:8080/x" << none;
    QTest::newRow("a port alone") << QByteArray("localhost:8080") << "http://localhost:8080" << none;
    QTest::newRow("HTTP://") << QByteArray("HTTP://example.com/") << "http://example.com/" << none;
    QTest::newRow("https://") << QByteArray("https://example.com/") << "https://example.com/" << none;
    QTest::newRow("spaces") << QByteArray("example.com/a b  c") << "http://example.com/a%20b%20%20c" << none;
    QTest::newRow("spaces over TLS") << QByteArray("https://example.com/?q=a b") << "https://example.com/?q=a%20b"
                                     << none;
    QTest::newRow("ftp://") << QByteArray("ftp://x") << none << otherScheme.arg(QStringLiteral("ftp://x"));
    QTest::newRow("file:") << QByteArray("file:/etc/passwd") << none
                           << otherScheme.arg(QStringLiteral("file:/etc/passwd"));
    QTest::newRow("any word://") << QByteArray("gopher+x.y-z://a") << none
                                 << otherScheme.arg(QStringLiteral("gopher+x.y-z://a"));
    QTest::newRow("mailto:") << QByteArray("mailto:a@example.com") << none
                             << otherScheme.arg(QStringLiteral("mailto:a@example.com"));
    QTest::newRow("a scheme after http://")
        << QByteArray("http://ftp://x") << none << otherScheme.arg(QStringLiteral("http://ftp://x"));
}

void TestCommandLineReading::checkUrl_takesHttpAndHttpsAlone()
{
    QFETCH(QByteArray, url);
    QFETCH(QString, target);
    QFETCH(QString, error);

    const CommandLine commandLine = readWords({"--check", "--url", url, "a.pxy"});
    QCOMPARE(commandLine.error(), error);
    QCOMPARE(commandLine.kind(), error.isEmpty() ? Kind::Check : Kind::UsageError);
    if (error.isEmpty())
        QCOMPARE(commandLine.checkSettings().url, target);
}

void TestCommandLineReading::judge_settingsAsGiven_data()
{
    QTest::addColumn<QByteArrayList>("words");
    QTest::addColumn<QByteArray>("listenAddress");
    QTest::addColumn<bool>("verbose");

    using L = QByteArrayList;
    QTest::newRow("an address and --verbose")
        << L{"--verbose", "-judge", "127.0.0.1:8080"} << QByteArray("127.0.0.1:8080") << true;
    QTest::newRow("after =") << L{"--judge=[::1]:0"} << QByteArray("[::1]:0") << false;
    QTest::newRow("a value that looks like an option") << L{"--judge", "--verbose"} << QByteArray("--verbose") << false;
}

void TestCommandLineReading::judge_settingsAsGiven()
{
    QFETCH(QByteArrayList, words);
    QFETCH(QByteArray, listenAddress);
    QFETCH(bool, verbose);

    const CommandLine commandLine = readWords(words);
    QVERIFY2(commandLine.kind() == Kind::Judge, qPrintable(commandLine.error()));
    QCOMPARE(commandLine.judgeSettings().listenAddress, listenAddress);
    QCOMPARE(commandLine.judgeSettings().verbose, verbose);
}

QTEST_APPLESS_MAIN(TestCommandLineReading)
#include "tst_commandlinereading.moc"
