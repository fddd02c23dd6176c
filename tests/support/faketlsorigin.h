// SPDX-License-Identifier: MIT
#pragma once

#include "testcertificates.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <memory>
#include <vector>

class QTcpSocket;
struct ssl_ctx_st;
struct ssl_st;

// A TLS origin on 127.0.0.1, driven by the test's event loop: it serves
// with the given certificate, reads an HTTP request head, answers the
// reply, and closes; a handshake that fails is closed after its alert. It
// keeps what each connection sent, decrypted, and the name each asked for
// (SNI).
class FakeTlsOrigin : public QObject
{
    Q_OBJECT

public:
    enum class Behaviour {
        Reply, // answer, then close_notify and close
        ReplyWithoutCloseNotify, // answer, then close the connection alone
        ReplyFirst, // answer with the end of the handshake, close alone once the request has come
        CloseMidHandshake, // send the first half of the answer to the ClientHello, then close
        NotTls, // answer the first bytes with the reply as it is, no TLS, then close
    };

    FakeTlsOrigin(const TestCertificate &certificate, QByteArray reply, Behaviour behaviour = Behaviour::Reply,
        QObject *parent = nullptr);
    ~FakeTlsOrigin() override;

    // Offers TLS 1.2 at most; before listen().
    void limitToTls12() { m_tls12Only = true; }
    // A free port on 127.0.0.1; false also when the certificate does not load.
    bool listen();
    quint16 port() const { return m_server.serverPort(); }

    int connectionCount() const { return int(m_connections.size()); }
    // What each connection sent, decrypted, in order of connection.
    QList<QByteArray> requests() const;
    // The name each connection's ClientHello asked for; empty for none.
    QList<QByteArray> serverNames() const;

private:
    struct SslFree
    {
        void operator()(ssl_st *ssl) const;
    };
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        std::unique_ptr<ssl_st, SslFree> ssl;
        QByteArray request;
        QByteArray serverName;
        bool replied = false;
        bool answered = false; // replied and closing
    };

    void onNewConnection();
    void onReadyRead(Connection &connection);
    void serveTls(Connection &connection, const QByteArray &bytes);
    void sendOutgoing(Connection &connection);
    void fail(Connection &connection);

    QByteArray m_reply;
    Behaviour m_behaviour;
    TestCertificate m_certificate;
    bool m_tls12Only = false;
    ssl_ctx_st *m_context = nullptr;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
};
