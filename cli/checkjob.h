// SPDX-License-Identifier: MIT
#pragma once

#include "areshostlookup.h"
#include "checkentry.h"
#include "checkresult.h"
#include "posixtcpclient.h"
#include "proxycheck.h"

#include <QList>
#include <QObject>

class CheckQueue;
struct CheckSettings;

// One of the check run's jobs: checks one entry at a time on a client of
// its own, taking the next from the queue as each entry is done. An entry
// written without a scheme is tried with each protocol asked for in turn,
// each a check of its own on a connection of its own, until one works; a
// proxy that cannot be reached at all is not tried again. Every connection
// is closed before the job's next is made.
class CheckJob final : public QObject
{
    Q_OBJECT

public:
    CheckJob(const CheckSettings &settings, const ProxyCheck::Settings &checkSettings, const CheckTarget &target,
        CheckQueue &queue, QObject *parent = nullptr);

    // With a judge for a target: the addresses it sees this machine from,
    // before the first start().
    void setOwnAddresses(const QByteArrayList &addresses) { m_ownAddresses = addresses; }

    // Checks entries until the queue is empty, then emits done().
    void start();
    // Drops the check under way at once; nothing more is emitted.
    void abort();
    // The place in the list of the entry under check, or -1.
    qsizetype entryUnderCheck() const { return m_index; }

Q_SIGNALS:
    void checked(const CheckResult &result);
    void done();

private:
    void checkNext();
    void checkNextLater();
    void tryNextProtocol();
    void onFinished(const CheckOutcome &finished);
    // Reads the judge's page of a working proxy: not working when the page
    // is in no known format or the proxy less anonymous than asked.
    void judgeAnonymity(CheckOutcome &outcome);

    const CheckSettings &m_settings;
    const QList<ProxyProtocol> &m_protocols; // for entries without a scheme
    const CheckTarget &m_target;
    QByteArrayList m_ownAddresses;
    CheckQueue &m_queue;
    AresHostLookup m_lookup;
    PosixTcpClient m_client;
    ProxyCheck m_check;
    CheckEntry m_entry;
    QList<ProxyProtocol> m_toTry; // for the entry under check
    qsizetype m_tried = 0;
    CheckResult m_result;
    qsizetype m_index = -1;
    bool m_aborted = false;
};
