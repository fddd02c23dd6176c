// SPDX-License-Identifier: MIT
#pragma once

#include "aresconfiguration.h"

#include <QObject>
#include <QVarLengthArray>

class QSocketNotifier;

// One c-ares channel driven by the Qt event loop of the thread that made it:
// a socket notifier for each socket c-ares waits on, a timer for its next
// time-out, and c-ares' processing when either fires. No threads.
//
// c-ares calls the callbacks of its queries from inside that processing, and
// from inside ares_getaddrinfo(): they must only take note, and leave what
// follows to an event of its own, since the channel must not be destroyed
// while c-ares is at work on it.
class AresChannel final : public QObject
{
public:
    // Takes a channel from the configuration, which must outlive this.
    explicit AresChannel(AresConfiguration &configuration);
    // Gives up whatever the channel still has going, its sockets closed and
    // the callbacks of its queries called from in here, and hands it back.
    ~AresChannel() override;

    // Null when c-ares could not make a channel.
    ares_channeldata *get() const { return m_channel.channel; }
    // Watches what c-ares waits for now; after each call that may have
    // started a query.
    void watch();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Watched
    {
        int socket = -1;
        QSocketNotifier *reading = nullptr;
        QSocketNotifier *writing = nullptr;
    };

    void process(int readable, int writable);
    void setWatching(Watched &watched, bool reading, bool writing);
    void stopWatching(Watched &watched);

    AresConfiguration &m_configuration;
    const AresConfiguration::Channel m_channel;
    // One UDP socket for each name server asked, and a TCP one for an
    // answer too long for UDP.
    QVarLengthArray<Watched, 2> m_watched;
    int m_timer = 0;
};
