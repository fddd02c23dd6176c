// SPDX-License-Identifier: MIT
#pragma once

#include "hostlookup.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

class AresConfiguration;

// Host name lookups on c-ares, in the event loop of the thread that starts
// them, with no thread of their own: the hosts file first, then the name
// servers, for IPv4 and IPv6 addresses both.
//
// Each lookup has a c-ares channel of its own (AresConfiguration), so one
// whose name servers never answer holds up no other, however many there are,
// and abort() frees all of it at once: its query, its sockets, its timer.
// While no lookup runs the object holds no channel and no socket.
class AresHostLookup final : public QObject, public HostLookup
{
    Q_OBJECT

public:
    // The system's resolver configuration (resolv.conf), or these name
    // servers, each ADDRESS[:PORT] with an IPv6 address in brackets; with
    // one that AresConfiguration::nameServerProblem() rejects, every lookup
    // fails.
    explicit AresHostLookup(const QStringList &nameServers = {}, QObject *parent = nullptr);
    ~AresHostLookup() override;

    int start(const QString &host, QObject *context, Done done) override;
    void abort(int id) override;

    // Lookups started and neither answered nor given up.
    qsizetype activeLookups() const { return qsizetype(m_lookups.size()); }

private:
    class Lookup;

    void deliver(int id);

    std::shared_ptr<AresConfiguration> m_configuration;
    std::vector<std::unique_ptr<Lookup>> m_lookups;
    int m_lastId = 0;
};
