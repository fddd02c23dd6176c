// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QSocketNotifier>

class TcpAttempt;

// The one descriptor number through which the TCP client reaches each of its
// connections in turn.
//
// The event loop Qt runs on a desktop (glib's) wakes itself through an
// eventfd whenever a descriptor joins or leaves the set it polls, in case
// another thread is polling: a socket notifier of its own for each
// connection would cost a check four more system calls than it makes itself.
// So each connection's socket is moved onto this one number, which the loop
// polls all along, and between connections an eventfd that never becomes
// readable stands in for it.
class SocketSlot final : public QObject
{
    Q_OBJECT

public:
    explicit SocketSlot(QObject *parent = nullptr);
    ~SocketSlot() override;

    int descriptor() const { return m_descriptor; }

    // Moves the socket onto the slot, closing its own number and the socket
    // the slot held till then, and tells the attempt of its events until
    // detach(). False if it cannot be moved; the socket is closed then too.
    bool attach(int socket, TcpAttempt &attempt);
    // The attached socket is closed: at once, or, during a read event, once
    // that has been handled, so that a connection made meanwhile can send
    // its request first. Its events are no longer told either way.
    void detach();

    // The run starts the next check while it handles the last one's reply:
    // that attempt's connect is looked at once the read event has been
    // handled, still from the event loop, rather than on a turn of the loop
    // of its own; and, connected, moved onto the slot once its request has
    // gone.
    void lookAfterReadEvent(TcpAttempt &attempt) { m_toLookAt = &attempt; }
    void attachAfterConnected(TcpAttempt &attempt) { m_toAttach = &attempt; }
    // The attempt is going: nothing more of it.
    void forget(const TcpAttempt &attempt);

    // Reading is on while a socket is attached, unless turned off; writing
    // is off unless turned on.
    void setReading(bool on);
    void setWriting(bool on);

    bool inReadEvent() const { return m_inReadEvent; }

private:
    int m_standIn = -1;
    int m_descriptor = -1;
    void afterReadEvent();
    void closeAttached();

    TcpAttempt *m_attempt = nullptr;
    bool m_inReadEvent = false;
    bool m_closing = false; // the socket held is to be closed after the read event
    TcpAttempt *m_toLookAt = nullptr;
    TcpAttempt *m_toAttach = nullptr;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
};
