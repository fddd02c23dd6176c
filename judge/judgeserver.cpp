// SPDX-License-Identifier: MIT
#include "judgeserver.h"

#include "judgelog.h"
#include "listenaddress.h"

#include <QDateTime>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace {

// Accepted in one turn at most, so that the connections already open get
// their turn too under a flood.
constexpr int kAcceptsATurn = 64;
// Out of descriptors, accepting is tried again after this long, or as soon
// as a connection closes.
constexpr std::chrono::milliseconds kAcceptRetry{100};
// A free port found for one family may be taken in the other; so many
// tries, then the error stands.
constexpr int kFreePortTries = 16;

// Reads the clock the timer descriptor runs on, so a deadline worked out from it can go to the
// kernel unchanged, and setting the system's time moves neither.
qint64 nowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

JudgePeer peerOf(const sockaddr_storage &address)
{
    // Zeroed, so that a family other than the two below gives an empty address, with port 0.
    char text[INET6_ADDRSTRLEN] = {};
    JudgePeer peer;
    if (address.ss_family == AF_INET) {
        const auto &in = reinterpret_cast<const sockaddr_in &>(address);
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        peer.port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(address);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        peer.port = ntohs(in6.sin6_port);
    }
    peer.address = QByteArray(text);
    return peer;
}

QByteArray urlOf(int family, const QByteArray &address, quint16 port)
{
    const QByteArray host = family == AF_INET6 ? '[' + address + ']' : address;
    return "http://" + host + ':' + QByteArray::number(port) + '/';
}

