// SPDX-License-Identifier: MIT
#include "checkjob.h"

#include "checkoptions.h"
#include "entrysource.h"
#include "judgereply.h"
#include "skiponfailure.h"

CheckJob::CheckJob(const CheckSettings &settings, const ProxyCheck::Settings &checkSettings, const CheckTarget &target,
    EntrySource &source, Listener &listener, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_protocols(settings.protocols)
    , m_target(target)
    , m_source(source)
    , m_listener(listener)
    , m_lookup(settings.nameServers)
    , m_client(&m_lookup)
    , m_check(m_client)
{
    m_check.setSettings(checkSettings);
    m_check.setTarget(target);
    connect(&m_check, &ProxyCheck::finished, this, &CheckJob::onFinished);
}

void CheckJob::start()
{
    checkNext();
}

void CheckJob::abort()
{
    m_aborted = true;
    m_check.abort();
}

namespace {

// Entries that cannot be tried are filed this many at a time, between turns
// of the event loop, so that a long run of them holds up neither a signal
// nor the other jobs.
constexpr int kFiledAtOnce = 64;

} // namespace

void CheckJob::checkNextLater()
{
    QMetaObject::invokeMethod(this, &CheckJob::checkNext, Qt::QueuedConnection);
}

void CheckJob::checkNext()
{
    m_index = -1;
    m_result = CheckResult(); // the last entry's bytes go once its result is written
    for (int filed = 0; !m_aborted; ++filed) {
        if (m_source.atEnd()) {
            m_listener.done(*this);
            return;
        }
        if (!m_source.hasNext()) {
            m_listener.waiting(*this);
            return;
        }
        if (filed == kFiledAtOnce) {
            checkNextLater();
            return;
        }
        m_index = m_source.nextIndex();
        m_result = CheckResult();
        const bool read = skipOnFailure([this] {
            m_result.entry = m_source.takeNext();
            m_entry = CheckEntry::read(m_result.entry);
        });
        if (!read) {
            m_entry = CheckEntry();
            m_result.outcome.error = QStringLiteral("Not enough memory to check this entry");
            m_index = -1;
            m_listener.checked(m_result);
            continue;
        }
        const QByteArray &entry = m_result.entry;
        if (!m_entry.problem().isEmpty()) {
            m_result.filed = entry;
            m_result.outcome.error = m_entry.problem();
            m_index = -1;
            m_listener.checked(m_result);
            continue;
        }
        m_result.tried = true;
        m_toTry = m_entry.scheme() ? QList<ProxyProtocol>{*m_entry.scheme()} : m_protocols;
        m_tried = 0;
        tryNextProtocol();
        return;
    }
}

void CheckJob::tryNextProtocol()
{
    m_check.start(m_entry.endpoint(m_toTry[m_tried++]));
}

void CheckJob::onFinished(const CheckOutcome &finished)
{
    CheckOutcome outcome = finished;
    m_result.judged.reset();
    if (m_settings.judge && outcome.working)
        judgeAnonymity(outcome);
    if (!outcome.working && outcome.reachedProxy() && m_tried < m_toTry.size()) {
        tryNextProtocol();
        return;
    }
    m_result.outcome = outcome;
    m_result.filed = m_entry.filed(outcome.protocol);
    m_index = -1;
    m_listener.checked(m_result);
    checkNext();
}

void CheckJob::judgeAnonymity(CheckOutcome &outcome)
{
    QString reason;
    const std::optional<JudgeReached> reached = JudgeReply::readReply(outcome.reply, reason);
    if (!reached) {
        outcome.working = false;
        outcome.error = reason;
        return;
    }
    // What every request carries, whichever way it goes: the Host a tunnel
    // sends (or a proxy makes from the URL) and the two Accept lines.
    const QList<JudgeHeader> sent{{"Host", m_target.hostHeader()}, {"Accept", "*/*"}, {"Accept", "text/html"}};
    const AnonymityVerdict verdict = Anonymity::judge(*reached, m_ownAddresses);
    m_result.judged
        = JudgeFindings{Anonymity::exitAddress(*reached), verdict.level, Anonymity::changedHeaders(*reached, sent)};
    if (m_settings.anonymity && int(verdict.level) < int(*m_settings.anonymity)) {
        outcome.working = false;
        outcome.error = QStringLiteral("The proxy is %1, less anonymous than the %2 asked for")
                            .arg(QString::fromLatin1(Anonymity::levelName(verdict.level)),
                                QString::fromLatin1(Anonymity::levelName(*m_settings.anonymity)));
    }
}
