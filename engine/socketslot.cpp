// SPDX-License-Identifier: MIT
#include "socketslot.h"

#include "tcpattempt.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

SocketSlot::SocketSlot(QObject *parent)
    : QObject(parent)
    , m_standIn(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_descriptor(::fcntl(m_standIn, F_DUPFD_CLOEXEC, 0))
{
    m_readable = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    m_writable = new QSocketNotifier(m_descriptor, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_readable, &QSocketNotifier::activated, this, [this] {
        if (!m_attempt)
            return;
        m_inReadEvent = true;
        m_attempt->onReadable(); // may destroy the attempt and start the next
        m_inReadEvent = false;
        // The run starts the next check while it handles the last one's
        // reply: its connect is looked at now, still from the event loop,
        // rather than on a turn of the loop of its own.
        if (m_attempt && m_attempt->awaitsConnectCheck())
            m_attempt->checkConnected();
    });
    connect(m_writable, &QSocketNotifier::activated, this, [this] {
        if (m_attempt)
            m_attempt->onWritable();
    });
}

SocketSlot::~SocketSlot()
{
    delete m_readable;
    delete m_writable;
    ::close(m_descriptor);
    ::close(m_standIn);
}

bool SocketSlot::attach(int socket, TcpAttempt &attempt)
{
    const bool moved = m_descriptor >= 0 && ::dup3(socket, m_descriptor, O_CLOEXEC) == m_descriptor;
    ::close(socket);
    if (!moved)
        return false;
    m_attempt = &attempt;
    setReading(true);
    return true;
}

void SocketSlot::detach()
{
    if (!m_attempt)
        return;
    m_attempt = nullptr;
    setWriting(false);
    ::dup3(m_standIn, m_descriptor, O_CLOEXEC); // closes the socket
}

void SocketSlot::setReading(bool on)
{
    // Each change costs the event loop a wake-up: only when it is one.
    if (m_readable->isEnabled() != on)
        m_readable->setEnabled(on);
}

void SocketSlot::setWriting(bool on)
{
    if (m_writable->isEnabled() != on)
        m_writable->setEnabled(on);
}
