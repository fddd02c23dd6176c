// SPDX-License-Identifier: MIT
#include "judgeconnection.h"

#include <cerrno>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A client that goes on sending after its answer gets this much read and
// dropped, no more, before the close.
constexpr qsizetype kMostDrained = 64 * 1024;

// Whether the head says a body follows it: the client is then still
// sending when the answer goes out.
bool announcesBody(const JudgeRequestReader &request)
{
    for (const JudgeRequestReader::Header &header : request.headers()) {
        if (header.name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            return true;
        if (header.name.compare("Content-Length", Qt::CaseInsensitive) == 0 && header.value != "0")
            return true;
    }
    return false;
}

} // namespace

JudgeConnection::JudgeConnection(
    int socket, JudgePeer peer, EpollSet &events, const Log &log, std::function<void(Progress)> progressed)
    : m_socket(socket)
    , m_peer(std::move(peer))
    , m_events(events)
    , m_log(log)
    , m_progressed(std::move(progressed))
{
}

JudgeConnection::~JudgeConnection()
{
    close();
}

void JudgeConnection::start()
{
    readHead();
}

void JudgeConnection::expire()
{
    if (m_phase == Phase::Head && m_log)
        m_log(m_peer, "-", "-", "timeout");
    close();
}

void JudgeConnection::onEvents(std::uint32_t events)
{
    if (isClosed())
        return; // closed earlier in this turn
    switch (m_phase) {
    case Phase::Head:
        readHead();
        break;
    case Phase::Answer:
        Q_UNUSED(events); // an error shows in the send
        writeAnswer();
        break;
    case Phase::Drain:
        drain();
        break;
    }
}

void JudgeConnection::readHead()
{
    char buffer[JudgeRequestReader::kMostHeadBytes + 1];
    ssize_t got;
    do {
        got = ::recv(m_socket, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        watch(EPOLLIN);
        return;
    }
    if (got <= 0) {
        // Gone before its head was in: nothing to answer.
        close();
        report(Progress::Done);
        return;
    }
    switch (m_reader.read(QByteArrayView(buffer, got))) {
    case JudgeRequestReader::State::NeedMore:
        watch(EPOLLIN);
        return;
    case JudgeRequestReader::State::Complete:
        if (m_log)
            m_log(m_peer, m_reader.method(), m_reader.target(), "200");
        answer(JudgeResponse::echo(m_reader, m_peer), m_reader.bytesAfter() > 0 || announcesBody(m_reader));
        return;
    case JudgeRequestReader::State::TooLarge:
    case JudgeRequestReader::State::Bad: {
        const JudgeResponse::Refusal refusal = m_reader.state() == JudgeRequestReader::State::Bad
            ? JudgeResponse::Refusal::BadRequest
            : JudgeResponse::Refusal::HeadTooLarge;
        if (m_log)
            m_log(m_peer, "-", "-", QByteArray::number(JudgeResponse::statusOf(refusal)));
        // The client may be sending still: always drained.
        answer(JudgeResponse::refusal(refusal), true);
        return;
    }
    }
}

void JudgeConnection::answer(QByteArray bytes, bool drainAfter)
{
    m_phase = Phase::Answer;
    m_answer = std::move(bytes);
    m_drainAfter = drainAfter;
    writeAnswer();
    if (!isClosed())
        report(Progress::NextPhase);
}

void JudgeConnection::writeAnswer()
{
    while (m_written < m_answer.size()) {
        const ssize_t sent
            = ::send(m_socket, m_answer.constData() + m_written, size_t(m_answer.size() - m_written), MSG_NOSIGNAL);
        if (sent > 0) {
            m_written += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watch(EPOLLOUT);
            return;
        }
        close();
        report(Progress::Done);
        return;
    }
    m_answer = QByteArray();
    if (!m_drainAfter) {
        close();
        report(Progress::Done);
        return;
    }
    // The answer's end shows the client it is all there; what it still
    // sends is read until it closes too.
    ::shutdown(m_socket, SHUT_WR);
    m_phase = Phase::Drain;
    drain();
}

void JudgeConnection::drain()
{
    char buffer[16 * 1024];
    ssize_t got;
    do {
        got = ::recv(m_socket, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        watch(EPOLLIN);
        return;
    }
    if (got > 0) {
        m_drained += got;
        if (m_drained <= kMostDrained) {
            watch(EPOLLIN);
            return;
        }
    }
    close();
    report(Progress::Done);
}

void JudgeConnection::watch(std::uint32_t events)
{
    if (events == m_watched)
        return;
    const bool added
        = m_watched == 0 ? m_events.add(m_socket, events, *this) : m_events.change(m_socket, events, *this);
    if (!added) {
        // Out of kernel memory: better dropped than never told again.
        close();
        report(Progress::Done);
        return;
    }
    m_watched = events;
}

void JudgeConnection::close()
{
    if (m_socket < 0)
        return;
    ::close(m_socket);
    m_socket = -1;
}

void JudgeConnection::report(Progress progress)
{
    m_progressed(progress);
}
