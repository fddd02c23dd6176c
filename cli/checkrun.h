// SPDX-License-Identifier: MIT
#pragma once

#include "checkjob.h"
#include "checkoutputs.h"
#include "checktarget.h"
#include "proxycheck.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class EntrySource;
class HostLookup;
class OwnAddresses;
class ProgressLine;
class TargetAddresses;
class TlsContext;
struct CheckSettings;

// A check run without the window: its jobs check the lists' entries as
// they are read, up to --jobs at once, and every result goes to the outputs
// as it comes.
class CheckRun final : public QObject, private CheckJob::Listener
{
    Q_OBJECT

public:
    CheckRun(const CheckSettings &settings, EntrySource &source, QObject *parent = nullptr);
    ~CheckRun() override;

    // Opens the outputs and starts the jobs; false and why when an output
    // cannot be written, before any connection is made.
    bool start(QString &error, bool &usageError);
    // Drops every check under way and ends the run with the results so
    // far, ending with the exit status given.
    void stop(int exitStatus);

Q_SIGNALS:
    // The run is over and its results written: the exit status, and a
    // one-line reason when something could not be written.
    void finished(int exitStatus, const QString &error);

private:
    void onEntriesReady();
    void startJobs();
    void onOwnAddresses(const QString &error);
    void checked(const CheckResult &result) override;
    void waiting(CheckJob &job) override;
    void done(CheckJob &job) override;
    void onStreamFailed();
    void onReadFailed(const QString &error);
    void end();
    void onWritten(const QString &error);

    const CheckSettings &m_settings;
    const CheckTarget m_target;
    std::unique_ptr<TlsContext> m_tls; // for an https target
    std::unique_ptr<HostLookup> m_targetLookup;
    std::unique_ptr<TargetAddresses> m_targetAddresses;
    ProxyCheck::Settings m_checkSettings;
    EntrySource &m_source;
    CheckOutputs m_outputs;
    // Made as entries come, up to --jobs: a short list needs no more.
    std::vector<std::unique_ptr<CheckJob>> m_jobs;
    std::vector<CheckJob *> m_waiting; // for an entry
    std::unique_ptr<ProgressLine> m_progress;
    std::unique_ptr<OwnAddresses> m_ownAddresses; // asked of the judge first
    QString m_judgeFailure;
    QString m_readFailure;
    bool m_begun = false;
    bool m_jobsMayStart = false; // the judge's view of this machine first
    qsizetype m_jobsRunning = 0;
    qsizetype m_lostResults = 0;
    // Why the run was cut short: a signal's exit status; or an output that
    // failed.
    std::optional<int> m_stoppedWith;
    bool m_cutShort = false;
    bool m_ended = false;
};
