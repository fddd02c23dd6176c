// SPDX-License-Identifier: MIT
#include "socketslot.h"

#include "tcpattempt.h"

#include <utility>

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
        // While this is set, detach() only marks the socket for closing. It drops before
        // afterReadEvent(), so a detach() made from there closes at once.
        m_inReadEvent = true;
        m_attempt->onReadable(); // may destroy the attempt and start the next
        m_inReadEvent = false;
        afterReadEvent();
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
    // Kept because close() may overwrite the errno the caller is to see.
    const int error = errno;
    ::close(socket);
    if (!moved) {
        errno = error;
        return false;
    }
    m_closing = false; // dup3 closed it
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
    if (m_inReadEvent)
        m_closing = true;
    else
        closeAttached();
}

void SocketSlot::closeAttached()
{
    m_closing = false;
    ::dup3(m_standIn, m_descriptor, O_CLOEXEC); // closes the socket
}

void SocketSlot::forget(const TcpAttempt &attempt)
{
    if (m_toLookAt == &attempt)
        m_toLookAt = nullptr;
    if (m_toAttach == &attempt)
        m_toAttach = nullptr;
}

void SocketSlot::afterReadEvent()
{
    // Emptied before the call, so an attempt registered during it is not wiped afterwards.
    if (TcpAttempt *next = std::exchange(m_toLookAt, nullptr))
        next->checkConnected(); // may send the request, or start yet another attempt
    if (TcpAttempt *connected = std::exchange(m_toAttach, nullptr))
        connected->moveOntoSlot(); // closes the connection before, if any
    // attach() clears the flag, so this closes only a socket that nothing has replaced.
    if (m_closing)
        closeAttached();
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
