// SPDX-License-Identifier: MIT
#pragma once

#include "replyjudge.h"

#include <QByteArrayList>
#include <QCommandLineParser>
#include <QStringList>

#include <optional>

class QCoreApplication;

// gatelark [OPTION]... [FILE]...
//
// Options are read as words after one dash or two (-help, --help), like
// Qt's own (-reverse, -style). Qt takes its options out of the arguments
// when the application object is made, so they never reach this parser.
class CommandLine
{
public:
    // The exit status for an option this program does not know.
    static constexpr int kUsageError = 2;

    CommandLine();

    // Whether the arguments, as main() gets them, ask for help, the version
    // or hold an option neither this program nor Qt knows: then the answer
    // needs no display, and a QCoreApplication serves.
    static bool answerNeedsNoDisplay(int argc, char **argv);

    // Parses the application's arguments. When they ask for an answer in
    // place of the window (--help, --version, an option it does not know),
    // prints it, on standard output or standard error, and gives the exit
    // status; gives nothing when the window is to start. --help-all, which
    // lists Qt's options too, is answered by QCommandLineParser::process(),
    // which ends the process.
    // argc and argv are main()'s, as the application object has left them:
    // without Qt's own options.
    std::optional<int> answer(const QCoreApplication &app, int argc, char **argv);

    // The list files to load at start, in the order given, each as the
    // bytes the system gave: any name it can open loads.
    QByteArrayList files() const;
    // The window's opt-ins, --reply-timeout and --expect.
    const ReplyRule &replyRule() const { return m_replyRule; }

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
    ReplyRule m_replyRule;
};
