// SPDX-License-Identifier: MIT
#include "areshostlookup.h"

#include "areschannel.h"
#include "aresconfiguration.h"

#include <QPointer>
#include <QUrl>

#include <ares.h>

#include <algorithm>
#include <limits>

#include <sys/socket.h>

// One lookup: its channel, and what it found until that is handed over.
class AresHostLookup::Lookup
{
public:
    Lookup(AresHostLookup &owner, int id, QObject *context, Done done)
        : m_owner(owner)
        , m_id(id)
        , m_context(context)
        , m_done(std::move(done))
    {
    }

    ~Lookup()
    {
        // Whatever c-ares says while it gives up is not heard.
        m_ended = true;
        m_channel.reset();
    }

    Lookup(const Lookup &) = delete;
    Lookup &operator=(const Lookup &) = delete;

    int id() const { return m_id; }

    // An address is its own answer: c-ares 1.18 would ask the name servers
    // for it as a name.
    void begin(const QHostAddress &address) { answer({address}, Failure::None); }

    // name is in the form name servers know (ASCII, an IDN in Punycode);
    // empty, it is no name any could know.
    void begin(const QByteArray &name)
    {
        if (!name.isEmpty())
            m_channel = std::make_unique<AresChannel>(*m_owner.m_configuration);
        if (!m_channel || !m_channel->get()) {
            answer({}, Failure::NotFound);
            return;
        }
        ares_addrinfo_hints hints{};
        hints.ai_family = AF_UNSPEC;
        ares_getaddrinfo(m_channel->get(), name.constData(), nullptr, &hints, &Lookup::answered, this);
        m_channel->watch();
    }

    // Hands what was found to the caller, unless its context is gone; the
    // lookup is over before that, so done may start another or destroy the
    // owner.
    static void handOver(std::unique_ptr<Lookup> lookup)
    {
        const QPointer<QObject> context = lookup->m_context;
        const Done done = std::move(lookup->m_done);
        const QList<QHostAddress> addresses = std::move(lookup->m_addresses);
        const Failure failure = lookup->m_failure;
        lookup.reset();
        if (context)
            done(addresses, failure);
    }

private:
    // From inside c-ares: takes note only, and hands over from an event of
    // its own.
    static void answered(void *argument, int status, int, ares_addrinfo *result)
    {
        auto *lookup = static_cast<Lookup *>(argument);
        QList<QHostAddress> addresses;
        if (result) {
            if (!lookup->m_ended) {
                for (const ares_addrinfo_node *node = result->nodes; node; node = node->ai_next) {
                    if (node->ai_family == AF_INET || node->ai_family == AF_INET6)
                        addresses.append(QHostAddress(node->ai_addr));
                }
            }
            ares_freeaddrinfo(result);
        }
        if (lookup->m_ended)
            return;
        if (!addresses.isEmpty())
            lookup->answer(addresses, Failure::None);
        else
            lookup->answer({}, status == ARES_ETIMEOUT ? Failure::TimedOut : Failure::NotFound);
    }

    void answer(const QList<QHostAddress> &addresses, Failure failure)
    {
        m_addresses = addresses;
        m_failure = failure;
        QMetaObject::invokeMethod(
            &m_owner, [owner = &m_owner, id = m_id] { owner->deliver(id); }, Qt::QueuedConnection);
    }

    AresHostLookup &m_owner;
    const int m_id;
    QPointer<QObject> m_context;
    Done m_done;
    QList<QHostAddress> m_addresses;
    Failure m_failure = Failure::NotFound;
    bool m_ended = false;
    std::unique_ptr<AresChannel> m_channel;
};

AresHostLookup::AresHostLookup(const QStringList &nameServers, QObject *parent)
    : QObject(parent)
    , m_configuration(AresConfiguration::forNameServers(nameServers))
{
}

AresHostLookup::~AresHostLookup() = default;

int AresHostLookup::start(const QString &host, QObject *context, Done done)
{
    m_lastId = m_lastId == std::numeric_limits<int>::max() ? 1 : m_lastId + 1;
    m_lookups.push_back(std::make_unique<Lookup>(*this, m_lastId, context, std::move(done)));
    Lookup &lookup = *m_lookups.back();
    // A name goes through QUrl's IDNA rules, as it did for Qt's own lookups,
    // which also turn away what cannot be a host name (a space, say) before
    // any server is asked.
    if (const QHostAddress address(host); !address.isNull())
        lookup.begin(address);
    else
        lookup.begin(QUrl::toAce(host));
    return m_lastId;
}

void AresHostLookup::abort(int id)
{
    const auto found
        = std::find_if(m_lookups.begin(), m_lookups.end(), [id](const auto &lookup) { return lookup->id() == id; });
    if (found == m_lookups.end())
        return;
    const std::unique_ptr<Lookup> lookup = std::move(*found);
    m_lookups.erase(found);
}

void AresHostLookup::deliver(int id)
{
    const auto found
        = std::find_if(m_lookups.begin(), m_lookups.end(), [id](const auto &lookup) { return lookup->id() == id; });
    if (found == m_lookups.end())
        return; // given up since
    std::unique_ptr<Lookup> lookup = std::move(*found);
    m_lookups.erase(found);
    Lookup::handOver(std::move(lookup)); // may destroy this
}
