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
// So each connection's socket is moved onto this one number (dup3), which
// the loop polls all along, and between connections an eventfd that never
// becomes readable stands in for it.
//
// Both of Qt's event loops on Linux, glib's and its own, hand poll() the
// numbers to watch on every turn, so they watch whatever the number refers
// to at that moment; tst_posixtcpclient runs under both and fails if that
// stops being so.
//
// The slot holds at most one socket. detach() closes it at once, so the
// connection is gone before anything else happens, the next connect
// included.
class SocketSlot final : public QObject
{
    Q_OBJECT

public:
    explicit SocketSlot(QObject *parent = nullptr);
    ~SocketSlot() override;

    int descriptor() const { return m_descriptor; }

    // Moves the socket onto the slot, closing its own number and any socket
    // the slot still held, and tells the attempt of its events until
    // detach(). False, with errno set, if it cannot be moved; the socket is
    // closed then too.
    bool attach(int socket, TcpAttempt &attempt);
    // Closes the attached socket now; its events are no longer told.
    void detach();

    // The run starts the next check while it handles the last one's reply,
    // whose connection is closed by then: the new attempt's connect is
    // looked at once that read event has been handled, still from the
    // event loop, rather than on a turn of the loop of its own.
    bool inReadEvent() const { return m_inReadEvent; }
    void checkConnectedAfterReadEvent(TcpAttempt &attempt) { m_toLookAt = &attempt; }
    // The attempt is going: nothing more of it.
    void forget(const TcpAttempt &attempt);

    // Reading is on while a socket is attached, unless turned off; writing
    // is off unless turned on.
    void setReading(bool on);
    void setWriting(bool on);

private:
    // Makes the stand-in and the slot's number and watches it; false, with
    // errno set, when the system has no descriptor to give.
    bool open();
    // Puts the stand-in back on the slot's number, which closes the socket.
    void closeAttached();

    int m_standIn = -1;
    int m_descriptor = -1;
    TcpAttempt *m_attempt = nullptr;
    bool m_inReadEvent = false;
    TcpAttempt *m_toLookAt = nullptr;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
};
