// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

struct ares_channeldata;

// Where the host lookups' c-ares channels come from. c-ares gives up queries
// only a whole channel at a time, so each lookup runs on a channel of its
// own, copied (ares_dup) from a model channel that is never asked anything:
// the system's resolver configuration is read once, into the model, not for
// every lookup. Channels whose lookup is over are kept for the next few,
// since each new one costs a read of the random source c-ares seeds its
// query ids from, and its 74 KB of tables.
//
// One configuration for each list of name servers in the process, shared by
// every lookup object that uses it, on whatever thread; it lasts as long as
// one of them holds it.
class AresConfiguration
{
public:
    // The configuration for these name servers, each ADDRESS[:PORT] with an
    // IPv6 address in brackets, or the system's (resolv.conf) when the list
    // is empty. A list with an entry nameServerProblem() rejects gives no
    // channel.
    static std::shared_ptr<AresConfiguration> forNameServers(const QStringList &nameServers);
    // Why the name server cannot be used, or an empty string.
    static QString nameServerProblem(const QString &server);

    ~AresConfiguration();
    AresConfiguration(const AresConfiguration &) = delete;
    AresConfiguration &operator=(const AresConfiguration &) = delete;

    // A channel with no query and no socket, null when c-ares cannot make
    // one. It goes back through giveBack(), on any thread.
    ares_channeldata *take();
    // Takes back a channel from take() that has no query left.
    void giveBack(ares_channeldata *channel);

    // Channels taken and not given back, in the whole process.
    static int channelsInUse();

    // Channels kept for later lookups, at most.
    static constexpr std::size_t kIdleChannels = 8;

private:
    explicit AresConfiguration(const QStringList &nameServers);
    ares_channeldata *makeModel() const;

    const QStringList m_nameServers;
    std::mutex m_mutex;
    bool m_modelTried = false;
    ares_channeldata *m_model = nullptr;
    std::vector<ares_channeldata *> m_idle;
};
