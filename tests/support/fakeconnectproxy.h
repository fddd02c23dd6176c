// SPDX-License-Identifier: MIT
#pragma once

#include "testcertificates.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <memory>
#include <vector>

class FakeTlsOrigin;
class QTcpSocket;

// An HTTP proxy on 127.0.0.1 for tests, driven by the test's event loop,
// that really forwards: CONNECT opens a tunnel, and a request in absolute
// form goes on to its origin in origin form, to 127.0.0.1 only (or to the
// name localhost, which it reads as 127.0.0.1 itself; it resolves no name);
// another target gets 403, one that refuses 502. With credentials set, a
// request without their Basic Proxy-Authorization gets 407. It keeps each
// request's method, target and Proxy-Authorization.
class FakeConnectProxy : public QObject
{
    Q_OBJECT

public:
    enum class Behaviour {
        Forward, // tunnels and forwards to the target asked for
        Intercept, // answers 200 to CONNECT, then ends TLS itself with its own certificate, as an intercepting proxy
                   // does
    };

    struct Request
    {
        QByteArray method;
        QByteArray target; // as the request line has it
        QByteArray authorization; // the Proxy-Authorization header's value; empty for none
    };

    // Intercept: ownCertificate is what it shows the client, and it answers
    // every request inside TLS with 200 OK.
    explicit FakeConnectProxy(Behaviour behaviour = Behaviour::Forward, const TestCertificate &ownCertificate = {},
        QObject *parent = nullptr);
    ~FakeConnectProxy() override;

    // The user and password a request must carry; none by default.
    void setCredentials(const QByteArray &user, const QByteArray &password);
    bool listen(const QHostAddress &address = QHostAddress::LocalHost); // a free port
    quint16 port() const { return m_server.serverPort(); }

    int connectionCount() const { return int(m_connections.size()); }
    // Each connection's request, in order of connection; one not read yet
    // is empty.
    QList<Request> requests() const;

private:
    enum class Step { Head, Opening, Relaying, Closed };

    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QByteArray received; // not read yet
        Step step = Step::Head;
        Request request;
    };

    void onNewConnection();
    void onReadyRead(Connection &connection);
    void readHead(Connection &connection);
    // Relays to the port; what goes first to it once open; CONNECT's answer
    // only for a tunnel.
    void open(Connection &connection, quint16 port, const QByteArray &first, bool tunnel);
    void answer(Connection &connection, const QByteArray &statusLine, const QByteArray &headers = {});

    Behaviour m_behaviour;
    QByteArray m_authorization; // expected; empty for none
    std::unique_ptr<FakeTlsOrigin> m_interceptor;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
};
