// SPDX-License-Identifier: MIT
#include "aresconfiguration.h"

#include "address.h"

#include <ares.h>

#include <atomic>
#include <map>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

std::atomic<int> g_channelsInUse{0};

// What c-ares takes when resolv.conf says nothing, given here so that a
// list of name servers makes lookups that read no file of the system's but
// the hosts file.
constexpr int kTimeoutMs = 5000;
constexpr int kTries = 4;
constexpr int kDots = 1;
// c-ares reads the system's configuration from here.
constexpr char kResolvConf[] = "/etc/resolv.conf";
constexpr auto kResolvConfLookedAtEvery = std::chrono::seconds(1);

// The hosts file first, as the system's "files" source, then the name
// servers. Given, it also spares c-ares reading nsswitch.conf.
char kLookups[] = "fb";

struct ParsedServer
{
    ares_addr_port_node node{};
    QString problem;
};

bool readAddress(int family, const QString &text, void *address)
{
    return !text.isEmpty() && ::inet_pton(family, text.toLatin1().constData(), address) == 1;
}

ParsedServer parseNameServer(const QString &server)
{
    ParsedServer parsed;
    ares_addr_port_node &node = parsed.node;
    QStringView rest;
    bool read = false;
    if (server.startsWith(u'[')) {
        const qsizetype close = server.indexOf(u']');
        if (close > 0) {
            node.family = AF_INET6;
            read = readAddress(AF_INET6, server.mid(1, close - 1), &node.addr.addr6);
            rest = QStringView(server).sliced(close + 1);
        }
    } else {
        const qsizetype colon = server.indexOf(u':');
        node.family = AF_INET;
        read = readAddress(AF_INET, colon < 0 ? server : server.left(colon), &node.addr.addr4);
        if (colon >= 0)
            rest = QStringView(server).sliced(colon);
    }
    if (!read) {
        parsed.problem = QStringLiteral("Not an IPv4 address or an IPv6 address in brackets: ") + server;
        return parsed;
    }
    if (!rest.isEmpty()) {
        const std::optional<quint16> port = rest.startsWith(u':') ? Address::portNumber(rest.sliced(1)) : std::nullopt;
        if (!port) {
            parsed.problem = Address::kInvalidPort + QStringLiteral(": ") + server;
            return parsed;
        }
        node.udp_port = *port;
        node.tcp_port = *port;
    }
    return parsed;
}

// No query left on the channel: c-ares keeps no time-out for it then.
bool idle(ares_channel channel)
{
    timeval room{};
    return ares_timeout(channel, nullptr, &room) == nullptr;
}

} // namespace

std::shared_ptr<AresConfiguration> AresConfiguration::forNameServers(const QStringList &nameServers)
{
    // Nothing to do on Linux, but c-ares asks for it once, before any channel.
    static const int initialised = ares_library_init(ARES_LIB_INIT_ALL);
    Q_UNUSED(initialised);

    static std::mutex mutex;
    static std::map<QString, std::weak_ptr<AresConfiguration>> known;
    const std::lock_guard lock(mutex);
    std::weak_ptr<AresConfiguration> &entry = known[nameServers.join(u',')];
    std::shared_ptr<AresConfiguration> configuration = entry.lock();
    if (!configuration) {
        configuration.reset(new AresConfiguration(nameServers));
        entry = configuration;
    }
    return configuration;
}

QString AresConfiguration::nameServerProblem(const QString &server)
{
    return parseNameServer(server).problem;
}

AresConfiguration::AresConfiguration(const QStringList &nameServers)
    : m_nameServers(nameServers)
{
}

AresConfiguration::~AresConfiguration()
{
    dropModel();
}

void AresConfiguration::dropModel()
{
    for (ares_channel channel : m_idle)
        ares_destroy(channel);
    m_idle.clear();
    if (m_model)
        ares_destroy(m_model);
    m_model = nullptr;
}

void AresConfiguration::forgetModelIfResolvConfChanged()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_model && now - m_resolvConfSeenAt < kResolvConfLookedAtEvery)
        return;
    m_resolvConfSeenAt = now;
    FileStamp stamp;
    struct stat file;
    if (::stat(kResolvConf, &file) == 0)
        stamp = {quint64(file.st_dev), quint64(file.st_ino), qint64(file.st_size),
            qint64(file.st_mtim.tv_sec) * 1'000'000'000 + file.st_mtim.tv_nsec};
    if (stamp == m_resolvConf)
        return;
    m_resolvConf = stamp;
    dropModel();
}

ares_channel AresConfiguration::makeModel() const
{
    ares_options options{};
    options.lookups = kLookups;
    int mask = ARES_OPT_LOOKUPS;
    std::vector<ares_addr_port_node> servers;
    if (!m_nameServers.isEmpty()) {
        for (const QString &server : m_nameServers) {
            ParsedServer parsed = parseNameServer(server);
            if (!parsed.problem.isEmpty())
                return nullptr;
            servers.push_back(parsed.node);
        }
        for (std::size_t i = 0; i + 1 < servers.size(); ++i)
            servers[i].next = &servers[i + 1];
        // Everything resolv.conf could set is given, so c-ares does not read
        // it; the servers themselves, with their ports, come after.
        options.timeout = kTimeoutMs;
        options.tries = kTries;
        options.ndots = kDots;
        mask |= ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_NDOTS | ARES_OPT_SERVERS
            | ARES_OPT_DOMAINS | ARES_OPT_SORTLIST;
    }
    ares_channel channel = nullptr;
    if (ares_init_options(&channel, &options, mask) != ARES_SUCCESS)
        return nullptr;
    if (!servers.empty() && ares_set_servers_ports(channel, servers.data()) != ARES_SUCCESS) {
        ares_destroy(channel);
        return nullptr;
    }
    return channel;
}

AresConfiguration::Channel AresConfiguration::take()
{
    Channel taken;
    {
        const std::lock_guard lock(m_mutex);
        if (m_nameServers.isEmpty())
            forgetModelIfResolvConfChanged();
        if (!m_idle.empty()) {
            taken.channel = m_idle.back();
            m_idle.pop_back();
        } else {
            if (!m_model) {
                m_model = makeModel();
                ++m_modelNumber;
            }
            if (!m_model || ares_dup(&taken.channel, m_model) != ARES_SUCCESS)
                return {};
        }
        taken.model = m_modelNumber;
    }
    ++g_channelsInUse;
    return taken;
}

void AresConfiguration::giveBack(const Channel &taken)
{
    if (!taken.channel)
        return;
    --g_channelsInUse;
    if (idle(taken.channel)) {
        const std::lock_guard lock(m_mutex);
        if (taken.model == m_modelNumber && m_model && m_idle.size() < kIdleChannels) {
            m_idle.push_back(taken.channel);
            return;
        }
    }
    ares_destroy(taken.channel);
}

int AresConfiguration::channelsInUse()
{
    return g_channelsInUse.load();
}
