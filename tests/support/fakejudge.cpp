// SPDX-License-Identifier: MIT
#include "fakejudge.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace {

// Serves one HTTP page per connection that shows the client which headers arrived and from which
// address. Each connection's bytes gather in a hash keyed by its socket until the blank line that
// ends the head; then the head is split into name and value pairs, rendered in the chosen format
// and the connection closed. A request body is not waited for.
struct Header
{
    QByteArray name;
    QByteArray value;
};

QList<Header> headersOf(const QByteArray &head)
{
    QList<Header> headers;
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            headers.append({line.first(colon).trimmed(), line.sliced(colon + 1).trimmed()});
    }
    return headers;
}

} // namespace

FakeJudge::FakeJudge(Format format, QObject *parent)
    : QObject(parent)
    , m_format(format)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                m_heads.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

bool FakeJudge::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void FakeJudge::onReadyRead(QTcpSocket *socket)
{
    // The lookup creates an empty entry on the first read, and later reads append to it, so a head
    // may arrive in pieces.
    QByteArray &head = m_heads[socket];
    head += socket->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    ++m_requests;
    const QByteArray body = page(head.first(end), socket->peerAddress().toString().toLatin1());
    // Comes after page() because head refers into this entry and dangles once it is removed.
    m_heads.remove(socket);
    socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body);
    // Bytes still waiting to be written go out before the connection closes, so the page arrives
    // whole.
    socket->disconnectFromHost();
}

QByteArray FakeJudge::page(const QByteArray &head, const QByteArray &peer) const
{
    const QList<Header> headers = headersOf(head);
    switch (m_format) {
    case Format::Azenv: {
        QByteArray page = "<html><body><pre>\nREMOTE_ADDR = " + peer + "\nREMOTE_PORT = 4711\nREQUEST_METHOD = GET\n";
        // X-Forwarded-For becomes HTTP_X_FORWARDED_FOR. A repeated header gets a line each time,
        // while the JSON format keeps only its last value.
        for (const Header &header : headers)
            page += "HTTP_" + header.name.toUpper().replace('-', '_') + " = " + header.value + '\n';
        return page + "</pre></body></html>\n";
    }
    case Format::Httpbin: {
        QJsonObject named;
        QByteArray origin = peer;
        for (const Header &header : headers) {
            // httpbin folds what it was forwarded for into its origin.
            if (header.name.compare("X-Forwarded-For", Qt::CaseInsensitive) == 0)
                origin = header.value + ", " + peer;
            else
                named.insert(QString::fromLatin1(header.name), QString::fromLatin1(header.value));
        }
        return QJsonDocument(
            QJsonObject{{QStringLiteral("headers"), named}, {QStringLiteral("origin"), QString::fromLatin1(origin)}})
            .toJson();
    }
    case Format::Unknown:
        break;
    }
    return "<html><body>Welcome to the proxy test page</body></html>\n";
}
