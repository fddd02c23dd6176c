// SPDX-License-Identifier: MIT
#include "terminationsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Turns the three signals into an event-loop notice: the handler writes a byte to the pipe, the
// notifier wakes the loop, and the first number read is kept and emitted as arrived(). The pipe is
// shared by the whole process, so only one instance may exist at a time.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler only writes the signal's number down this pipe; everything
// else happens on the event loop.
int g_pipe[2] = {-1, -1};

extern "C" void onSignal(int signalNumber)
{
    // The handler may interrupt code that has yet to read errno.
    const int saved = errno;
    const char number = char(signalNumber);
    (void)!::write(g_pipe[1], &number, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Cannot watch for termination signals: %s", qPrintable(qt_error_string(errno)));
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char number = 0;
        // Drains the pipe. It is non-blocking, so the read that finds it empty fails instead of
        // stalling the event loop.
        while (::read(g_pipe[0], &number, 1) == 1) {
            if (m_received == 0) {
                m_received = number;
                Q_EMIT arrived(number);
            }
        }
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Caught once: the next one ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signalNumber : kSignals) {
        if (::sigaction(signalNumber, &action, nullptr) != 0)
            qWarning("Cannot watch for signal %d: %s", signalNumber, qPrintable(qt_error_string(errno)));
    }
}

TerminationSignals::~TerminationSignals()
{
    // Handlers go first, so that none can write to a closed or reused descriptor.
    for (const int signalNumber : kSignals)
        std::signal(signalNumber, SIG_DFL);
    delete m_notifier;
    for (int &end : g_pipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

// Call only when received() is not 0.
void TerminationSignals::endAsReceived() const
{
    std::signal(m_received, SIG_DFL);
    std::raise(m_received);
    // SIGTERM, 15, gives status 143.
    std::_Exit(128 + m_received); // should the signal be blocked
}
