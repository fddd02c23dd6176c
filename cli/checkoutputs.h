// SPDX-License-Identifier: MIT
#pragma once

#include "checkresult.h"
#include "entrystore.h"
#include "outputstream.h"
#include "outputtarget.h"
#include "safefilewriter.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

struct CheckSettings;

// Where a check run's results go: each working entry to standard output as
// it is found, unless a working list was asked for; the result lists; the
// report, one JSON object per entry as each check ends; and, for a run cut
// short, the entries not yet checked.
//
// Every output is looked at before the run: each path is opened or its
// folder checked, and no two outputs may be the same file. A list that is a
// regular file (or none yet) is written as the results come into a file of
// its own beside it, which takes its place whole once the run ends, as Save
// writes one; standard output, the report and lists that are pipes or
// devices are written as the results come, never making the event loop
// wait. Every line ends in LF.
class CheckOutputs final : public QObject
{
    Q_OBJECT

public:
    explicit CheckOutputs(const CheckSettings &settings, QObject *parent = nullptr);
    ~CheckOutputs() override;

    // Opens the outputs; false and why when one cannot be written. A
    // usage error (two outputs on one file) says so.
    bool open(QString &error, bool &usageError);
    void add(const CheckResult &result);
    // Whether working entries go to standard output as they are found.
    bool workingToStandardOutput() const;
    // Standard output now, before a line of the terminal is drawn over.
    void flushStandardOutput();
    // Whether the entries left unchecked by a run cut short are asked for.
    bool keepsUnchecked() const { return m_unchecked != nullptr; }
    // One of them, in list order; false once they can no longer be written.
    bool addUnchecked(QByteArrayView entry);
    // More of them wait for a stream than the rest should be read ahead
    // of: uncheckedTaken() says when some have gone.
    bool uncheckedBacklogged() const;
    // Puts the lists in place and drains every stream; finished() comes
    // once all is written or has failed.
    void finish();

    qsizetype checked() const { return m_checked; }
    qsizetype working() const { return m_workingCount; }
    // A stream failed during the run: the pipe's reader went, or why not.
    bool brokenPipe() const { return m_brokenPipe; }
    QString failure() const { return m_failure; }

    // The working entries of each anonymity level, with a judge.
    qsizetype workingAt(AnonymityLevel level) const { return m_levels[int(level)]; }

    // One line of the report, without its line end; a run over TLS has a
    // "tls" field on every line, one against a judge its findings.
    static QByteArray reportLine(const CheckResult &result, bool overTls, bool withJudge);

Q_SIGNALS:
    // A stream could not be written: the run is to stop.
    void streamFailed();
    void uncheckedTaken();
    // Everything is written, or the first failure says what was not.
    void finished(const QString &error);

private:
    struct Output
    {
        QByteArray path; // as given, "-" for standard output
        QString name; // in messages
        OutputTarget target;
        std::unique_ptr<OutputStream> stream;
        // For a list file: where its lines go until the run ends, and those
        // not handed to it yet.
        std::unique_ptr<SafeFileWriter::PendingFile> file;
        QByteArray held;
    };

    bool openOutput(Output &output, QString &error);
    void writeEntry(Output *output, QByteArrayView entry);
    void writeHeld(Output &output);
    void writeAllHeld();
    void onStreamFailed(Output &output);
    void checkFinished();
    QString failedToWrite(const Output &output, const QString &reason) const;

    const CheckSettings &m_settings;
    std::vector<std::unique_ptr<Output>> m_outputs;
    Output *m_working = nullptr; // standard output unless a file was named
    Output *m_notWorking = nullptr;
    Output *m_report = nullptr;
    Output *m_unchecked = nullptr;
    QTimer m_endOfTurn; // the list files' lines of a turn, written at its end
    bool m_overTls = false;
    qsizetype m_checked = 0;
    qsizetype m_workingCount = 0;
    qsizetype m_levels[3] = {0, 0, 0};
    bool m_brokenPipe = false;
    QString m_failure;
    bool m_finishing = false;
    bool m_finished = false;
};
