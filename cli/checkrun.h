// SPDX-License-Identifier: MIT
#pragma once

#include "checkoutputs.h"
#include "checkqueue.h"
#include "checktarget.h"
#include "proxycheck.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class CheckJob;
class HostLookup;
class OwnAddresses;
class ProgressLine;
class TargetAddresses;
class TlsContext;
struct CheckSettings;

// A check run without the window: its jobs check the queue's entries, up
// to --jobs at once, and every result goes to the outputs as it comes.
class CheckRun final : public QObject
{
    Q_OBJECT

public:
    CheckRun(const CheckSettings &settings, EntryStore entries, QObject *parent = nullptr);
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
    void startJobs();
    void onOwnAddresses(const QString &error);
    void onChecked(const CheckResult &result);
    void onJobDone();
    void onStreamFailed();
    void end();
    void onWritten(const QString &error);

    const CheckSettings &m_settings;
    const CheckTarget m_target;
    std::unique_ptr<TlsContext> m_tls; // for an https target
    std::unique_ptr<HostLookup> m_targetLookup;
    std::unique_ptr<TargetAddresses> m_targetAddresses;
    ProxyCheck::Settings m_checkSettings;
    CheckQueue m_queue;
    CheckOutputs m_outputs;
    std::vector<std::unique_ptr<CheckJob>> m_jobs;
    std::unique_ptr<ProgressLine> m_progress;
    std::unique_ptr<OwnAddresses> m_ownAddresses; // asked of the judge first
    QString m_judgeFailure;
    qsizetype m_jobsRunning = 0;
    qsizetype m_lostResults = 0;
    // Why the run was cut short: a signal's exit status; or an output that
    // failed.
    std::optional<int> m_stoppedWith;
    bool m_cutShort = false;
    bool m_ended = false;
};
