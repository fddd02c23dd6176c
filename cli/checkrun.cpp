// SPDX-License-Identifier: MIT
#include "checkrun.h"

#include "areshostlookup.h"
#include "checkjob.h"
#include "checkoptions.h"
#include "exitstatus.h"
#include "ownaddresses.h"
#include "progressline.h"
#include "skiponfailure.h"
#include "targetaddresses.h"
#include "tlscontext.h"

CheckRun::CheckRun(const CheckSettings &settings, EntryStore entries, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_target(settings.url)
    , m_queue(std::move(entries))
    , m_outputs(settings)
{
    m_checkSettings.reply = settings.reply;
    m_checkSettings.connectTimeoutMs = settings.connectTimeoutMs;
    if (m_target.isHttps()) {
        m_tls = std::make_unique<TlsContext>(settings.insecure);
        m_checkSettings.tls = m_tls.get();
    }
    // Looked up only if a check hands a proxy the target's address.
    m_targetLookup = std::make_unique<AresHostLookup>(settings.nameServers);
    m_targetAddresses = std::make_unique<TargetAddresses>(*m_targetLookup, m_target.host(), settings.connectTimeoutMs);
    m_checkSettings.targetAddresses = m_targetAddresses.get();
    connect(&m_outputs, &CheckOutputs::streamFailed, this, &CheckRun::onStreamFailed);
    connect(&m_outputs, &CheckOutputs::finished, this, &CheckRun::onWritten);
}

CheckRun::~CheckRun() = default;

bool CheckRun::start(QString &error, bool &usageError)
{
    if (!m_outputs.open(error, usageError))
        return false;
    m_progress = std::make_unique<ProgressLine>(m_queue.count());
    const qsizetype jobs = qMin<qsizetype>(m_settings.jobs, m_queue.count());
    for (qsizetype i = 0; i < jobs; ++i) {
        auto job = std::make_unique<CheckJob>(m_settings, m_checkSettings, m_target, m_queue);
        connect(job.get(), &CheckJob::checked, this, &CheckRun::onChecked);
        connect(job.get(), &CheckJob::done, this, &CheckRun::onJobDone);
        m_jobs.push_back(std::move(job));
    }
    m_jobsRunning = jobs;
    if (m_settings.judge && jobs > 0) {
        // The addresses the judge sees this machine from, before any proxy.
        m_ownAddresses = std::make_unique<OwnAddresses>(m_target, m_checkSettings, m_settings.nameServers);
        connect(m_ownAddresses.get(), &OwnAddresses::done, this, &CheckRun::onOwnAddresses);
        m_ownAddresses->start();
        return true;
    }
    if (jobs == 0) {
        // Ended from the event loop, as any other run.
        QMetaObject::invokeMethod(this, &CheckRun::end, Qt::QueuedConnection);
        return true;
    }
    startJobs();
    return true;
}

void CheckRun::onOwnAddresses(const QString &error)
{
    if (m_ended)
        return;
    if (!error.isEmpty()) {
        m_judgeFailure = error;
        m_cutShort = true;
        end();
        return;
    }
    for (const auto &job : m_jobs)
        job->setOwnAddresses(m_ownAddresses->addresses());
    startJobs();
}

void CheckRun::startJobs()
{
    // In list order: with one job, the entries are checked as the window
    // checks them.
    for (const auto &job : m_jobs)
        job->start();
}

void CheckRun::stop(int exitStatus)
{
    if (m_ended)
        return;
    m_stoppedWith = exitStatus;
    m_cutShort = true;
    end();
}

void CheckRun::onStreamFailed()
{
    // A pipe whose reader went ends the run as quietly as a signal; another
    // failure is told once everything else is written.
    m_cutShort = true;
    end();
}

void CheckRun::onChecked(const CheckResult &result)
{
    if (m_ended)
        return;
    const bool printed = result.working() && m_outputs.workingToStandardOutput();
    const bool overProgress = printed && m_progress->sharesTerminal();
    if (overProgress)
        m_progress->clear();
    // A result that cannot be written for want of memory is counted, and
    // the run tells of it at the end.
    if (!skipOnFailure([&] { m_outputs.add(result); }))
        ++m_lostResults;
    std::optional<ProgressLine::Levels> levels;
    if (m_settings.judge)
        levels = ProgressLine::Levels{m_outputs.workingAt(AnonymityLevel::Transparent),
            m_outputs.workingAt(AnonymityLevel::Anonymous), m_outputs.workingAt(AnonymityLevel::Elite)};
    m_progress->update(m_outputs.checked(), m_outputs.working(), levels);
    if (overProgress) {
        m_outputs.flushStandardOutput();
        m_progress->draw();
    }
}

void CheckRun::onJobDone()
{
    if (--m_jobsRunning == 0)
        end();
}

void CheckRun::end()
{
    if (m_ended)
        return;
    m_ended = true;
    QList<qsizetype> dropped;
    for (const auto &job : m_jobs) {
        if (job->entryUnderCheck() >= 0)
            dropped.append(job->entryUnderCheck());
        job->abort();
    }
    m_progress->finish(m_cutShort);
    if (m_cutShort) {
        const EntryStore unchecked = m_queue.unchecked(dropped);
        m_outputs.finish(&unchecked);
    } else {
        m_outputs.finish(nullptr);
    }
}

void CheckRun::onWritten(const QString &error)
{
    int status = m_outputs.working() > 0 ? ExitStatus::kSomeWorking : ExitStatus::kNoneWorking;
    QString failure = m_judgeFailure.isEmpty() ? error : m_judgeFailure;
    if (failure.isEmpty() && m_lostResults > 0)
        failure = QStringLiteral("Not enough memory to write every result: %1 were lost").arg(m_lostResults);
    if (!failure.isEmpty())
        status = ExitStatus::kTrouble;
    if (m_stoppedWith)
        status = *m_stoppedWith;
    Q_EMIT finished(status, failure);
}
