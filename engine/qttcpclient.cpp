// SPDX-License-Identifier: MIT
#include "qttcpclient.h"

#include <QTcpSocket>

#include <limits>

#include <unistd.h>

namespace {

// Runs one connection at a time and reports on it through queued events. Connect() clears away the
// previous connection, checks the target and starts the connector together with the time limit;
// onConnected() then wraps the descriptor in a socket, whose bytes collect in m_received until
// GetData() takes them. Events go through post(), which stamps them with m_generation, so that
// raising the number in Connect() or Close() silences those still queued. Errors also pass
// m_endReported, which lets one through per connection.
struct SocketErrorText
{
    QtTcpClient::ErrorNumber number;
    // Null when there is no fixed wording; the caller then uses the description that came with the
    // error.
    const char *text;
};

SocketErrorText describe(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return {QtTcpClient::ConnectionRefused, "Connection refused"};
    case QAbstractSocket::HostNotFoundError:
        return {QtTcpClient::HostNotFound, "Host not found"};
    case QAbstractSocket::SocketTimeoutError:
        return {QtTcpClient::TimedOut, "Connection timed out"};
    case QAbstractSocket::RemoteHostClosedError:
        return {QtTcpClient::ClosedByPeer, "Connection closed by proxy"};
    case QAbstractSocket::NetworkError:
        return {QtTcpClient::NetworkFailure, "Network is unreachable"};
    case QAbstractSocket::SocketResourceError:
        return {QtTcpClient::OutOfResources, "Out of resources"};
    default:
        return {QtTcpClient::OtherFailure, nullptr};
    }
}

} // namespace

QtTcpClient::QtTcpClient(QObject *parent)
    : TcpClient(parent)
{
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(kConnectTimeoutMs);
    connect(&m_connectTimer, &QTimer::timeout, this, &QtTcpClient::onConnectTimeout);
    connect(&m_connector, &TcpConnector::connected, this, &QtTcpClient::onConnected);
    connect(&m_connector, &TcpConnector::failed, this, &QtTcpClient::onConnectFailed);
}

QtTcpClient::~QtTcpClient()
{
    dropSocket();
}

template<typename Event>
void QtTcpClient::post(Event &&event)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation, event = std::forward<Event>(event)] {
            // Compared on delivery, not on posting: the captured number is the one from when the
            // event was queued, and m_generation may have moved on since.
            if (generation == m_generation)
                event();
        },
        Qt::QueuedConnection);
}

void QtTcpClient::Connect()
{
    dropSocket();
    // Must come before the checks below, so that their errors carry the new number and are
    // delivered while events of the previous connection are dropped.
    ++m_generation;
    // Checked before converting: a port of 70000 cast to 16 bits is 4464.
    if (m_port < 1 || m_port > 65535) {
        postError(InvalidPort, QStringLiteral("Invalid port number"));
        return;
    }
    if (m_host.isEmpty()) {
        postError(MissingHost, QStringLiteral("Missing host name"));
        return;
    }
    m_connectTimer.start();
    // Host names are looked up on Qt's lookup thread; the event loop never waits.
    m_connector.start(m_host, quint16(m_port));
}

void QtTcpClient::onConnected(qintptr descriptor)
{
    m_connectTimer.stop();
    m_socket = new QTcpSocket(this);
    // Limits what the socket itself buffers, in addition to the limit readAvailable() keeps on
    // m_received.
    m_socket->setReadBufferSize(kReceiveLimit);
    connect(m_socket, &QIODevice::readyRead, this, &QtTcpClient::readAvailable);
    connect(m_socket, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { onSocketError(error); });
    connect(m_socket, &QAbstractSocket::disconnected, this, &QtTcpClient::onSocketClosed);
    if (!m_socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        postError(OtherFailure, m_socket->errorString());
        return;
    }
    // The flag is set inside the event, so SendData() answers with NotConnected until connected()
    // is about to be emitted, even though the socket is already open.
    post([this] {
        m_isConnected = true;
        Q_EMIT connected();
    });
}

