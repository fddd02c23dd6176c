// SPDX-License-Identifier: MIT
#include "outputstream.h"

#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a named pipe without a reader is tried again.
constexpr int kFifoRetryMs = 100;

constexpr int kOpenFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

} // namespace

OutputStream::OutputStream(int descriptor, Kind kind)
    : m_descriptor(descriptor)
    , m_kind(kind)
    , m_atOnce(::isatty(descriptor) == 1)
{
    // A timer of the event loop's own: no wake-up of the loop for it.
    m_endOfTurn.setSingleShot(true);
    m_endOfTurn.setInterval(0);
    connect(&m_endOfTurn, &QTimer::timeout, this, &OutputStream::writeBuffered);
}

OutputStream::OutputStream(QByteArray fifoPath)
    : OutputStream(-1, Kind::Plain)
{
    m_fifoPath = std::move(fifoPath);
    connect(&m_fifoRetry, &QTimer::timeout, this, &OutputStream::tryOpenFifo);
    m_fifoRetry.start(kFifoRetryMs);
}

OutputStream::~OutputStream()
{
    m_writable.reset();
    if (m_descriptor > STDERR_FILENO)
        ::close(m_descriptor);
}

std::unique_ptr<OutputStream> OutputStream::standardOutput(QString &error)
{
    struct stat out;
    if (::fstat(STDOUT_FILENO, &out) != 0) {
        error = qt_error_string(errno);
        return nullptr;
    }
    if (S_ISREG(out.st_mode))
        return std::unique_ptr<OutputStream>(new OutputStream(STDOUT_FILENO, Kind::Plain));
    if (S_ISSOCK(out.st_mode))
        return std::unique_ptr<OutputStream>(new OutputStream(STDOUT_FILENO, Kind::Socket));
    // A pipe, a terminal, a device: an open of its own, which may wait
    // without waiting.
    const int own = ::open("/proc/self/fd/1", kOpenFlags);
    if (own >= 0)
        return std::unique_ptr<OutputStream>(new OutputStream(own, Kind::Plain));
    // No /proc: descriptor 1 as it is, which may then hold up a run.
    return std::unique_ptr<OutputStream>(new OutputStream(STDOUT_FILENO, Kind::Plain));
}

std::unique_ptr<OutputStream> OutputStream::file(const QByteArray &path, QString &error)
{
    struct stat there;
    if (::stat(path.constData(), &there) == 0 && S_ISFIFO(there.st_mode)) {
        const int fd = ::open(path.constData(), kOpenFlags);
        if (fd >= 0)
            return std::unique_ptr<OutputStream>(new OutputStream(fd, Kind::Plain));
        if (errno == ENXIO) // no reader yet
            return std::unique_ptr<OutputStream>(new OutputStream(path));
        error = qt_error_string(errno);
        return nullptr;
    }
    const int fd = ::open(path.constData(), kOpenFlags | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        error = qt_error_string(errno);
        return nullptr;
    }
    if (::fstat(fd, &there) == 0 && S_ISSOCK(there.st_mode))
        return std::unique_ptr<OutputStream>(new OutputStream(fd, Kind::Socket));
    return std::unique_ptr<OutputStream>(new OutputStream(fd, Kind::Plain));
}

void OutputStream::tryOpenFifo()
{
    const int fd = ::open(m_fifoPath.constData(), kOpenFlags);
    if (fd < 0) {
        if (errno != ENXIO) {
            m_fifoRetry.stop();
            fail(errno);
        }
        return;
    }
    m_fifoRetry.stop();
    m_fifoPath.clear();
    m_descriptor = fd;
    m_atOnce = ::isatty(fd) == 1;
    writeBuffered();
}

void OutputStream::write(QByteArrayView bytes)
{
    if (m_failed)
        return;
    m_buffer.append(bytes);
    scheduleFlush();
}

void OutputStream::write(QByteArray &&bytes)
{
    if (m_failed)
        return;
    if (m_buffer.isEmpty())
        m_buffer = std::move(bytes);
    else
        m_buffer.append(bytes);
    scheduleFlush();
}

void OutputStream::scheduleFlush()
{
    if (m_descriptor < 0 || (m_writable && m_writable->isEnabled()))
        return;
    if (m_atOnce)
        writeBuffered();
    else if (!m_endOfTurn.isActive())
        m_endOfTurn.start();
}

void OutputStream::flush()
{
    writeBuffered();
}

void OutputStream::writeBuffered()
{
    if (m_failed || m_descriptor < 0)
        return;
    qsizetype done = 0;
    while (done < m_buffer.size()) {
        const char *from = m_buffer.constData() + done;
        const size_t size = size_t(m_buffer.size() - done);
        const ssize_t written = m_kind == Kind::Socket ? ::send(m_descriptor, from, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                                       : ::write(m_descriptor, from, size);
        if (written > 0) {
            done += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_buffer.remove(0, done);
            watchWritable(true);
            if (done > 0)
                Q_EMIT took();
            return;
        }
        fail(written < 0 ? errno : EIO);
        return;
    }
    m_buffer.clear();
    watchWritable(false);
    if (done > 0)
        Q_EMIT took();
    checkDrained();
}

void OutputStream::watchWritable(bool on)
{
    if (!on) {
        if (m_writable)
            m_writable->setEnabled(false);
        return;
    }
    if (!m_writable) {
        m_writable = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Write);
        connect(m_writable.get(), &QSocketNotifier::activated, this, &OutputStream::writeBuffered);
    }
    m_writable->setEnabled(true);
}

void OutputStream::drain()
{
    m_draining = true;
    writeBuffered();
    checkDrained();
}

void OutputStream::checkDrained()
{
    if (m_draining && (m_failed || isDrained())) {
        m_draining = false;
        Q_EMIT drained();
    }
}

void OutputStream::fail(int error)
{
    if (m_failed)
        return;
    m_failed = true;
    m_brokenPipe = error == EPIPE;
    m_error = qt_error_string(error);
    m_buffer.clear();
    watchWritable(false);
    Q_EMIT failed();
    checkDrained();
}
