// SPDX-License-Identifier: MIT
#pragma once

#include "checkoutcome.h"
#include "checktarget.h"
#include "connecthandshake.h"
#include "deadlinequeue.h"
#include "proxyendpoint.h"
#include "replyjudge.h"
#include "sockshandshake.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>

#include <memory>
#include <optional>

class TargetAddresses;
class TcpClient;
class TlsContext;
class TlsSession;

// One check of one proxy, from its address to a verdict, on a TCP client
// that it drives alone while the check lasts: the connect, the handshake
// of the proxy's protocol (SOCKS, or CONNECT for an https target), TLS to
// an https target, the request, the reply rule, the time-outs and the lag.
// The window's run and the check mode's jobs both check through it.
//
// The check ends with finished(), once, unless abort() or start() comes
// first; nothing of an aborted check arrives later. Every signal comes from
// the event loop, and a handler may abort or start the check again.
class ProxyCheck final : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        ReplyRule reply; // the reply rule, and the time-out of each phase after the connect
        int connectTimeoutMs = 0; // 0: the client's own
        TlsContext *tls = nullptr; // for an https target
        TargetAddresses *targetAddresses = nullptr; // for the proxies that take an address
    };

    explicit ProxyCheck(TcpClient &client, QObject *parent = nullptr);
    ~ProxyCheck() override;

    // From the next check on.
    void setSettings(const Settings &settings);
    // What the check asks for; read when the request is sent, so connected()
    // may still change it.
    void setTarget(const CheckTarget &target) { m_target = target; }
    const CheckTarget &target() const { return m_target; }

    // Starts checking the proxy, dropping any check under way first.
    void start(const ProxyEndpoint &proxy);
    // Closes the client's connection, whatever its state: the check under
    // way, if any, ends without a word.
    void abort();
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    // The proxy took the connection; the request or the handshake follows
    // once the handlers have returned.
    void connected();
    // Bytes of the reply arrived, before they are judged.
    void dataArrived(qint32 bytesTotal);
    void finished(const CheckOutcome &outcome);

private:
    void connectToProxy();
    void onTargetLookedUp(const QList<QHostAddress> &addresses, const QString &error, bool timedOut);
    void onConnected();
    void onData();
    void onError(qint16 number, const QString &description);
    void onPhaseTimeout();
    void startHandshake();
    void takeHandshake(QByteArrayView bytes);
    void tunnelEstablished(const QByteArray &leftover);
    void takeTls(QByteArrayView bytes);
    void sendTls();
    void sendRequest(const QByteArray &request);
    void takeReply(QByteArrayView bytes);
    void judged(ReplyJudge::Verdict verdict);
    void enterPhase(CheckOutcome::Phase phase);
    void fail(const QString &error, qint16 number = CheckOutcome::kCheckFailure);
    void finish();
    bool stillThisCheck(quint64 generation) const { return m_running && generation == m_generation; }

    TcpClient &m_client;
    Settings m_settings;
    CheckTarget m_target;
    ProxyEndpoint m_proxy;
    QHostAddress m_targetAddress; // for the proxies that take one
    ReplyJudge m_judge;
    CheckOutcome m_outcome;
    QElapsedTimer m_sinceStart;
    Deadline m_phaseDeadline; // runs only with a time-out, on the thread's one queue
    std::optional<SocksHandshake> m_socks;
    std::optional<ConnectHandshake> m_connect;
    std::unique_ptr<TlsSession> m_tls;
    quint64 m_generation = 0; // of the check under way: a handler may start another
    bool m_running = false;
    bool m_connected = false;
};
