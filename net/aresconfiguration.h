// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

struct ares_channeldata;

// Where the host lookups' c-ares channels come from. c-ares gives up queries
// only a whole channel at a time, so each lookup runs on a channel of its
// own, copied (ares_dup) from a model channel that is never asked anything:
// the system's resolver configuration is read into the model, not for every
// lookup, and read again when resolv.conf has changed (looked at no more
// than once a second), as when a laptop joins another network. Channels
// whose lookup is over are kept for the next few, since each new one costs
// a read of the random source c-ares seeds its query ids from, and its
// 74 KB of tables.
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

    struct Channel
    {
        ares_channeldata *channel = nullptr;
        quint64 model = 0; // which model it was copied from
    };

    // A channel with no query and no socket, null when c-ares cannot make
    // one. It goes back through giveBack(), on any thread.
    Channel take();
    // Takes back a channel from take() that has no query left.
    void giveBack(const Channel &taken);

    // Channels taken and not given back, in the whole process.
    static int channelsInUse();

    // Channels kept for later lookups, at most.
    static constexpr std::size_t kIdleChannels = 8;

private:
    // What tells a changed resolv.conf.
    struct FileStamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        bool operator==(const FileStamp &) const = default;
    };

    explicit AresConfiguration(const QStringList &nameServers);
    ares_channeldata *makeModel() const;
    // The system's configuration only: drops the model and the channels
    // made from it once resolv.conf has changed. m_mutex is held.
    void forgetModelIfResolvConfChanged();
    void dropModel();

    const QStringList m_nameServers;
    std::mutex m_mutex;
    ares_channeldata *m_model = nullptr;
    quint64 m_modelNumber = 0;
    std::vector<ares_channeldata *> m_idle; // copies of the model
    FileStamp m_resolvConf;
    std::chrono::steady_clock::time_point m_resolvConfSeenAt;
};
