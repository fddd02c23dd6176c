// SPDX-License-Identifier: MIT
#include "fakeconnectproxy.h"

#include "faketlsorigin.h"
#include "loopbackrelay.h"

#include <QTcpSocket>

#include <optional>
#include <utility>

namespace {

// A request head longer than this is no request.
constexpr qsizetype kLongestHead = 64 * 1024;
constexpr QByteArrayView kAuthorizationHeader = "proxy-authorization:";

struct HostAndPort
{
    QByteArray host;
    std::optional<quint16> port;
};

std::optional<quint16> portNumber(QByteArrayView text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port == 0 || port > 65535 || text.startsWith('+'))
        return std::nullopt;
    return quint16(port);
}

// HOST:PORT, [IPv6]:PORT, or HOST alone with the default port.
HostAndPort hostAndPort(QByteArrayView authority, std::optional<quint16> defaultPort)
{
    qsizetype colon = -1;
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        if (close < 0)
            return {};
        colon = close + 1 < authority.size() && authority[close + 1] == ':' ? close + 1 : -1;
        return {authority.sliced(1, close - 1).toByteArray(),
            colon < 0 ? defaultPort : portNumber(authority.sliced(colon + 1))};
    }
    colon = authority.lastIndexOf(':');
    if (colon < 0)
        return {authority.toByteArray(), defaultPort};
    return {authority.first(colon).toByteArray(), portNumber(authority.sliced(colon + 1))};
}

bool isAllowedHost(const QByteArray &host)
{
    return host == "127.0.0.1" || host.compare("localhost", Qt::CaseInsensitive) == 0;
}

} // namespace

FakeConnectProxy::FakeConnectProxy(Behaviour behaviour, const TestCertificate &ownCertificate, QObject *parent)
    : QObject(parent)
    , m_behaviour(behaviour)
{
    if (behaviour == Behaviour::Intercept)
        m_interceptor = std::make_unique<FakeTlsOrigin>(
            ownCertificate, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n\r\nIntercepted\n");
    connect(&m_server, &QTcpServer::newConnection, this, &FakeConnectProxy::onNewConnection);
}

FakeConnectProxy::~FakeConnectProxy()
{
    m_server.close();
    for (const auto &connection : m_connections) {
        if (connection->socket) {
            connection->socket->disconnect();
            delete connection->socket;
        }
    }
}

void FakeConnectProxy::setCredentials(const QByteArray &user, const QByteArray &password)
{
    m_authorization = "Basic " + QByteArray(user + ':' + password).toBase64();
}

bool FakeConnectProxy::listen(const QHostAddress &address)
{
    if (m_interceptor && !m_interceptor->listen())
        return false;
    return m_server.listen(address, 0);
}

QList<FakeConnectProxy::Request> FakeConnectProxy::requests() const
{
    QList<Request> result;
    for (const auto &connection : m_connections)
        result.append(connection->request);
    return result;
}

void FakeConnectProxy::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection &kept = *connection;
        m_connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, &kept] { onReadyRead(kept); });
        connect(socket, &QTcpSocket::disconnected, this, [&kept] {
            kept.step = Step::Closed;
            kept.socket->deleteLater();
        });
    }
}

void FakeConnectProxy::onReadyRead(Connection &connection)
{
    // A tunnel's bytes are the relay's to read.
    if (connection.step == Step::Relaying || connection.step == Step::Closed)
        return;
    connection.received += connection.socket->readAll();
    if (connection.step == Step::Head)
        readHead(connection);
}

void FakeConnectProxy::readHead(Connection &connection)
{
    const qsizetype headEnd = connection.received.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (connection.received.size() > kLongestHead)
            answer(connection, "HTTP/1.1 431 Request Header Fields Too Large");
        return;
    }
    QList<QByteArray> lines = connection.received.first(headEnd).split('\n');
    QByteArray body = connection.received.sliced(headEnd + 4);
    connection.received.clear();
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    Request &request = connection.request;
    if (requestLine.size() != 3) {
        answer(connection, "HTTP/1.1 400 Bad Request");
        return;
    }
    request.method = requestLine[0];
    request.target = requestLine[1];
    QByteArray forwardedHeaders;
    for (const QByteArray &line : std::as_const(lines)) {
        if (line.toLower().startsWith(kAuthorizationHeader))
            request.authorization = line.sliced(kAuthorizationHeader.size()).trimmed();
        else if (!line.toLower().startsWith("proxy-connection:"))
            forwardedHeaders += line + "\r\n";
    }
    if (!m_authorization.isEmpty() && request.authorization != m_authorization) {
        answer(connection, "HTTP/1.1 407 Proxy Authentication Required",
            "Proxy-Authenticate: Basic realm=\"fake proxy\"\r\n");
        return;
    }

    if (request.method == "CONNECT") {
        const HostAndPort target = hostAndPort(request.target, std::nullopt);
        if (!target.port || target.host.isEmpty()) {
            answer(connection, "HTTP/1.1 400 Bad Request");
            return;
        }
        if (m_behaviour == Behaviour::Intercept) {
            open(connection, m_interceptor->port(), body, true);
            return;
        }
        if (!isAllowedHost(target.host)) {
            answer(connection, "HTTP/1.1 403 Forbidden");
            return;
        }
        open(connection, *target.port, body, true);
        return;
    }

    // http://AUTHORITY[/PATH]: the origin is sent /PATH, and the rest as it came.
    constexpr QByteArrayView kHttp = "http://";
    if (!request.target.startsWith(kHttp)) {
        answer(connection, "HTTP/1.1 400 Bad Request");
        return;
    }
    const QByteArrayView rest = QByteArrayView(request.target).sliced(kHttp.size());
    const qsizetype pathStart = rest.indexOf('/');
    const HostAndPort origin = hostAndPort(pathStart < 0 ? rest : rest.first(pathStart), 80);
    if (!origin.port || origin.host.isEmpty()) {
        answer(connection, "HTTP/1.1 400 Bad Request");
        return;
    }
    if (!isAllowedHost(origin.host)) {
        answer(connection, "HTTP/1.1 403 Forbidden");
        return;
    }
    const QByteArray path = pathStart < 0 ? QByteArray("/") : rest.sliced(pathStart).toByteArray();
    open(connection, *origin.port,
        request.method + ' ' + path + ' ' + requestLine[2] + "\r\n" + forwardedHeaders + "\r\n" + body, false);
}

void FakeConnectProxy::open(Connection &connection, quint16 port, const QByteArray &first, bool tunnel)
{
    connection.step = Step::Opening;
    connection.received = first;
    auto *relay = new LoopbackRelay(connection.socket, port, this);
    connect(relay, &LoopbackRelay::opened, this, [&connection, relay, tunnel] {
        if (!connection.socket || connection.step != Step::Opening) {
            relay->deleteLater();
            return;
        }
        if (tunnel)
            connection.socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
        connection.step = Step::Relaying;
        relay->relay(std::exchange(connection.received, {}));
    });
    connect(relay, &LoopbackRelay::failed, this, [this, &connection, relay] {
        relay->deleteLater();
        if (connection.socket && connection.step == Step::Opening)
            answer(connection, "HTTP/1.1 502 Bad Gateway");
    });
}

void FakeConnectProxy::answer(Connection &connection, const QByteArray &statusLine, const QByteArray &headers)
{
    connection.step = Step::Closed;
    connection.socket->write(statusLine + "\r\n" + headers + "Content-Length: 0\r\nConnection: close\r\n\r\n");
    connection.socket->disconnectFromHost();
}