QString describe(int family, const QByteArray &address, quint16 port, int error)
{
    const QByteArray where = family == AF_INET6 ? '[' + address + ']' : address;
    return QStringLiteral("cannot listen on %1:%2: %3")
        .arg(QString::fromLatin1(where))
        .arg(port)
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

// The function handed to the connection holds this slot's address, so a slot must stay where it
// was made: it is built in place in m_open and afterwards only spliced between lists.
JudgeServer::Slot::Slot(JudgeServer &server, int socket, JudgePeer peer)
    : connection(socket, std::move(peer), server.m_events, server.m_log,
        [this, &server](JudgeConnection::Progress progress) { server.onProgress(*this, progress); })
{
}

JudgeServer::JudgeServer(std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_timeoutNs(qint64(timeout.count()) * 1'000'000)
    , m_events([this] { afterBatch(); })
{
    m_timer.server = this;
}

JudgeServer::~JudgeServer()
{
    closeAll();
}

// Clearing the lists closes the connections through their destructors, which do not report
// progress, so onProgress() is not entered here. Since it frees watchers at once, it must not run
// while the events of a turn are being told.
void JudgeServer::closeAll()
{
    m_open.clear();
    m_closed.clear();
    closeListeners();
    if (m_timerDescriptor >= 0)
        ::close(m_timerDescriptor);
    m_timerDescriptor = -1;
    // 0 stands for not armed. The old time, if kept, could make armTimer() take the next
    // descriptor for one already armed.
    m_timerArmedAt = 0;
}

void JudgeServer::closeListeners()
{
    for (const std::unique_ptr<Listener> &listener : m_listeners)
        ::close(listener->socket);
    m_listeners.clear();
    // Listeners join the set with no events asked for; were this still true, setAccepting(true)
    // would return early and leave the new ones unwatched.
    m_accepting = false;
}

// Starts afresh at each call. The timer is watched first, then the sockets are bound, and
// accepting is turned on only when all of them stand. A failure closes everything again and leaves
// its reason in error.
bool JudgeServer::listen(const ListenAddress &where, QString &error)
{
    closeAll();
    if (!m_events.isValid()) {
        error = QStringLiteral("cannot watch sockets: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_timerDescriptor = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timerDescriptor < 0 || !m_events.add(m_timerDescriptor, EPOLLIN, m_timer)) {
        error = QStringLiteral("cannot make a timer: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        closeAll();
        return false;
    }
    bool listening = false;
    if (!where.address.isEmpty()) {
        listening = listenOn(where.address.contains(':') ? AF_INET6 : AF_INET, where.address, where.port, error) == 0;
    } else {
        // Each family on a socket of its own, so that an IPv4 peer shows as
        // 192.0.2.7 rather than ::ffff:192.0.2.7. A system without IPv6
        // serves IPv4 alone.
        for (int tries = 0; !listening && tries < kFreePortTries; ++tries) {
            // Gives up the IPv4 socket of the try before, so that the kernel can pick another
            // port.
            closeListeners();
            if (listenOn(AF_INET, "0.0.0.0", where.port, error) != 0)
                break;
            // Asks for the port IPv4 has got, not where.port: if port 0 gave 40001 there, IPv6
            // must have 40001 too, so that both URLs show the same port.
            const int failed = listenOn(AF_INET6, "::", m_port, error);
            listening = failed == 0 || failed == EAFNOSUPPORT || failed == EADDRNOTAVAIL;
            // Another try helps only if the port was taken and any port will do; a fixed one would
            // be asked for again unchanged.
            if (failed != EADDRINUSE || where.port != 0)
                break;
        }
    }
    if (!listening) {
        closeAll();
        return false;
    }
    // A system without IPv6 has left a message here although listening succeeded.
    error.clear();
    setAccepting(true);
    return true;
}

// Gives 0, or the errno of the step that failed, by which listen() decides whether to go on
// without IPv6 or try another port. The listener joins m_listeners only after every step has
// succeeded.
int JudgeServer::listenOn(int family, const QByteArray &address, quint16 port, QString &error)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto &in = reinterpret_cast<sockaddr_in &>(storage);
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        ::inet_pton(AF_INET, address.constData(), &in.sin_addr);
        length = sizeof in;
    } else {
        auto &in6 = reinterpret_cast<sockaddr_in6 &>(storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        ::inet_pton(AF_INET6, address.constData(), &in6.sin6_addr);
        length = sizeof in6;
    }
    const int socket = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        const int failed = errno;
        error = describe(family, address, port, failed);
        return failed;
    }
    const int on = 1;
    // A restart finds the port free although the last run's connections
    // linger in TIME_WAIT; a second listener on the port is still refused.
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (family == AF_INET6)
        ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    auto listener = std::make_unique<Listener>();
    listener->server = this;
    listener->socket = socket;
    // getsockname() overwrites storage with the port really bound, which matters when 0 was asked
    // for. The socket is added with no events, to wait for setAccepting().
    if (::bind(socket, reinterpret_cast<const sockaddr *>(&storage), length) != 0 || ::listen(socket, kBacklog) != 0
        || ::getsockname(socket, reinterpret_cast<sockaddr *>(&storage), &length) != 0
        || !m_events.add(socket, 0, *listener)) {
        // Kept before describe() and close(), either of which may change errno.
        const int failed = errno;
        error = describe(family, address, port, failed);
        ::close(socket);
        return failed;
    }
    m_port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in &>(storage).sin_port
                                     : reinterpret_cast<sockaddr_in6 &>(storage).sin6_port);
    listener->url = urlOf(family, address, m_port);
    m_listeners.push_back(std::move(listener));
    return 0;
}

QByteArrayList JudgeServer::urls() const
{
    QByteArrayList all;
    for (const std::unique_ptr<Listener> &listener : m_listeners)
        all.append(listener->url);
    return all;
}

void JudgeServer::setLog(std::function<void(const QByteArray &line)> log)
{
    // Wrapped in the lambda below, an empty function would make m_log look set, and the first
    // request logged would throw.
    if (!log) {
        m_log = nullptr;
        return;
    }
    m_log = [log = std::move(log)](
                const JudgePeer &peer, QByteArrayView method, QByteArrayView target, QByteArrayView status) {
        log(JudgeLog::line(QDateTime::currentDateTimeUtc(), peer, method, target, status));
    };
}

// Takes connections until the backlog is empty, the turn's share is used up or accepting is turned
// off within the loop. What is left waits for a later turn, as the set is level-triggered.
void JudgeServer::acceptFrom(Listener &listener)
{
    for (int i = 0; i < kAcceptsATurn && m_accepting; ++i) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int socket
            = ::accept4(listener.socket, reinterpret_cast<sockaddr *>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            switch (errno) {
            case EAGAIN:
#if EWOULDBLOCK != EAGAIN
            case EWOULDBLOCK:
#endif
                return;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                // The backlog keeps the connections; a closed one makes room.
                m_outOfDescriptors = true;
                // The waiting connection keeps the listener readable, so without this each turn
                // would wake at once only to fail again.
                setAccepting(false);
                QTimer::singleShot(kAcceptRetry, this, [this] {
                    m_outOfDescriptors = false;
                    afterBatch();
                });
                return;
            default:
                // The connection failed before it was taken (ECONNABORTED,
                // a network error): the next one.
                continue;
            }
        }
        Slot &slot = m_open.emplace_back(*this, socket, peerOf(address));
        // The place and deadline must be set before start(), which may read, answer and close in
        // one go: onProgress() then splices the slot by its place. Even so the slot stays
        // allocated, in m_closed, until afterBatch().
        slot.place = std::prev(m_open.end());
        slot.deadline = nowNs() + m_timeoutNs;
        m_mostConnections = qMax(m_mostConnections, openConnections());
        if (openConnections() >= kMostConnections)
            setAccepting(false);
        slot.connection.start();
    }
}

