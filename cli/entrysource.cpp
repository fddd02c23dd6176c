// SPDX-License-Identifier: MIT
#include "entrysource.h"

#include "complaint.h"
#include "listfile.h"
#include "standardstreams.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kChunk = 64 * 1024;
// Entries held ahead of the jobs: read again once fewer wait.
constexpr qsizetype kAhead = 1024;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The entries of a regular file, counted a chunk at a time.
std::optional<qsizetype> countEntries(int fd, QString &reason)
{
    ListSplitter splitter;
    EntryStore scratch;
    qsizetype count = 0;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    // From where it will be read: standard input may come part-read.
    for (off_t at = qMax<off_t>(::lseek(fd, 0, SEEK_CUR), 0);;) {
        const ssize_t got = ::pread(fd, chunk.data(), size_t(chunk.size()), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = systemError(errno);
            return std::nullopt;
        }
        if (got == 0)
            splitter.finish(scratch);
        else
            splitter.feed(QByteArrayView(chunk).first(got), scratch);
        count += scratch.count();
        scratch.clear();
        if (got == 0)
            return count;
        at += got;
    }
}

} // namespace

EntrySource::EntrySource(QObject *parent)
    : QObject(parent)
{
    m_restTurn.setSingleShot(true);
    m_restTurn.setInterval(0);
    connect(&m_restTurn, &QTimer::timeout, this, &EntrySource::readRest);
}

EntrySource::~EntrySource()
{
    m_readable.reset();
    for (const Input &input : m_inputs) {
        if (input.descriptor > STDIN_FILENO)
            ::close(input.descriptor);
    }
}

bool EntrySource::openInput(const QByteArray &path, Input &input, QString &reason)
{
    struct stat there;
    if (path == "-") {
        if (StandardStreams::wasClosed(STDIN_FILENO)) {
            reason = QStringLiteral("Standard input is closed");
            return false;
        }
        input.descriptor = STDIN_FILENO;
        input.stream = ::fstat(STDIN_FILENO, &there) != 0 || !S_ISREG(there.st_mode);
        return true;
    }
    if (::stat(path.constData(), &there) == 0 && (S_ISFIFO(there.st_mode) || S_ISCHR(there.st_mode))) {
        // A pipe as the shell's <(...) gives one, read as standard input is.
        input.descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        input.stream = true;
        if (input.descriptor < 0) {
            reason = systemError(errno);
            return false;
        }
        return true;
    }
    // Without waiting: a named pipe put in its place must not hold up the open.
    input.descriptor = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (input.descriptor < 0) {
        reason = systemError(errno);
        return false;
    }
    if (::fstat(input.descriptor, &there) != 0 || !S_ISREG(there.st_mode)) {
        reason = ListFile::kNotRegularFile;
        return false;
    }
    return true;
}

bool EntrySource::open(const QList<QByteArray> &files, bool count, QString &error)
{
    try {
        m_chunk.resize(kChunk);
        m_inputs.reserve(size_t(files.size()));
        qsizetype counted = 0;
        bool allCounted = count;
        for (const QByteArray &path : files) {
            m_inputs.push_back(Input{path});
            Input &input = m_inputs.back();
            QString reason;
            bool opened = openInput(path, input, reason);
            if (opened && count && !input.stream) {
                const std::optional<qsizetype> entries = countEntries(input.descriptor, reason);
                opened = entries.has_value();
                counted += entries.value_or(0);
            }
            allCounted = allCounted && !input.stream;
            if (!opened) {
                m_input = m_inputs.size() - 1;
                fail(reason);
                error = m_failure;
                return false;
            }
        }
        if (allCounted)
            m_counted = counted;
        return true;
    } catch (const std::bad_alloc &) {
        m_input = m_inputs.empty() ? 0 : m_inputs.size() - 1;
        fail(ListFile::kNoMemory);
        error = m_failure;
        return false;
    }
}

qsizetype EntrySource::total() const
{
    if (allRead())
        return m_split;
    return m_counted;
}

void EntrySource::fill()
{
    while (!m_stopped && m_ahead.count() < kAhead && !allRead()) {
        if (m_inputs[m_input].stream) {
            // Read only once it has bytes: a descriptor that waits never
            // holds up the event loop.
            watchReadable(true);
            return;
        }
        if (!readChunk())
            return;
    }
}

