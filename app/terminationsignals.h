// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl-C, a closed terminal) told from
// the event loop instead of ending the process where it stands, so that the
// program can end as closing its window does: every save asked for written
// first. A second such signal ends the process at once, as it would have
// without this.
//
// One at a time in a process.
class TerminationSignals final : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // The signal that came, or 0.
    int received() const { return m_received; }
    // Ends the process as the signal that came would have, had it not been
    // caught, so that whoever started it sees why it ended.
    [[noreturn]] void endAsReceived() const;

Q_SIGNALS:
    void arrived(int signalNumber);

private:
    int m_received = 0;
    QSocketNotifier *m_notifier = nullptr;
};
