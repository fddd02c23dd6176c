// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QSocketNotifier>

// Ctrl-C (SIGINT) and SIGTERM as events of the event loop: they are blocked
// for the whole process and read from a signal descriptor, so nothing runs
// inside a signal handler.
class StopSignals final : public QObject
{
    Q_OBJECT

public:
    // Blocks the signals in the calling thread and in every thread it
    // starts from then on: call it before any other thread starts.
    static void block();

    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    bool isValid() const { return m_descriptor >= 0; }

Q_SIGNALS:
    // The exit status the signal asks for: 128 and its number.
    void stopRequested(int exitStatus);

private:
    void onReadable();

    int m_descriptor = -1;
    QSocketNotifier *m_notifier = nullptr;
};
