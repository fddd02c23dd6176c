// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A judge on 127.0.0.1 in one of the formats public judges use, as other
// checkers meet them: it reads a request's head and answers 200 with a page
// of what reached it, then closes.
class FakeJudge final : public QObject
{
    Q_OBJECT

public:
    enum class Format {
        Azenv, // "REMOTE_ADDR = ..." and an HTTP_... line a header, in <pre>
        Httpbin, // {"origin": "...", "headers": {...}}, X-Forwarded-For folded into origin
        Unknown, // a page in neither, for a judge that is none
    };

    explicit FakeJudge(Format format, QObject *parent = nullptr);

    bool listen(); // a free port on 127.0.0.1
    quint16 port() const { return m_server.serverPort(); }
    int requestCount() const { return m_requests; }

private:
    void onReadyRead(QTcpSocket *socket);
    QByteArray page(const QByteArray &head, const QByteArray &peer) const;

    Format m_format;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_heads; // what each connection has sent so far
    int m_requests = 0;
};