void JudgeServer::setAccepting(bool on)
{
    if (m_accepting == on)
        return;
    m_accepting = on;
    for (const std::unique_ptr<Listener> &listener : m_listeners)
        m_events.change(listener->socket, on ? std::uint32_t(EPOLLIN) : 0, *listener);
}

// Called from inside the connection, which goes on running after it returns. A finished slot is
// therefore moved to m_closed rather than freed.
void JudgeServer::onProgress(Slot &slot, JudgeConnection::Progress progress)
{
    switch (progress) {
    case JudgeConnection::Progress::NextPhase:
        slot.deadline = nowNs() + m_timeoutNs;
        // The newest deadline is also the latest, so the slot goes to the end and m_open stays
        // sorted. With a time-out of 10 s, a slot due at 10 whose head is in at 5 becomes due at
        // 15 and moves behind one due at 12. Splicing leaves slot.place valid.
        m_open.splice(m_open.end(), m_open, slot.place);
        break;
    case JudgeConnection::Progress::Done:
        m_closed.splice(m_closed.end(), m_open, slot.place);
        break;
    }
}

void JudgeServer::onTimer()
{
    // Reading the count makes the descriptor unreadable again; otherwise the level-triggered set
    // would tell of it every turn.
    quint64 expirations = 0;
    (void)!::read(m_timerDescriptor, &expirations, sizeof expirations);
    m_timerArmedAt = 0;
    const qint64 now = nowNs();
    // The list is sorted by deadline, so the first slot not yet due ends the search.
    while (!m_open.empty() && m_open.front().deadline <= now) {
        Slot &slot = m_open.front();
        slot.connection.expire();
        // expire() closes without reporting Done, so the slot is moved here; left in front, it
        // would be found due again without end.
        m_closed.splice(m_closed.end(), m_open, slot.place);
    }
}

// Frees the slots closed since the last call, now that no event of the turn can name them, then
// resumes accepting if there is room and sets the timer for the earliest deadline left.
void JudgeServer::afterBatch()
{
    // A connection closed: its descriptor is free for the next.
    if (!m_closed.empty())
        m_outOfDescriptors = false;
    m_closed.clear();
    // Accepting stops for two reasons, too many connections or too few descriptors, and both must
    // be over. Without listeners there is nothing to resume.
    if (!m_accepting && !m_outOfDescriptors && !m_listeners.empty() && openConnections() < kMostConnections)
        setAccepting(true);
    armTimer();
}

void JudgeServer::armTimer()
{
    if (m_open.empty() || m_timerDescriptor < 0)
        return;
    const qint64 due = m_open.front().deadline;
    // Deadlines only grow down the list: a timer armed for an earlier one
    // that has closed since fires early, finds nothing due and is armed
    // again, which costs less than arming it at every close.
    if (m_timerArmedAt != 0 && m_timerArmedAt <= due)
        return;
    itimerspec when{};
    // An absolute time split in two: 2,500,000,000 ns is 2 s and 500,000,000 ns. One already past
    // fires at once.
    when.it_value.tv_sec = time_t(due / 1'000'000'000);
    when.it_value.tv_nsec = long(due % 1'000'000'000);
    // Noted only on success, so that after a failure the next afterBatch() tries again.
    if (::timerfd_settime(m_timerDescriptor, TFD_TIMER_ABSTIME, &when, nullptr) == 0)
        m_timerArmedAt = due;
}
