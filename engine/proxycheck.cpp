// SPDX-License-Identifier: MIT
#include "proxycheck.h"

#include "skiponfailure.h"
#include "targetaddresses.h"
#include "tcpclient.h"
#include "tlscontext.h"
#include "tlssession.h"

#include <limits>

namespace {

using Phase = CheckOutcome::Phase;

const QString kNoMemory = QStringLiteral("Not enough memory to go on with the check");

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

bool isTimeout(qint16 number)
{
    return TcpClient::Error(number) == TcpClient::Error::TimedOut
        || TcpClient::Error(number) == TcpClient::Error::LookupTimedOut;
}

// The address a proxy that takes one is handed: SOCKS4 knows only IPv4.
QHostAddress addressFor(ProxyProtocol protocol, const QList<QHostAddress> &addresses)
{
    for (const QHostAddress &address : addresses) {
        if (protocol != ProxyProtocol::Socks4 || address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    }
    return {};
}

QString handshakeName(ProxyProtocol protocol)
{
    return protocol == ProxyProtocol::Http ? QStringLiteral("CONNECT")
                                           : QString::fromLatin1(ProxyProtocols::scheme(protocol).toUpper());
}

} // namespace

ProxyCheck::ProxyCheck(TcpClient &client, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_phaseDeadline([this] { onPhaseTimeout(); }) // a promise to the user: never early
{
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
    m_targetAddress.clear();
    m_outcome = CheckOutcome();
    m_outcome.protocol = proxy.protocol;
    m_judge.reset();
    m_sinceStart.start();

    // Direct is as a tunnel already open: it needs the target's parts too.
    const bool tunnel = proxy.protocol != ProxyProtocol::Http || m_target.isHttps();
    if (tunnel && !m_target.tunnelProblem().isEmpty()) {
        fail(m_target.tunnelProblem());
        return;
    }
    if (m_target.isHttps() && !m_settings.tls) {
        fail(QStringLiteral("No TLS for an https:// target here"));
        return;
    }
    if (ProxyProtocols::resolvesTargetHere(proxy.protocol)) {
        if (!m_settings.targetAddresses) {
            fail(QStringLiteral("The target's address cannot be looked up here"));
            return;
        }
        // Known after the first check of a run: connected to at once, with
        // no turn of the event loop. Anything else is told from it.
        m_targetAddress = addressFor(proxy.protocol, m_settings.targetAddresses->known());
        if (!m_targetAddress.isNull()) {
            connectToProxy();
            return;
        }
        const quint64 generation = m_generation;
        m_settings.targetAddresses->get(
            this, [this, generation](const QList<QHostAddress> &addresses, const QString &error, bool timedOut) {
                if (stillThisCheck(generation))
                    onTargetLookedUp(addresses, error, timedOut);
            });
        return;
    }
    connectToProxy();
}

void ProxyCheck::onTargetLookedUp(const QList<QHostAddress> &addresses, const QString &error, bool timedOut)
{
    if (addresses.isEmpty()) {
        m_outcome.timedOut = timedOut;
        fail(error);
        return;
    }
    m_targetAddress = addressFor(m_proxy.protocol, addresses);
    if (m_targetAddress.isNull()) {
        fail(QStringLiteral("SOCKS4 takes an IPv4 address, and the target has none"));
        return;
    }
    connectToProxy();
}

void ProxyCheck::connectToProxy()
{
    m_outcome.phase = Phase::Connect;
    if (m_settings.connectTimeoutMs > 0)
        m_client.setConnectTimeout(m_settings.connectTimeoutMs);
    m_client.setRemotePort(m_proxy.port);
    m_client.setRemoteHost(m_proxy.host);
    m_client.Connect();
}

void ProxyCheck::abort()
{
    m_running = false;
    m_phaseDeadline.stop();
    m_client.Close();
    m_socks.reset();
    m_connect.reset();
    m_tls.reset();
}

void ProxyCheck::onConnected()
{
    if (!m_running)
        return;
    m_connected = true;
    const quint64 generation = m_generation;
    Q_EMIT connected();
    if (!stillThisCheck(generation))
        return;
    if (m_proxy.protocol == ProxyProtocol::Direct) {
        // The target itself: the way to it is open already.
        if (!skipOnFailure([this] { tunnelEstablished({}); }))
            fail(kNoMemory);
        return;
    }
    if (m_proxy.protocol != ProxyProtocol::Http || m_target.isHttps()) {
        if (!skipOnFailure([this] { startHandshake(); }))
            fail(kNoMemory);
        return;
    }
    QByteArray request;
    if (!skipOnFailure([&] { request = m_target.proxyRequest(m_proxy.credentials); })) {
        fail(QStringLiteral("Not enough memory to send the request"));
        return;
    }
    enterPhase(Phase::Reply);
    m_client.sendBytes(request);
}

void ProxyCheck::startHandshake()
{
    enterPhase(Phase::Handshake);
    if (m_proxy.protocol == ProxyProtocol::Http) {
        m_connect.emplace(m_target.authority(), m_proxy.credentials);
        if (m_connect->state() == ConnectHandshake::State::Failed) {
            fail(m_connect->error());
            return;
        }
        m_client.sendBytes(m_connect->request());
        return;
    }
    m_socks.emplace(m_proxy.protocol, SocksHandshake::Target{m_target.host(), m_targetAddress, m_target.port()},
        m_proxy.credentials);
    if (m_socks->start() == SocksHandshake::State::Failed) {
        fail(m_socks->error());
        return;
    }
    m_client.sendBytes(m_socks->takeToSend());
}

void ProxyCheck::onData()
{
    if (!m_running)
        return;
    const QByteArrayView bytes = m_client.receivedBytes();
    if (m_outcome.phase == Phase::Reply && !m_tls) {
        // The window's whole path: judged straight from the client's bytes.
        takeReply(bytes);
        return;
    }
    const quint64 generation = m_generation;
    const bool taken = skipOnFailure([&] {
        if (m_outcome.phase == Phase::Handshake)
            takeHandshake(bytes);
        else
            takeTls(bytes);
    });
    if (!taken && stillThisCheck(generation))
        fail(kNoMemory);
}

void ProxyCheck::takeHandshake(QByteArrayView bytes)
{
    if (m_socks) {
        const SocksHandshake::State state = m_socks->feed(bytes);
        m_client.takeReceived();
        if (state == SocksHandshake::State::Failed) {
            fail(m_socks->error());
        } else if (const QByteArray next = m_socks->takeToSend(); !next.isEmpty()) {
            m_client.sendBytes(next);
        }
        if (state == SocksHandshake::State::Established)
            tunnelEstablished(m_socks->takeLeftover());
        return;
    }
    const ConnectHandshake::State state = m_connect->feed(bytes);
    m_client.takeReceived();
    if (state == ConnectHandshake::State::Failed) {
        m_outcome.statusToken = m_connect->statusToken();
        fail(m_connect->error());
    } else if (state == ConnectHandshake::State::Established) {
        tunnelEstablished(m_connect->takeLeftover());
    }
}

void ProxyCheck::tunnelEstablished(const QByteArray &leftover)
{
    m_socks.reset();
    m_connect.reset();
    if (m_target.isHttps()) {
        enterPhase(Phase::Tls);
        m_tls = std::make_unique<TlsSession>(*m_settings.tls, m_target.host());
        if (m_tls->start() == TlsSession::State::Failed) {
            fail(m_tls->error());
            return;
        }
        sendTls();
        if (!leftover.isEmpty())
            takeTls(leftover);
        return;
    }
    enterPhase(Phase::Reply);
    m_client.sendBytes(m_target.originRequest());
    if (!leftover.isEmpty())
        takeReply(leftover);
}

void ProxyCheck::takeTls(QByteArrayView bytes)
{
    const TlsSession::State state = m_tls->feed(bytes);
    m_client.takeReceived();
    if (state == TlsSession::State::Failed) {
        fail(m_tls->error());
        return;
    }
    if (m_outcome.phase == Phase::Tls && state != TlsSession::State::Handshaking) {
        m_outcome.tls = CheckOutcome::Tls{m_tls->version(), m_tls->verified()};
        enterPhase(Phase::Reply);
        m_tls->write(m_target.originRequest());
    }
    sendTls();
    if (const QByteArray plaintext = m_tls->takePlaintext(); !plaintext.isEmpty()) {
        const quint64 generation = m_generation;
        takeReply(plaintext);
        if (!stillThisCheck(generation))
            return;
    }
    if (state == TlsSession::State::Closed)
        judged(m_judge.seenData() ? m_judge.peerClosed() : ReplyJudge::Verdict::NotWorking);
}

void ProxyCheck::sendTls()
{
    if (const QByteArray out = m_tls->takeOutgoing(); !out.isEmpty())
        m_client.sendBytes(out);
}

void ProxyCheck::takeReply(QByteArrayView bytes)
{
    const quint64 generation = m_generation;
    if (!m_judge.seenData())
        m_outcome.lagMs = m_sinceStart.elapsed();
    Q_EMIT dataArrived(qint32(qMin<qsizetype>(bytes.size(), std::numeric_limits<qint32>::max())));
    if (!stillThisCheck(generation))
        return;
    const ReplyJudge::Verdict verdict = m_judge.take(bytes);
    if (!m_tls)
        m_client.takeReceived();
    judged(verdict);
}

void ProxyCheck::judged(ReplyJudge::Verdict verdict)
{
    if (verdict == ReplyJudge::Verdict::Undecided)
        return;
    if (!m_judge.seenData()) {
        fail(QStringLiteral("Connection closed by proxy"));
        return;
    }
    m_outcome.judged = true;
    m_outcome.working = verdict == ReplyJudge::Verdict::Working;
    m_outcome.statusToken = m_judge.statusToken();
    m_outcome.error = m_judge.reason();
    m_outcome.reply = m_judge.reply();
    if (m_outcome.statusToken == "407" && m_proxy.protocol == ProxyProtocol::Http && !m_target.isHttps())
        m_outcome.error = m_proxy.credentials ? QStringLiteral("The proxy refused the user name and password")
                                              : QStringLiteral("The proxy wants a user name and password");
    finish();
}

void ProxyCheck::onError(qint16 number, const QString &description)
{
    if (!m_running)
        return;
    if (TcpClient::Error(number) == TcpClient::Error::ClosedByPeer && m_tls && m_outcome.phase == Phase::Reply) {
        // What TLS had decrypted before the close is judged, as in the clear.
        m_tls->peerClosed();
        takeTls({});
        return;
    }
    if (TcpClient::Error(number) == TcpClient::Error::ClosedByPeer && m_judge.seenData()) {
        // What came before the close is all there is: it is judged.
        judged(m_judge.peerClosed());
        return;
    }
    if (!m_connected) {
        m_outcome.phase = phaseOfConnectFailure(number);
        m_outcome.timedOut = isTimeout(number);
    } else if (m_outcome.phase == Phase::Handshake && TcpClient::Error(number) == TcpClient::Error::ClosedByPeer) {
        fail(QStringLiteral("The proxy closed the connection during the %1 handshake")
                 .arg(handshakeName(m_proxy.protocol)),
            number);
        return;
    } else if (m_outcome.phase == Phase::Tls && TcpClient::Error(number) == TcpClient::Error::ClosedByPeer) {
        fail(QStringLiteral("The connection closed during the TLS handshake"), number);
        return;
    }
    fail(description, number);
}

void ProxyCheck::onPhaseTimeout()
{
    if (!m_running)
        return;
    m_outcome.timedOut = true;
    const QString within
        = QLatin1String(" within ") + ReplyJudge::secondsText(m_settings.reply.timeoutMs) + QLatin1String(" s");
    switch (m_outcome.phase) {
    case Phase::Handshake:
        fail(QStringLiteral("The %1 handshake did not end").arg(handshakeName(m_proxy.protocol)) + within);
        return;
    case Phase::Tls:
        fail(QStringLiteral("The TLS handshake did not end") + within);
        return;
    default:
        m_outcome.statusToken = m_judge.statusToken();
        fail(m_judge.timedOutReason(m_settings.reply.timeoutMs));
        return;
    }
}

void ProxyCheck::enterPhase(CheckOutcome::Phase phase)
{
    m_outcome.phase = phase;
    if (m_settings.reply.hasTimeout())
        m_phaseDeadline.start(m_settings.reply.timeoutMs);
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
