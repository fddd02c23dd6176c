// SPDX-License-Identifier: MIT
#include "commandline.h"

#include <QCoreApplication>
#include <QTest>

// What the command line hands on, read in the process itself: names as
// bytes, which a child started through QProcess could not be given.
class TestCommandLineFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void files_keepTheirBytes();
};

void TestCommandLineFiles::files_keepTheirBytes()
{
    // Latin-1, broken UTF-8, a valid UTF-8 name, and one after "--".
    QByteArray words[] = {"gatelark", "caf\\xe9.pxy", "list\\xff\\xfe.txt", "na\\xc3\\xafve.pxy", "--", "-dash.pxy"};
    char *argv[std::size(words)];
    for (size_t i = 0; i < std::size(words); ++i)
        argv[i] = words[i].data();
    CommandLine commandLine;
    QCOMPARE(commandLine.answer(*QCoreApplication::instance(), int(std::size(words)), argv), std::nullopt);
    QCOMPARE(
        commandLine.files(), (QByteArrayList{"caf\\xe9.pxy", "list\\xff\\xfe.txt", "na\\xc3\\xafve.pxy", "-dash.pxy"}));
}

QTEST_GUILESS_MAIN(TestCommandLineFiles)
#include "tst_commandlinefiles.moc"
