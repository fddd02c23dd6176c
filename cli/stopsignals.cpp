// SPDX-License-Identifier: MIT
#include "stopsignals.h"

#include <csignal>

#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Turns the two signals into stopRequested: block() keeps them pending, and the descriptor made by
// the constructor hands them to onReadable() on the event loop. block() has to come first, as an
// unblocked signal still takes its usual action.
sigset_t stopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

void StopSignals::block()
{
    const sigset_t set = stopSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    const sigset_t set = stopSet();
    m_descriptor = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_descriptor < 0) {
        // Without the descriptor, the signals end the process as usual.
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    m_notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::onReadable);
}

StopSignals::~StopSignals()
{
    // Deleted before the descriptor is closed, so the notifier never watches a closed one.
    delete m_notifier;
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void StopSignals::onReadable()
{
    signalfd_siginfo info{};
    if (::read(m_descriptor, &info, sizeof info) != ssize_t(sizeof info))
        return;
    // SIGINT, number 2, gives 130; SIGTERM, number 15, gives 143.
    Q_EMIT stopRequested(128 + int(info.ssi_signo));
}
