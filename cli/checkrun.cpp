// SPDX-License-Identifier: MIT
#include "checkrun.h"

#include "areshostlookup.h"
#include "checkjob.h"
#include "checkoptions.h"
#include "entrysource.h"
#include "exitstatus.h"
#include "ownaddresses.h"
#include "progressline.h"
#include "skiponfailure.h"
#include "targetaddresses.h"
#include "tlscontext.h"

#include <algorithm>

CheckRun::CheckRun(const CheckSettings &settings, EntrySource &source, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_target(settings.url)
    , m_source(source)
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
    connect(&m_source, &EntrySource::entriesReady, this, &CheckRun::onEntriesReady);
    connect(&m_source, &EntrySource::failed, this, &CheckRun::onReadFailed);
    connect(&m_source, &EntrySource::restHandedOut, &m_outputs, &CheckOutputs::finish);
}

CheckRun::~CheckRun() = default;

bool CheckRun::start(QString &error, bool &usageError)
{
    if (!m_outputs.open(error, usageError))
        return false;
    m_progress = std::make_unique<ProgressLine>(m_source.total());
    m_source.fill();
    if (m_source.hasNext() || m_source.atEnd())
        onEntriesReady();
    return true;
}

void CheckRun::onEntriesReady()
{
    if (m_ended)
        return;
    if (!m_begun) {
        if (!m_source.hasNext() && !m_source.atEnd())
            return;
        m_begun = true;
        if (m_source.atEnd()) {
            // Nothing to check: ended from the event loop, as any other run.
            QMetaObject::invokeMethod(this, &CheckRun::end, Qt::QueuedConnection);
            return;
        }
        if (m_settings.judge) {
            // The addresses the judge sees this machine from, before any proxy.
            m_ownAddresses = std::make_unique<OwnAddresses>(m_target, m_checkSettings, m_settings.nameServers);
            connect(m_ownAddresses.get(), &OwnAddresses::done, this, &CheckRun::onOwnAddresses);
            m_ownAddresses->start();
            return;
        }
        m_jobsMayStart = true;
    }
    if (m_jobsMayStart)
        startJobs();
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
    m_jobsMayStart = true;
    startJobs();
}

void CheckRun::startJobs()
{
    // The jobs that wait first, then new ones while entries wait: with one
    // job, the entries are checked in list order, as the window checks them.
    while (!m_ended && !m_waiting.empty() && (m_source.hasNext() || m_source.atEnd())) {
        CheckJob *job = m_waiting.front();
        m_waiting.erase(m_waiting.begin());
        job->start();
    }
    while (!m_ended && m_source.hasNext() && qsizetype(m_jobs.size()) < m_settings.jobs) {
        auto job = std::make_unique<CheckJob>(
            m_settings, m_checkSettings, m_target, m_source, static_cast<CheckJob::Listener &>(*this));
        if (m_ownAddresses)
            job->setOwnAddresses(m_ownAddresses->addresses());
        CheckJob *started = job.get();
        m_jobs.push_back(std::move(job));
        ++m_jobsRunning;
        started->start();
    }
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

void CheckRun::onReadFailed(const QString &error)
{
    // Told once everything found so far is written.
    m_readFailure = error;
    m_cutShort = true;
    end();
}

void CheckRun::checked(const CheckResult &result)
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
    m_progress->setTotal(m_source.total());
    if (overProgress) {
        m_outputs.flushStandardOutput();
        m_progress->draw();
    }
}

void CheckRun::waiting(CheckJob &job)
{
    m_waiting.push_back(&job);
}

void CheckRun::done(CheckJob &)
{
    if (--m_jobsRunning == 0)
        end();
}

void CheckRun::end()
{
    if (m_ended)
        return;
    m_ended = true;
    std::vector<std::pair<qsizetype, QByteArray>> dropped;
    for (const auto &job : m_jobs) {
        if (job->entryUnderCheck() >= 0)
            dropped.emplace_back(job->entryUnderCheck(), job->entryBytes());
        job->abort();
    }
    m_source.stopReading();
    m_progress->setTotal(m_source.total());
    m_progress->finish(m_cutShort);
    if (!m_cutShort || !m_outputs.keepsUnchecked()) {
        m_outputs.finish();
        return;
    }
    // The checks cut short, then every entry never begun, in list order:
    // those still unread among them are read and written as they come.
    std::sort(dropped.begin(), dropped.end());
    for (const auto &[index, entry] : dropped)
        m_outputs.addUnchecked(entry);
    connect(&m_outputs, &CheckOutputs::uncheckedTaken, this, [this] {
        if (!m_outputs.uncheckedBacklogged())
            m_source.resumeRest();
    });
    m_source.handOutRest([this](QByteArrayView entry) {
        if (!m_outputs.addUnchecked(entry))
            return false;
        if (m_outputs.uncheckedBacklogged())
            m_source.pauseRest();
        return true;
    });
}

void CheckRun::onWritten(const QString &error)
{
    int status = m_outputs.working() > 0 ? ExitStatus::kSomeWorking : ExitStatus::kNoneWorking;
    QString failure = !m_judgeFailure.isEmpty() ? m_judgeFailure : !m_readFailure.isEmpty() ? m_readFailure : error;
    if (failure.isEmpty() && m_lostResults > 0)
        failure = QStringLiteral("Not enough memory to write every result: %1 were lost").arg(m_lostResults);
    if (!failure.isEmpty())
        status = ExitStatus::kTrouble;
    if (m_stoppedWith)
        status = *m_stoppedWith;
    Q_EMIT finished(status, failure);
}
