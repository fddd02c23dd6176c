// SPDX-License-Identifier: MIT
#pragma once

#include "checkoptions.h"
#include "judgesettings.h"
#include "replyjudge.h"

#include <QByteArrayList>
#include <QString>

// gatelark [OPTION]... [FILE]...: what the command line asks for, read once,
// over the bytes main() gets, before any application object exists, against
// the table of options (OptionTable).
//
// Help, the version and usage errors are answered before anything else and
// need no display. An option of another mode than the one asked for (--jobs
// without --check, --check with --judge, Qt's options with either) is a
// usage error that names it.
class CommandLine
{
public:
    enum class Kind {
        UsageError,
        Help, // --help
        HelpAll, // --help-all
        Version,
        Check, // --check
        Judge, // --judge
        Window,
    };

    static CommandLine read(int argc, const char *const *argv);

    Kind kind() const { return m_kind; }
    // A usage error's one-line reason.
    const QString &error() const { return m_error; }
    // What help, help-all or the version prints on standard output.
    const QByteArray &answer() const { return m_answer; }

    const CheckSettings &checkSettings() const { return m_checkSettings; }
    const JudgeSettings &judgeSettings() const { return m_judgeSettings; }

    // The window's opt-ins, --reply-timeout and --expect.
    const ReplyRule &replyRule() const { return m_replyRule; }
    // The list files the window loads at start, in the order given, each as
    // the bytes the system gave: any name it can open loads.
    const QByteArrayList &files() const { return m_files; }
    // Qt's own options for the window's application object, in the words it
    // takes them in ("-style", "Fusion"), whichever way they were given;
    // nothing else of the command line reaches it.
    const QByteArrayList &qtArguments() const { return m_qtArguments; }

private:
    void fail(const QString &reason);

    Kind m_kind = Kind::Window;
    QString m_error;
    QByteArray m_answer;
    CheckSettings m_checkSettings;
    JudgeSettings m_judgeSettings;
    ReplyRule m_replyRule;
    QByteArrayList m_files;
    QByteArrayList m_qtArguments;
};
