// SPDX-License-Identifier: MIT
#include "ownaddresses.h"

#include "anonymity.h"
#include "judgereply.h"

OwnAddresses::OwnAddresses(
    const CheckTarget &judge, const ProxyCheck::Settings &settings, const QStringList &nameServers, QObject *parent)
    : QObject(parent)
    , m_judge(judge)
    , m_lookup(nameServers)
    , m_client(&m_lookup)
    , m_check(m_client)
{
    m_check.setSettings(settings);
    m_check.setTarget(judge);
    connect(&m_check, &ProxyCheck::finished, this, &OwnAddresses::onAnswered);
}

void OwnAddresses::start()
{
    if (const QHostAddress literal(QString::fromLatin1(m_judge.host())); !literal.isNull()) {
        m_toAsk = {literal};
        QMetaObject::invokeMethod(this, &OwnAddresses::askNext, Qt::QueuedConnection);
        return;
    }
    m_lookupId = m_lookup.start(QString::fromLatin1(m_judge.host()), this,
        [this](const QList<QHostAddress> &addresses, HostLookup::Failure failure) { onLookedUp(addresses, failure); });
}

void OwnAddresses::onLookedUp(const QList<QHostAddress> &addresses, HostLookup::Failure failure)
{
    m_lookupId = -1;
    for (const QAbstractSocket::NetworkLayerProtocol family :
        {QAbstractSocket::IPv4Protocol, QAbstractSocket::IPv6Protocol}) {
        for (const QHostAddress &address : addresses) {
            if (address.protocol() == family) {
                m_toAsk.append(address);
                break;
            }
        }
    }
    if (m_toAsk.isEmpty())
        m_lastError = failure == HostLookup::Failure::TimedOut ? QStringLiteral("Host name lookup timed out")
                                                               : QStringLiteral("Host not found");
    askNext();
}

void OwnAddresses::askNext()
{
    if (m_toAsk.isEmpty()) {
        finish();
        return;
    }
    const QHostAddress address = m_toAsk.takeFirst();
    m_check.start({address.toString(), m_judge.port(), ProxyProtocol::Direct, {}});
}

void OwnAddresses::onAnswered(const CheckOutcome &outcome)
{
    QString reason;
    const std::optional<JudgeReached> reached
        = outcome.working ? JudgeReply::readReply(outcome.reply, reason) : std::nullopt;
    if (reached)
        m_addresses.append(Anonymity::exitAddress(*reached));
    else
        m_lastError = outcome.working ? reason
            : outcome.error.isEmpty() ? QStringLiteral("Status %1").arg(QString::fromLatin1(outcome.statusToken))
                                      : outcome.error;
    askNext();
}

void OwnAddresses::finish()
{
    if (!m_addresses.isEmpty()) {
        Q_EMIT done({});
        return;
    }
    Q_EMIT done(QStringLiteral("Could not ask the judge \"%1\" what it sees of this machine: %2")
                    .arg(m_judge.url(), m_lastError));
}
