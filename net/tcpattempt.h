// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QVarLengthArray>

#include <sys/socket.h>

#include "deadlinequeue.h"
#include "hostlookup.h"
#include "tcpclient.h"

class SocketSlot;

// One connection attempt of the TCP client and, once it is made, the
// connection: the host's addresses are tried in turn with a non-blocking
// connect() of our own, and the connected socket is then written and read
// directly, through the client's socket slot.
//
// Everything of the attempt belongs to this object: destroying it closes the
// socket and drops its lookup, its deadlines (on the thread's one queue) and
// every call still queued for it, so nothing of a closed connection can come later. It may be destroyed
// from inside any of its own signals.
//
// It reports as the client it belongs to: after start(), exactly one of the
// client's connected() or errorOccurred() follows, and after connected(),
// dataArrived() as bytes come and errorOccurred() once, when the connection
// fails or the peer closes it; always from the event loop, never from
// inside a call made on the attempt.
//
// QTcpSocket is not used. When a peer resets the connection right after
// accepting it, before the event loop has seen the connect finish, QTcpSocket
// calls connect() again on the reset socket, which opens a new connection,
// tens of thousands a second; and taking over a connected socket costs it
// half a dozen system calls, more than the whole check needs.
class TcpAttempt final : public QObject
{
public:
    using Error = TcpClient::Error;

    // Received bytes go to the end of received, never beyond receiveLimit
    // bytes: reading waits until the client takes some.
    TcpAttempt(TcpClient &client, SocketSlot &slot, HostLookup &lookup, QByteArray &received, qsizetype receiveLimit);
    ~TcpAttempt() override;

    // Starts connecting. A host name's lookup may take timeoutMs from now,
    // and the connect, once it starts, timeoutMs of its own; the attempt
    // fails with LookupTimedOut or TimedOut when either runs out.
    void start(const QString &host, quint16 port, int timeoutMs);
    // Fails from the event loop without trying anything.
    void failLater(Error error, const QString &description);

    // Sends the bytes, in the background if the socket cannot take them all
    // at once. Before connected(), the attempt fails.
    void send(QByteArrayView bytes);
    // The owner has taken some of what was received: reading goes on.
    void resumeReading();

private:
    friend class SocketSlot; // tells of the socket's events

    bool attachToSlot(int descriptor);
    void onLookedUp(const QList<QHostAddress> &addresses, HostLookup::Failure failure);
    // Connects to the next address; reports failure when none is left, at
    // once or from the event loop as the caller is or is not in it.
    void connectNext(bool inEventLoop);
    // Looks whether the connect has finished, one way or the other.
    void checkConnected();
    void connectFailed(int error);
    void onLookupTimeout();
    void onConnectTimeout();
    void onWritable();
    void onReadable();
    void writePending();
    // Sends what the socket takes now: how much, or -1 once it has failed.
    qsizetype write(QByteArrayView bytes);
    void closeSocket();
    void fail(Error error, const QString &description);
    void failFromErrno(int error, bool inEventLoop);

    TcpClient &m_client;
    SocketSlot &m_slot;
    HostLookup &m_lookup;
    QByteArray &m_received;
    const qsizetype m_receiveLimit;

    struct SocketAddress
    {
        sockaddr_storage storage;
        socklen_t length;
    };

    quint16 m_port = 0;
    QVarLengthArray<SocketAddress, 1> m_addresses; // still to try
    qsizetype m_nextAddress = 0;
    int m_lookupId = -1;
    int m_timeoutMs = 0;
    Deadline m_lookupDeadline;
    Deadline m_connectDeadline;
    Deadline m_connectCheck; // of no duration: the next turn of the event loop
    int m_lastErrno = 0;
    QByteArray m_unsent;
    bool m_attached = false; // a socket of this attempt is in the slot
    bool m_connected = false;
    bool m_ended = false; // failed once; nothing more is reported
};
