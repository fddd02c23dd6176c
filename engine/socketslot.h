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

    // Moves the socket onto the slot, closing its own number, and tells the
    // attempt of its events until detach(). False if it cannot be moved; the
    // socket is closed then too.
    bool attach(int socket, TcpAttempt &attempt);
    // Closes the attached socket; the stand-in takes its place.
    void detach();

    // Reading is on while a socket is attached, unless turned off; writing
    // is off unless turned on.
    void setReading(bool on);
    void setWriting(bool on);

    // A read event of the attached socket is being handled: an attempt
    // attached meanwhile is looked at once it has been.
    bool inReadEvent() const { return m_inReadEvent; }

private:
    int m_standIn = -1;
    int m_descriptor = -1;
    TcpAttempt *m_attempt = nullptr;
    bool m_inReadEvent = false;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
};
