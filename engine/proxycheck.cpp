// SPDX-License-Identifier: MIT
#include "proxycheck.h"

#include "skiponfailure.h"
#include "tcpclient.h"

#include <limits>

namespace {

using Phase = CheckOutcome::Phase;

// Where a failure of the connection leaves the check, by the client's error.
Phase phaseOfConnectFailure(qint16 number)
{
    switch (TcpClient::Error(number)) {
    case TcpClient::Error::HostNotFound:
    case TcpClient::Error::LookupTimedOut:
    case TcpClient::Error::MissingHost:
    case TcpClient::Error::InvalidHost:
        return Phase::Lookup;
    default:
        return Phase::Connect;
    }
}

} // namespace

ProxyCheck::ProxyCheck(TcpClient &client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{
    // A time-out is a promise to the user: never early.
    m_phaseTimer.setTimerType(Qt::PreciseTimer);
    m_phaseTimer.setSingleShot(true);
    connect(&m_phaseTimer, &QTimer::timeout, this, &ProxyCheck::onPhaseTimeout);
    connect(&m_client, &TcpClient::connected, this, &ProxyCheck::onConnected);
    connect(&m_client, &TcpClient::dataArrived, this, &ProxyCheck::onData);
    connect(&m_client, &TcpClient::errorOccurred, this, &ProxyCheck::onError);
}

ProxyCheck::~ProxyCheck() = default;

void ProxyCheck::setSettings(const Settings &settings)
{
    m_settings = settings;
    m_judge = ReplyJudge(settings.reply);
}

void ProxyCheck::start(const ProxyEndpoint &proxy)
{
    if (m_running)
        abort();
    ++m_generation;
    m_running = true;
    m_connected = false;
    m_proxy = proxy;
    m_outcome = CheckOutcome();
    m_outcome.protocol = proxy.protocol;
    m_judge.reset();
    m_sinceStart.start();
    if (m_settings.connectTimeoutMs > 0)
        m_client.setConnectTimeout(m_settings.connectTimeoutMs);
    m_client.setRemotePort(proxy.port);
    m_client.setRemoteHost(proxy.host);
    m_client.Connect();
}

void ProxyCheck::abort()
{
    m_running = false;
    m_phaseTimer.stop();
    m_client.Close();
}

void ProxyCheck::onConnected()
{
    if (!m_running)
        return;
    m_connected = true;
    const quint64 generation = m_generation;
    Q_EMIT connected();
    if (generation != m_generation || !m_running)
        return;
    enterPhase(Phase::Reply);
    QByteArray request;
    if (!skipOnFailure([&] { request = m_target.proxyRequest(m_proxy.credentials); })) {
        fail(QStringLiteral("Not enough memory to send the request"));
        return;
    }
    send(request);
}

void ProxyCheck::send(QByteArrayView bytes)
{
    m_client.sendBytes(bytes);
}

void ProxyCheck::onData()
{
    if (!m_running)
        return;
    const QByteArrayView bytes = m_client.receivedBytes();
    takeReply(bytes);
}

void ProxyCheck::takeReply(QByteArrayView bytes)
{
    const quint64 generation = m_generation;
    if (!m_judge.seenData())
        m_outcome.lagMs = m_sinceStart.elapsed();
    Q_EMIT dataArrived(qint32(qMin<qsizetype>(bytes.size(), std::numeric_limits<qint32>::max())));
    if (generation != m_generation || !m_running)
        return;
    const ReplyJudge::Verdict verdict = m_judge.take(bytes);
    m_client.takeReceived();
    judged(verdict);
}

void ProxyCheck::judged(ReplyJudge::Verdict verdict)
{
    if (verdict == ReplyJudge::Verdict::Undecided)
        return;
    m_outcome.judged = true;
    m_outcome.working = verdict == ReplyJudge::Verdict::Working;
    m_outcome.statusToken = m_judge.statusToken();
    m_outcome.error = m_judge.reason();
    finish();
}

void ProxyCheck::onError(qint16 number, const QString &description)
{
    if (!m_running)
        return;
    const bool closedAfterReply = TcpClient::Error(number) == TcpClient::Error::ClosedByPeer && m_judge.seenData();
    if (closedAfterReply) {
        // What came before the close is all there is: it is judged.
        judged(m_judge.peerClosed());
        return;
    }
    if (!m_connected) {
        m_outcome.phase = phaseOfConnectFailure(number);
        m_outcome.timedOut = TcpClient::Error(number) == TcpClient::Error::TimedOut
            || TcpClient::Error(number) == TcpClient::Error::LookupTimedOut;
    }
    fail(description, number);
}

void ProxyCheck::onPhaseTimeout()
{
    if (!m_running)
        return;
    m_outcome.timedOut = true;
    m_outcome.statusToken = m_judge.statusToken();
    fail(m_judge.timedOutReason(m_settings.reply.timeoutMs));
}

void ProxyCheck::enterPhase(CheckOutcome::Phase phase)
{
    m_outcome.phase = phase;
    if (m_settings.reply.hasTimeout())
        m_phaseTimer.start(m_settings.reply.timeoutMs);
}

void ProxyCheck::fail(const QString &error, qint16 number)
{
    m_outcome.working = false;
    m_outcome.error = error;
    m_outcome.errorNumber = number;
    finish();
}

void ProxyCheck::finish()
{
    abort();
    // A copy: a handler may start the next check, which starts a new outcome.
    const CheckOutcome outcome = m_outcome;
    Q_EMIT finished(outcome);
}