QByteArray EntrySource::takeNext()
{
    QByteArray entry = m_ahead.utf8Bytes(0);
    m_ahead.removeAt(0);
    ++m_handedOut;
    if (m_ahead.count() < kAhead)
        fill();
    return entry;
}

bool EntrySource::readChunk()
{
    Input &input = m_inputs[m_input];
    const ssize_t got = ::read(input.descriptor, m_chunk.data(), size_t(m_chunk.size()));
    if (got < 0 && errno == EINTR)
        return true;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return false;
    if (got < 0) {
        fail(systemError(errno));
        return false;
    }
    const qsizetype before = m_ahead.count();
    const bool stream = input.stream;
    try {
        if (got > 0)
            m_splitter.feed(QByteArrayView(m_chunk).first(got), m_ahead);
        else
            m_splitter.finish(m_ahead);
    } catch (const std::bad_alloc &) {
        fail(ListFile::kNoMemory);
        return false;
    }
    m_split += m_ahead.count() - before;
    if (got == 0)
        endInput();
    return !stream || got == 0;
}

void EntrySource::endInput()
{
    // Most likely in its own activated(): gone once that has returned.
    if (m_readable) {
        m_readable->setEnabled(false);
        m_readable.release()->deleteLater();
    }
    Input &input = m_inputs[m_input];
    if (input.descriptor > STDIN_FILENO)
        ::close(input.descriptor);
    input.descriptor = -1;
    ++m_input;
}

void EntrySource::watchReadable(bool on)
{
    if (!on) {
        if (m_readable)
            m_readable->setEnabled(false);
        return;
    }
    if (!m_readable) {
        m_readable = std::make_unique<QSocketNotifier>(m_inputs[m_input].descriptor, QSocketNotifier::Read);
        connect(m_readable.get(), &QSocketNotifier::activated, this, &EntrySource::onReadable);
    }
    m_readable->setEnabled(true);
}

void EntrySource::onReadable()
{
    const bool wasWaiting = m_ahead.count() == 0;
    readChunk();
    if (m_rest) {
        handOutAhead();
        readRest();
        return;
    }
    if (m_ahead.count() >= kAhead || m_stopped)
        watchReadable(false);
    else
        fill(); // the lists after it, or the stream again when it has more
    if ((wasWaiting && m_ahead.count() > 0) || allRead())
        Q_EMIT entriesReady();
}

void EntrySource::fail(const QString &reason)
{
    if (!m_failure.isEmpty())
        return;
    const QByteArray &path = m_inputs[m_input].path;
    m_failure = QStringLiteral("Could not load the proxy list file \"%1\": %2")
                    .arg(path == "-" ? QStringLiteral("standard input") : Complaint::argumentText(path),
                        reason.isEmpty() ? ListFile::kNoMemory : reason);
    m_stopped = true;
    watchReadable(false);
    // From the event loop: a job that takes an entry is never ended inside
    // the taking.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT failed(m_failure); }, Qt::QueuedConnection);
}

void EntrySource::stopReading()
{
    m_stopped = true;
    watchReadable(false);
}

void EntrySource::handOutRest(std::function<bool(QByteArrayView)> entry)
{
    m_rest = std::move(entry);
    m_stopped = false;
    handOutAhead();
    readRest();
}

void EntrySource::handOutAhead()
{
    bool going = m_rest != nullptr;
    m_ahead.forEachUtf8([&](QByteArrayView utf8) { going = going && m_rest(utf8); });
    m_handedOut += m_ahead.count();
    m_ahead.clear();
    if (!going) {
        m_rest = nullptr;
        m_stopped = true;
    }
}

void EntrySource::pauseRest()
{
    m_restPaused = true;
    m_restTurn.stop();
    watchReadable(false);
}

void EntrySource::resumeRest()
{
    if (!m_restPaused)
        return;
    m_restPaused = false;
    readRest();
}

void EntrySource::readRest()
{
    if (m_restPaused)
        return;
    if (!m_rest || !m_failure.isEmpty() || allRead()) {
        m_rest = nullptr;
        watchReadable(false);
        Q_EMIT restHandedOut();
        return;
    }
    // A chunk a turn, so that a second signal is seen between them.
    if (!m_inputs[m_input].stream) {
        readChunk();
        handOutAhead();
        if (!m_restPaused)
            m_restTurn.start();
        return;
    }
    watchReadable(true);
}
