// SPDX-License-Identifier: MIT
#pragma once

#include <QSocketNotifier>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// Signals that would end the process (SIGTERM, SIGINT...) told from the event
// loop instead, so that the program can end in its own way, with what it
// owes written first. The handler only writes the signal's number down a
// pipe; arrived() runs on the event loop, once, for the first. A second
// signal of any of them ends the process at once, as it would have without
// this; so does any of them when the pipe could not be made.
//
// The handlers are the process's, and so is the pipe: one at a time.
class TerminationSignals
{
public:
    TerminationSignals(std::initializer_list<int> signalNumbers, std::function<void(int signalNumber)> arrived)
        : m_signals(signalNumbers)
        , m_arrived(std::move(arrived))
    {
        if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            qWarning("Cannot watch for termination signals: %s", qPrintable(qt_error_string(errno)));
            return;
        }
        m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { onReadable(); });
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // Caught once: the next one of any ends the process. The others are
        // held off while the handler puts them back to their default.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        s_watched = 0;
        for (const int signalNumber : m_signals) {
            sigaddset(&action.sa_mask, signalNumber);
            if (s_watched < kMostWatched)
                s_watchedSignals[s_watched++] = signalNumber;
        }
        for (const int signalNumber : m_signals) {
            if (::sigaction(signalNumber, &action, nullptr) != 0)
                qWarning("Cannot watch for signal %d: %s", signalNumber, qPrintable(qt_error_string(errno)));
        }
    }

    ~TerminationSignals()
    {
        for (const int signalNumber : m_signals)
            std::signal(signalNumber, SIG_DFL);
        m_notifier.reset();
        for (int &end : s_pipe) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
    }

    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // The signal that came, or 0.
    int received() const { return m_received; }

    // Ends the process as the signal that came would have, had it not been
    // caught, so that whoever started it sees why it ended.
    [[noreturn]] void endAsReceived() const
    {
        std::signal(m_received, SIG_DFL);
        std::raise(m_received);
        std::_Exit(128 + m_received); // should the signal be blocked
    }

private:
    static constexpr int kMostWatched = 8;
    // Constant-initialised, so the handler may read them.
    static inline int s_pipe[2] = {-1, -1};
    static inline int s_watchedSignals[kMostWatched] = {};
    static inline int s_watched = 0;

    static void onSignal(int signalNumber)
    {
        const int saved = errno;
        for (int i = 0; i < s_watched; ++i)
            std::signal(s_watchedSignals[i], SIG_DFL);
        const char number = char(signalNumber);
        (void)!::write(s_pipe[1], &number, 1);
        errno = saved;
    }

    void onReadable()
    {
        char number = 0;
        while (::read(s_pipe[0], &number, 1) == 1) {
            if (m_received == 0) {
                m_received = number;
                m_arrived(number);
            }
        }
    }

    std::vector<int> m_signals;
    std::function<void(int)> m_arrived;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_received = 0;
};