void QtTcpClient::onConnectFailed(QAbstractSocket::SocketError error, const QString &description)
{
    m_connectTimer.stop();
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // Reset before the connect was seen to finish.
        postError(ClosedByPeer, QStringLiteral("Connection closed by proxy"));
        return;
    }
    const SocketErrorText text = describe(error);
    postError(text.number, text.text ? QString::fromLatin1(text.text) : description);
}

void QtTcpClient::Close()
{
    // dropSocket() leaves the generation alone, so without this step events already queued would
    // still be delivered after Close().
    ++m_generation;
    dropSocket();
}

void QtTcpClient::SendData(const QString &data)
{
    if (!m_socket || !m_isConnected) {
        postError(NotConnected, QStringLiteral("Not connected"));
        return;
    }
    m_socket->write(data.toLatin1()); // characters beyond Latin-1 become '?'
}

void QtTcpClient::GetData(QString &data)
{
    // Picks up bytes that came in since the last event. This may post another dataArrived(), which
    // stays quiet if it finds m_received empty after the clear below.
    if (m_socket)
        readAvailable();
    data = QString::fromLatin1(m_received);
    m_received.clear();
}

void QtTcpClient::dropSocket()
{
    m_connectTimer.stop();
    m_connector.abort();
    m_received.clear();
    m_isConnected = false;
    m_anyDataReceived = false;
    m_endReported = false;
    if (!m_socket)
        return;
    // abort() emits disconnected() and more from inside the call.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void QtTcpClient::readAvailable()
{
    // Read at once: the bytes stay ours even if the peer closes before the
    // posted event is handled.
    const qsizetype room = kReceiveLimit - m_received.size();
    if (room <= 0 || m_socket->bytesAvailable() == 0)
        return;
    // Has to be noted before the append, because bytes still waiting in m_received mean that an
    // event is already queued.
    const bool hadPending = !m_received.isEmpty();
    m_received += m_socket->read(room);
    m_anyDataReceived = true;
    if (hadPending)
        return; // a DataArrival for these bytes is already on its way
    // The size is taken on delivery, so blocks that arrive in between are counted in: 500 bytes
    // followed by 300 give one event reporting 800.
    post([this] {
        if (!m_received.isEmpty())
            Q_EMIT dataArrived(qint32(qMin<qsizetype>(m_received.size(), std::numeric_limits<qint32>::max())));
    });
}

void QtTcpClient::onSocketError(int socketError)
{
    const auto error = QAbstractSocket::SocketError(socketError);
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // A close by the peer can show up both as this error and as disconnected(); both end in
        // onSocketClosed(), and postError() lets only the first report through.
        onSocketClosed();
        return;
    }
    const SocketErrorText text = describe(error);
    postError(text.number, text.text ? QString::fromLatin1(text.text) : m_socket->errorString());
}

void QtTcpClient::onSocketClosed()
{
    // A proxy that closes after sending has already had its say through
    // DataArrival; one that closes without a byte would leave the check
    // waiting for ever.
    if (m_anyDataReceived)
        return;
    postError(ClosedByPeer, QStringLiteral("Connection closed by proxy"));
}

void QtTcpClient::onConnectTimeout()
{
    // Dropping comes first because it clears m_endReported; after postError() it would wipe the
    // mark that the end was reported. The generation stays the same, so the error is still
    // delivered.
    dropSocket();
    postError(TimedOut, QStringLiteral("Connection timed out"));
}

void QtTcpClient::postError(ErrorNumber number, const QString &description)
{
    if (m_endReported)
        return;
    // Set when the error is queued, not when it is delivered, so a second failure in between is
    // ignored and the first one stands.
    m_endReported = true;
    post([this, number, description] { Q_EMIT errorOccurred(number, description); });
}
