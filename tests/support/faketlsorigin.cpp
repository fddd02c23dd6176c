// SPDX-License-Identifier: MIT
#include "faketlsorigin.h"

#include <QTcpSocket>

#include <openssl/err.h>
#include <openssl/ssl.h>

// Speaks TLS by hand over plain sockets: bytes read from a socket go into an OpenSSL memory BIO,
// serveTls() steps the handshake and collects the request, and sendOutgoing() moves what OpenSSL
// produced back to the socket. listen() has to come first, as it builds the context that each
// connection's SSL object is made from. Once a connection is marked answered, later bytes are read
// and dropped. Connections stay in the list after they close, so the recorded requests and names
// outlast them.
void FakeTlsOrigin::SslFree::operator()(ssl_st *ssl) const
{
    SSL_free(ssl);
}

FakeTlsOrigin::FakeTlsOrigin(const TestCertificate &certificate, QByteArray reply, Behaviour behaviour, QObject *parent)
    : QObject(parent)
    , m_reply(std::move(reply))
    , m_behaviour(behaviour)
    , m_certificate(certificate)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeTlsOrigin::onNewConnection);
}

FakeTlsOrigin::~FakeTlsOrigin()
{
    // Stops accepting first. The sockets go before the Connection objects, since their readyRead
    // handlers hold references to those.
    m_server.close();
    for (const auto &connection : m_connections)
        delete connection->socket;
    m_connections.clear();
    SSL_CTX_free(m_context);
}

bool FakeTlsOrigin::listen()
{
    m_context = SSL_CTX_new(TLS_server_method());
    // The certificate loads before the key, so that OpenSSL can refuse a key that does not belong
    // to it.
    const bool loaded = m_context
        && SSL_CTX_use_certificate_chain_file(m_context, m_certificate.certificateFile.toLocal8Bit().constData()) == 1
        && SSL_CTX_use_PrivateKey_file(m_context, m_certificate.keyFile.toLocal8Bit().constData(), SSL_FILETYPE_PEM)
            == 1
        && (!m_tls12Only || SSL_CTX_set_max_proto_version(m_context, TLS1_2_VERSION) == 1);
    // OpenSSL's error queue belongs to the thread, and an entry left here could make a later
    // SSL_get_error() report a failure that is not its own.
    ERR_clear_error();
    return loaded && m_server.listen(QHostAddress::LocalHost, 0);
}

QList<QByteArray> FakeTlsOrigin::requests() const
{
    QList<QByteArray> result;
    for (const auto &connection : m_connections)
        result.append(connection->request);
    return result;
}

QList<QByteArray> FakeTlsOrigin::serverNames() const
{
    QList<QByteArray> result;
    for (const auto &connection : m_connections)
        result.append(connection->serverName);
    return result;
}

void FakeTlsOrigin::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        if (m_behaviour != Behaviour::NotTls) {
            connection->ssl.reset(SSL_new(m_context));
            // The SSL object owns both BIOs from here: the first holds what the client sent, the
            // second what is to go out.
            SSL_set_bio(connection->ssl.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
            SSL_set_accept_state(connection->ssl.get());
        }
        // The reference outlives the move: the Connection sits on the heap, and only the pointer
        // to it moves when the vector grows.
        Connection &kept = *connection;
        m_connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, &kept] { onReadyRead(kept); });
    }
}

void FakeTlsOrigin::onReadyRead(Connection &connection)
{
    const QByteArray bytes = connection.socket->readAll();
    if (connection.answered)
        return;
    if (m_behaviour != Behaviour::NotTls) {
        serveTls(connection, bytes);
        return;
    }
    connection.request += bytes;
    connection.answered = true;
    connection.socket->write(m_reply);
    connection.socket->disconnectFromHost();
}

void FakeTlsOrigin::serveTls(Connection &connection, const QByteArray &bytes)
{
    SSL *ssl = connection.ssl.get();
    BIO_write(SSL_get_rbio(ssl), bytes.constData(), int(bytes.size()));
    ERR_clear_error();
    if (!SSL_is_init_finished(ssl)) {
        const int result = SSL_do_handshake(ssl);
        if (const char *name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name))
            connection.serverName = name;
        // Checked before the handshake's result, because the half answer goes out whatever that
        // was. A flight of 1001 bytes is cut to 500.
        if (m_behaviour == Behaviour::CloseMidHandshake) {
            BIO *outgoing = SSL_get_wbio(ssl);
            QByteArray flight(qsizetype(BIO_ctrl_pending(outgoing)), Qt::Uninitialized);
            if (flight.isEmpty())
                return; // the ClientHello is not all here yet
            BIO_read(outgoing, flight.data(), int(flight.size()));
            connection.answered = true;
            connection.socket->write(flight.left(flight.size() / 2));
            connection.socket->disconnectFromHost();
            return;
        }
        // SSL_ERROR_WANT_READ only means that the client's next bytes have yet to come; the
        // handshake resumes with the next readyRead.
        if (result != 1 && SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ) {
            fail(connection);
            return;
        }
    }
    // Tested anew rather than in an else branch: the bytes that end the handshake may carry the
    // request too, and no further readyRead need follow.
    if (SSL_is_init_finished(ssl)) {
        char buffer[4096];
        int read = 0;
        while ((read = SSL_read(ssl, buffer, int(sizeof buffer))) > 0)
            connection.request.append(buffer, read);
        if (read <= 0 && SSL_get_error(ssl, read) != SSL_ERROR_WANT_READ) {
            fail(connection);
            return;
        }
    }
    // The reply goes out in the same write as the handshake's last flight.
    const bool replyNow
        = m_behaviour == Behaviour::ReplyFirst ? SSL_is_init_finished(ssl) : connection.request.contains("\r\n\r\n");
    // With ReplyFirst this point can be reached several times before the request head is complete;
    // the flag keeps the reply to one.
    if (replyNow && !connection.replied) {
        connection.replied = true;
        SSL_write(ssl, m_reply.constData(), int(m_reply.size()));
    }
    if (connection.request.contains("\r\n\r\n")) {
        connection.answered = true;
        if (m_behaviour == Behaviour::Reply)
            SSL_shutdown(ssl);
        sendOutgoing(connection);
        // Qt closes only after the bytes already written have gone out, so the reply is not cut
        // off.
        connection.socket->disconnectFromHost();
        return;
    }
    sendOutgoing(connection);
}

void FakeTlsOrigin::sendOutgoing(Connection &connection)
{
    BIO *outgoing = SSL_get_wbio(connection.ssl.get());
    // Empties the BIO piece by piece: 10000 bytes leave as 4096, 4096 and 1808.
    while (BIO_ctrl_pending(outgoing) > 0) {
        char buffer[4096];
        const int read = BIO_read(outgoing, buffer, int(sizeof buffer));
        if (read <= 0)
            break;
        connection.socket->write(buffer, read);
    }
}

void FakeTlsOrigin::fail(Connection &connection)
{
    ERR_clear_error();
    connection.answered = true;
    sendOutgoing(connection); // the alert
    connection.socket->disconnectFromHost();
}
