// SPDX-License-Identifier: MIT
#include "areschannel.h"

#include "aresconfiguration.h"

#include <QSocketNotifier>
#include <QTimerEvent>

#include <ares.h>

#include <algorithm>
#include <limits>

namespace {

// Rounded up: a timer that fired before c-ares' time-out would find nothing
// to do and only come again.
int milliseconds(const timeval &time)
{
    const qint64 total = qint64(time.tv_sec) * 1000 + (time.tv_usec + 999) / 1000;
    return int(std::clamp<qint64>(total, 0, std::numeric_limits<int>::max()));
}

} // namespace

AresChannel::AresChannel(AresConfiguration &configuration)
    : m_configuration(configuration)
    , m_channel(configuration.take())
{
}

AresChannel::~AresChannel()
{
    // The notifiers go before c-ares closes their sockets.
    for (const Watched &watched : m_watched) {
        delete watched.reading;
        delete watched.writing;
    }
    m_watched.clear();
    if (m_channel.channel) {
        ares_cancel(m_channel.channel);
        m_configuration.giveBack(m_channel);
    }
}

void AresChannel::watch()
{
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int bits = get() ? ares_getsock(get(), sockets, ARES_GETSOCK_MAXNUM) : 0;
    int count = 0;
    while (count < ARES_GETSOCK_MAXNUM && (ARES_GETSOCK_READABLE(bits, count) || ARES_GETSOCK_WRITABLE(bits, count)))
        ++count;
    const auto waitedOn = [&](int socket) { return std::find(sockets, sockets + count, socket) != sockets + count; };

    // Sockets closed first: a new one may have the number of one just closed.
    for (qsizetype i = 0; i < m_watched.size();) {
        if (waitedOn(m_watched[i].socket)) {
            ++i;
            continue;
        }
        stopWatching(m_watched[i]);
        m_watched.remove(i);
    }
    for (int index = 0; index < count; ++index) {
        auto watched = std::find_if(
            m_watched.begin(), m_watched.end(), [&](const Watched &each) { return each.socket == sockets[index]; });
        if (watched == m_watched.end()) {
            m_watched.append(Watched{sockets[index]});
            watched = m_watched.end() - 1;
        }
        setWatching(*watched, ARES_GETSOCK_READABLE(bits, index), ARES_GETSOCK_WRITABLE(bits, index));
    }

    if (m_timer != 0)
        killTimer(m_timer);
    m_timer = 0;
    timeval room{};
    if (get()) {
        if (const timeval *next = ares_timeout(get(), nullptr, &room))
            m_timer = startTimer(milliseconds(*next), Qt::PreciseTimer);
    }
}

void AresChannel::setWatching(Watched &watched, bool reading, bool writing)
{
    const auto set = [this, &watched](QSocketNotifier *&notifier, QSocketNotifier::Type type, bool on) {
        if (notifier) {
            notifier->setEnabled(on);
            return;
        }
        if (!on)
            return;
        notifier = new QSocketNotifier(watched.socket, type, this);
        const int socket = watched.socket;
        const bool forReading = type == QSocketNotifier::Read;
        connect(notifier, &QSocketNotifier::activated, this, [this, socket, forReading] {
            process(forReading ? socket : ARES_SOCKET_BAD, forReading ? ARES_SOCKET_BAD : socket);
        });
    };
    set(watched.reading, QSocketNotifier::Read, reading);
    set(watched.writing, QSocketNotifier::Write, writing);
}

void AresChannel::stopWatching(Watched &watched)
{
    // Perhaps from inside the notifier's own signal: it goes once that is
    // over, and watches nothing until then.
    for (QSocketNotifier *notifier : {watched.reading, watched.writing}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    watched = {};
}

void AresChannel::process(int readable, int writable)
{
    ares_process_fd(get(), readable, writable);
    watch();
}

void AresChannel::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return;
    killTimer(m_timer);
    m_timer = 0;
    process(ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}
