// SPDX-License-Identifier: MIT
#include "targetaddresses.h"

#include "hostlookup.h"

TargetAddresses::TargetAddresses(HostLookup &lookup, const QByteArray &host, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_lookup(lookup)
    , m_host(host)
    , m_timeoutMs(timeoutMs)
{
    m_timeout.setSingleShot(true);
    m_timeout.setTimerType(Qt::PreciseTimer);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        m_lookup.abort(m_lookupId);
        m_lookupId = -1;
        onLookedUp({}, QString(), true);
    });
    if (const QHostAddress address(QString::fromLatin1(host)); !address.isNull())
        m_addresses = QList<QHostAddress>{address};
}

TargetAddresses::~TargetAddresses()
{
    if (m_lookupId != -1)
        m_lookup.abort(m_lookupId);
}

void TargetAddresses::get(QObject *context, Done done)
{
    m_waiting.push_back({context, std::move(done)});
    if (m_addresses) {
        QMetaObject::invokeMethod(this, &TargetAddresses::tellWaiting, Qt::QueuedConnection);
        return;
    }
    if (m_lookupId != -1)
        return;
    m_timeout.start(m_timeoutMs);
    m_lookupId = m_lookup.start(
        QString::fromLatin1(m_host), this, [this](const QList<QHostAddress> &addresses, HostLookup::Failure failure) {
            onLookedUp(addresses, QString(), failure == HostLookup::Failure::TimedOut);
        });
}

void TargetAddresses::onLookedUp(const QList<QHostAddress> &addresses, const QString &, bool timedOut)
{
    m_lookupId = -1;
    m_timeout.stop();
    m_addresses = addresses;
    m_timedOut = addresses.isEmpty() && timedOut;
    if (!addresses.isEmpty())
        m_error.clear();
    else
        m_error
            = timedOut ? QStringLiteral("Target host name lookup timed out") : QStringLiteral("Target host not found");
    tellWaiting();
}

void TargetAddresses::tellWaiting()
{
    // A check told may ask again (the next protocol, the next entry): that
    // one waits for the next turn of the loop.
    std::vector<Waiting> waiting = std::exchange(m_waiting, {});
    for (Waiting &w : waiting) {
        if (w.context)
            w.done(*m_addresses, m_error, m_timedOut);
    }
}
