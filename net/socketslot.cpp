// SPDX-License-Identifier: MIT
#include "socketslot.h"

#include "tcpattempt.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// dup3 fails for a moment only while another thread is opening a file on
// the same number (EBUSY), or when a signal comes in.
int moveDescriptor(int from, int to)
{
    int moved;
    do {
        moved = ::dup3(from, to, O_CLOEXEC);
    } while (moved < 0 && (errno == EINTR || errno == EBUSY));
    return moved;
}

} // namespace

SocketSlot::SocketSlot(QObject *parent)
    : QObject(parent)
{
    open();
}

SocketSlot::~SocketSlot()
{
    delete m_readable;
    delete m_writable;
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    if (m_standIn >= 0)
        ::close(m_standIn);
}

bool SocketSlot::open()
{
    if (m_descriptor >= 0)
        return true;
    if (m_standIn < 0)
        m_standIn = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_standIn < 0)
        return false;
    m_descriptor = ::fcntl(m_standIn, F_DUPFD_CLOEXEC, 0);
    if (m_descriptor < 0)
        return false;
    m_readable = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    m_writable = new QSocketNotifier(m_descriptor, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_readable, &QSocketNotifier::activated, this, [this] {
        if (!m_attempt)
            return;
        m_inReadEvent = true;
        m_attempt->onReadable(); // may destroy the attempt and start the next
        m_inReadEvent = false;
        if (TcpAttempt *next = std::exchange(m_toLookAt, nullptr))
            next->checkConnected(); // may send the request, or start yet another attempt
    });
    connect(m_writable, &QSocketNotifier::activated, this, [this] {
        if (m_attempt)
            m_attempt->onWritable();
    });
    return true;
}

bool SocketSlot::attach(int socket, TcpAttempt &attempt)
{
    detach();
    const bool moved = open() && moveDescriptor(socket, m_descriptor) == m_descriptor;
    const int error = errno;
    ::close(socket);
    if (!moved) {
        errno = error;
        return false;
    }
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
    closeAttached();
}

void SocketSlot::closeAttached()
{
    if (moveDescriptor(m_standIn, m_descriptor) == m_descriptor)
        return;
    // The number cannot be handed back to the stand-in: end the connection
    // all the same, and keep the loop from waking for a socket nobody reads.
    // The next attach() moves a new socket over it.
    ::shutdown(m_descriptor, SHUT_RDWR);
    setReading(false);
}

void SocketSlot::forget(const TcpAttempt &attempt)
{
    if (m_toLookAt == &attempt)
        m_toLookAt = nullptr;
}

void SocketSlot::setReading(bool on)
{
    // Each change costs the event loop a wake-up: only when it is one.
    if (m_readable && m_readable->isEnabled() != on)
        m_readable->setEnabled(on);
}

void SocketSlot::setWriting(bool on)
{
    if (m_writable && m_writable->isEnabled() != on)
        m_writable->setEnabled(on);
}
