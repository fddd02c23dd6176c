// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <memory>
#include <vector>

class LoopbackRelay;
class QTcpSocket;

// A SOCKS server on 127.0.0.1 for tests, driven by the test's event loop,
// as RFC 1928 and 1929 and the SOCKS4 and SOCKS4a protocols have a server
// answer: the well-behaved ones open the tunnel asked for, to 127.0.0.1
// only (or to the name localhost, which it reads as 127.0.0.1 itself; it
// resolves no name), and refuse any other target with the protocol's reply
// code; the others misbehave in one way each. A connection that does not
// start as the protocol it serves is closed. It keeps what each connection
// asked for.
class FakeSocksServer : public QObject
{
    Q_OBJECT

public:
    enum class Behaviour {
        Socks4, // SOCKS4, and SOCKS4a's host names
        Socks5, // SOCKS5 without authentication
        Socks5Password, // SOCKS5 with RFC 1929's user and password, as setCredentials() says
        StallAfterGreeting, // SOCKS5: reads the greeting and never answers
        AnswerHttp, // answers the first bytes with an HTTP 400, then closes
        NoAcceptableMethod, // SOCKS5: answers the greeting with method 0xFF and waits for the client to close
        RefuseConnect, // SOCKS5: answers the request with REP 5 (connection refused), then closes
        ShortConnectReply, // SOCKS5: sends the first 6 bytes of a 10-byte success reply, then closes
    };

    // The address types of a request, as SOCKS5 numbers them; a SOCKS4
    // request is IPv4, a SOCKS4a request with a name is Name.
    enum AddressType { NoAddress = 0, Ipv4 = 1, Name = 3, Ipv6 = 4 };

    // What one connection asked for, as far as it got.
    struct Request
    {
        int version = -1; // its first byte: 4, 5, or something else; -1 before any
        QByteArray methods; // SOCKS5: the methods offered
        bool loggedIn = false; // an RFC 1929 request came
        QByteArray user; // RFC 1929's, or SOCKS4's user id
        QByteArray password;
        int command = 0; // 1 is CONNECT; 0 before a request
        AddressType addressType = NoAddress;
        QByteArray host; // the address as text (an IPv6 one without brackets), or the name
        quint16 port = 0;
    };

    explicit FakeSocksServer(Behaviour behaviour, QObject *parent = nullptr);
    ~FakeSocksServer() override;

    // The user and password Socks5Password takes; any other pair is refused.
    void setCredentials(const QByteArray &user, const QByteArray &password);
    bool listen(const QHostAddress &address = QHostAddress::LocalHost); // a free port
    quint16 port() const { return m_server.serverPort(); }

    int connectionCount() const { return int(m_connections.size()); }
    // What each connection asked for, in order of connection.
    QList<Request> requests() const;

private:
    enum class Step { Start, Greeting, Login, Socks5Request, Socks4Request, Ignoring, Opening, Relaying, Closed };

    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QByteArray received; // not read yet
        Step step = Step::Start;
        Request request;
    };

    void onNewConnection();
    void onReadyRead(Connection &connection);
    // Reads one step's worth from received: false when more bytes are needed
    // or nothing more is read.
    bool advance(Connection &connection);
    bool readStart(Connection &connection);
    bool readGreeting(Connection &connection);
    bool readLogin(Connection &connection);
    bool readSocks5Request(Connection &connection);
    bool readSocks4Request(Connection &connection);
    // Opens the tunnel to the request's target, or refuses it.
    void openTunnel(Connection &connection);
    // The reply to the request, with the address the tunnel goes out from.
    void reply(Connection &connection, uchar code, const QHostAddress &bound = {}, quint16 boundPort = 0);
    // A refusal: the reply, then the close.
    void refuse(Connection &connection, uchar code);
    void close(Connection &connection);

    Behaviour m_behaviour;
    QByteArray m_user;
    QByteArray m_password;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
};
