// SPDX-License-Identifier: MIT
#pragma once

#include "areshostlookup.h"
#include "checktarget.h"
#include "posixtcpclient.h"
#include "proxycheck.h"

#include <QByteArrayList>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

// The addresses this machine reaches the judge from, as the judge itself
// sees them: asked directly, without a proxy, once for each address family
// the judge's host has (IPv4 and IPv6 both when it has both), before a run
// checks any proxy against it.
class OwnAddresses final : public QObject
{
    Q_OBJECT

public:
    OwnAddresses(const CheckTarget &judge, const ProxyCheck::Settings &settings, const QStringList &nameServers,
        QObject *parent = nullptr);

    // done() comes from the event loop.
    void start();
    // Once done without an error: one or two addresses.
    const QByteArrayList &addresses() const { return m_addresses; }

Q_SIGNALS:
    // Empty when the judge was reached by at least one family; otherwise why
    // it could not be asked.
    void done(const QString &error);

private:
    void onLookedUp(const QList<QHostAddress> &addresses, HostLookup::Failure failure);
    void askNext();
    void onAnswered(const CheckOutcome &outcome);
    void finish();

    const CheckTarget &m_judge;
    AresHostLookup m_lookup;
    PosixTcpClient m_client;
    ProxyCheck m_check;
    QList<QHostAddress> m_toAsk; // one of each family
    QByteArrayList m_addresses;
    QString m_lastError;
    int m_lookupId = -1;
};
