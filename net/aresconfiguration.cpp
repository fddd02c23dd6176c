// SPDX-License-Identifier: MIT
#include "aresconfiguration.h"

#include "address.h"

#include <ares.h>

#include <atomic>
#include <map>

#include <arpa/inet.h>
#include <sys/socket.h>

namespace {

std::atomic<int> g_channelsInUse{0};

// What c-ares takes when resolv.conf says nothing, given here so that a
// list of name servers makes lookups that read no file of the system's but
// the hosts file.
constexpr int kTimeoutMs = 5000;
constexpr int kTries = 4;
constexpr int kDots = 1;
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
    for (ares_channel channel : m_idle)
        ares_destroy(channel);
    if (m_model)
        ares_destroy(m_model);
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

ares_channel AresConfiguration::take()
{
    ares_channel channel = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            channel = m_idle.back();
            m_idle.pop_back();
        } else {
            if (!m_model)
                m_model = makeModel();
            if (!m_model || ares_dup(&channel, m_model) != ARES_SUCCESS)
                return nullptr;
        }
    }
    ++g_channelsInUse;
    return channel;
}

void AresConfiguration::giveBack(ares_channel channel)
{
    if (!channel)
        return;
    --g_channelsInUse;
    if (idle(channel)) {
        const std::lock_guard lock(m_mutex);
        if (m_idle.size() < kIdleChannels) {
            m_idle.push_back(channel);
            return;
        }
    }
    ares_destroy(channel);
}

int AresConfiguration::channelsInUse()
{
    return g_channelsInUse.load();
}
