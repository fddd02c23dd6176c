// SPDX-License-Identifier: MIT
#pragma once

#include "areshostlookup.h"
#include "checkentry.h"
#include "checkresult.h"
#include "posixtcpclient.h"
#include "proxycheck.h"

#include <QList>
#include <QObject>

class EntrySource;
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
    // What the job tells the run it works for, as it happens.
    class Listener
    {
    public:
        virtual void checked(const CheckResult &result) = 0;
        // No entry waits now: start() again once one does.
        virtual void waiting(CheckJob &job) = 0;
        // Every entry of the lists is handed out.
        virtual void done(CheckJob &job) = 0;

    protected:
        ~Listener() = default;
    };

    CheckJob(const CheckSettings &settings, const ProxyCheck::Settings &checkSettings, const CheckTarget &target,
        EntrySource &source, Listener &listener, QObject *parent = nullptr);

    // With a judge for a target: the addresses it sees this machine from,
    // before the first start().
    void setOwnAddresses(const QByteArrayList &addresses) { m_ownAddresses = addresses; }

    // Checks entries until none waits, then tells the listener why.
    void start();
    // Drops the check under way at once; nothing more is told.
    void abort();
    // The place in the lists of the entry under check, or -1; its bytes.
    qsizetype entryUnderCheck() const { return m_index; }
    const QByteArray &entryBytes() const { return m_result.entry; }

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
    EntrySource &m_source;
    Listener &m_listener;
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
