// SPDX-License-Identifier: MIT
#include "fakesocksserver.h"

#include "loopbackrelay.h"

#include <QTcpSocket>

#include <initializer_list>
#include <utility>

namespace {

// SOCKS4's reply codes.
constexpr uchar kSocks4Granted = 90;
constexpr uchar kSocks4Rejected = 91;
// SOCKS5's methods and reply codes (RFC 1928).
constexpr char kNoAuthentication = 0x00;
constexpr char kUserPassword = 0x02;
// Held as char so that it compares equal to the method chosen in readGreeting(), whether char is
// signed or not.
constexpr char kNoAcceptableMethod = char(0xff);
constexpr uchar kSucceeded = 0;
constexpr uchar kGeneralFailure = 1;
constexpr uchar kNotAllowed = 2;
constexpr uchar kHostUnreachable = 4;
constexpr uchar kConnectionRefused = 5;
constexpr uchar kCommandNotSupported = 7;
constexpr uchar kAddressTypeNotSupported = 8;
// Both protocol versions use this number, so both request readers test against it.
constexpr int kConnect = 1;
// A SOCKS4 user id or name longer than this is no request.
constexpr qsizetype kLongestField = 1024;

// Reads the byte as unsigned, so a length byte of 0xff counts as 255 and not as -1. The index must
// lie within the bytes; callers check the size first.
uchar at(const QByteArray &bytes, qsizetype i)
{
    return uchar(bytes.at(i));
}

// High byte first: 0x1f 0x90 is port 8080.
quint16 portAt(const QByteArray &bytes, qsizetype i)
{
    return quint16(at(bytes, i) << 8 | at(bytes, i + 1));
}

// Each byte is widened before the shift, since shifting an int by 24 could run into its sign bit
// when the first byte is 128 or more.
quint32 ipv4At(const QByteArray &bytes, qsizetype i)
{
    return quint32(at(bytes, i)) << 24 | quint32(at(bytes, i + 1)) << 16 | quint32(at(bytes, i + 2)) << 8
        | at(bytes, i + 3);
}

QByteArray bytesOf(std::initializer_list<uchar> bytes)
{
    QByteArray result;
    for (const uchar byte : bytes)
        result += char(byte);
    return result;
}

QByteArray portBytes(quint16 port)
{
    QByteArray bytes;
    bytes += char(port >> 8);
    bytes += char(port & 0xff);
    return bytes;
}

QByteArray ipv4Bytes(quint32 address)
{
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((address >> shift) & 0xff);
    return bytes;
}

// The one target a tunnel may lead to.
bool isAllowedTarget(const FakeSocksServer::Request &request)
{
    // A name must be localhost, in any case, and an address must read exactly 127.0.0.1. An IPv6
    // target matches neither test, so even ::1 is refused.
    if (request.addressType == FakeSocksServer::Name)
        return request.host.compare("localhost", Qt::CaseInsensitive) == 0;
    return request.addressType == FakeSocksServer::Ipv4 && request.host == "127.0.0.1";
}

} // namespace

FakeSocksServer::FakeSocksServer(Behaviour behaviour, QObject *parent)
    : QObject(parent)
    , m_behaviour(behaviour)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeSocksServer::onNewConnection);
}

FakeSocksServer::~FakeSocksServer()
{
    m_server.close();
    for (const auto &connection : m_connections) {
        if (connection->socket) {
            // Cuts the socket's signals before deleting it, so that closing does not run the
            // handlers that refer to this object and its connections.
            connection->socket->disconnect();
            delete connection->socket;
        }
    }
}

void FakeSocksServer::setCredentials(const QByteArray &user, const QByteArray &password)
{
    m_user = user;
    m_password = password;
}

bool FakeSocksServer::listen(const QHostAddress &address)
{
    return m_server.listen(address, 0);
}

// Returns copies. Closed connections stay in the list, so an index keeps meaning the same
// connection for the server's whole life.
QList<FakeSocksServer::Request> FakeSocksServer::requests() const
{
    QList<Request> result;
    for (const auto &connection : m_connections)
        result.append(connection->request);
    return result;
}

void FakeSocksServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Allocated on its own because the handlers below keep a reference to it: the vector may
        // move its pointers as it grows, but the Connection stays where it is.
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection &kept = *connection;
        m_connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, &kept] { onReadyRead(kept); });
        connect(socket, &QTcpSocket::disconnected, this, [&kept] {
            // Marks the end before the socket goes, so a tunnel that opens or fails later sees
            // that there is no one left to answer.
            kept.step = Step::Closed;
            kept.socket->deleteLater();
        });
    }
}

// Returns without reading while relaying, which leaves the bytes in the socket for the relay.
// While a tunnel is still opening, bytes are read and gather in received.
void FakeSocksServer::onReadyRead(Connection &connection)
{
    // A tunnel's bytes are the relay's to read.
    if (connection.step == Step::Relaying || connection.step == Step::Closed)
        return;
    connection.received += connection.socket->readAll();
    // One read may bring several messages, such as a greeting with the request right behind it, so
    // steps run until one returns false.
    while (advance(connection)) { }
}

bool FakeSocksServer::advance(Connection &connection)
{
    // Lets each step's reader look at byte 0 without a check of its own.
    if (connection.received.isEmpty())
        return false;
    switch (connection.step) {
    case Step::Start:
        return readStart(connection);
    case Step::Greeting:
        return readGreeting(connection);
    case Step::Login:
        return readLogin(connection);
    case Step::Socks5Request:
        return readSocks5Request(connection);
    case Step::Socks4Request:
        return readSocks4Request(connection);
    case Step::Ignoring:
        // Drops what arrives, so a client that keeps sending to a stalled server does not fill the
        // buffer.
        connection.received.clear();
        return false;
    case Step::Opening: // kept for the tunnel
    case Step::Relaying:
    case Step::Closed:
        return false;
    }
    return false;
}

bool FakeSocksServer::readStart(Connection &connection)
{
    // Looks at the version byte without removing it, since the next step's reader expects its
    // message whole. It is recorded before any test, so requests() also shows a version that is
    // turned away.
    const int version = at(connection.received, 0);
    connection.request.version = version;
    if (m_behaviour == Behaviour::AnswerHttp) {
        connection.socket->write("HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n"
                                 "Connection: close\r\n\r\nBad Request\n");
        close(connection);
        return false;
    }
    // Version 4 is served by one behaviour alone; the others that get this far speak version 5. A
    // mismatch closes the connection without a reply.
    const bool socks4Server = m_behaviour == Behaviour::Socks4;
    if (version == 4 && socks4Server) {
        connection.step = Step::Socks4Request;
        return true;
    }
    if (version == 5 && !socks4Server) {
        connection.step = Step::Greeting;
        return true;
    }
    close(connection);
    return false;
}

// VER, NMETHODS, METHODS.
bool FakeSocksServer::readGreeting(Connection &connection)
{
    QByteArray &in = connection.received;
    // The first test guards the read of the method count in the second. For 05 02 00 02 the count
    // is 2, so four bytes are needed and the methods are 00 02.
    if (in.size() < 2 || in.size() < 2 + at(in, 1))
        return false;
    const QByteArray methods = in.mid(2, at(in, 1));
    in.remove(0, 2 + methods.size());
    connection.request.methods = methods;

    char method = kNoAcceptableMethod;
    switch (m_behaviour) {
    // Leaves before the write below, so the client gets no method reply, though its offered
    // methods are already recorded.
    case Behaviour::StallAfterGreeting:
        connection.step = Step::Ignoring;
        return true;
    case Behaviour::NoAcceptableMethod:
        break;
    case Behaviour::Socks5Password:
        if (methods.contains(kUserPassword))
            method = kUserPassword;
        break;
    // The behaviours that fail only at the request also come here, as they need a normal greeting
    // to reach it.
    default:
        if (methods.contains(kNoAuthentication))
            method = kNoAuthentication;
        break;
    }
    connection.socket->write(bytesOf({5, uchar(method)}));
    // After 0xFF the client is the one to close.
    connection.step = method == kNoAcceptableMethod ? Step::Ignoring
        : method == kUserPassword                   ? Step::Login
                                                    : Step::Socks5Request;
    return true;
}

// VER 1, ULEN, UNAME, PLEN, PASSWD (RFC 1929).
bool FakeSocksServer::readLogin(Connection &connection)
{
    QByteArray &in = connection.received;
    if (at(in, 0) != 1) {
        close(connection);
        return false;
    }
    if (in.size() < 2)
        return false;
    const qsizetype userSize = at(in, 1);
    // The extra byte is the password's length, which must have arrived before it is read below.
    if (in.size() < 2 + userSize + 1)
        return false;
    // For user "user" and password "pass", the second length is at index 6, the password starts at
    // 7 and the message takes 11 bytes.
    const qsizetype passwordSize = at(in, 2 + userSize);
    if (in.size() < 3 + userSize + passwordSize)
        return false;
    Request &request = connection.request;
    // Recorded before the comparison, so a refused login still shows in requests() with what it
    // sent.
    request.loggedIn = true;
    request.user = in.mid(2, userSize);
    request.password = in.mid(3 + userSize, passwordSize);
    in.remove(0, 3 + userSize + passwordSize);
    const bool accepted = request.user == m_user && request.password == m_password;
    connection.socket->write(bytesOf({1, uchar(accepted ? 0 : 1)}));
    if (!accepted) {
        // A server that refuses must close.
        close(connection);
        return false;
    }
    connection.step = Step::Socks5Request;
    return true;
}

// VER, CMD, RSV, ATYP, DST.ADDR, DST.PORT.
bool FakeSocksServer::readSocks5Request(Connection &connection)
{
    QByteArray &in = connection.received;
    if (at(in, 0) != 5) {
        close(connection);
        return false;
    }
    // The address type at index 3 decides how long the rest is, so nothing more can be worked out
    // before it arrives.
    if (in.size() < 4)
        return false;
    Request &request = connection.request;
    qsizetype addressSize = 0;
    qsizetype addressAt = 4;
    switch (at(in, 3)) {
    case Ipv4:
        addressSize = 4;
        break;
    case Ipv6:
        addressSize = 16;
        break;
    // A name carries its own length in front, so its text starts one byte later than an address
    // would.
    case Name:
        if (in.size() < 5)
            return false;
        addressSize = at(in, 4);
        addressAt = 5;
        break;
    // The length of an unknown address type cannot be told, so this refuses at once and does not
    // wait for more. Only the command is recorded; the address type stays NoAddress.
    default:
        request.command = at(in, 1);
        refuse(connection, kAddressTypeNotSupported);
        return false;
    }
    // The 2 is the port. A request for localhost takes 5 + 9 + 2 = 16 bytes. Nothing is removed
    // until all are there, so the next read starts over from byte 0.
    if (in.size() < addressAt + addressSize + 2)
        return false;
    request.command = at(in, 1);
    request.addressType = AddressType(at(in, 3));
    const QByteArray address = in.mid(addressAt, addressSize);
    if (request.addressType == Ipv4) {
        request.host = QHostAddress(ipv4At(address, 0)).toString().toLatin1();
    } else if (request.addressType == Ipv6) {
        Q_IPV6ADDR bytes;
        std::copy(address.cbegin(), address.cend(), reinterpret_cast<char *>(bytes.c));
        request.host = QHostAddress(bytes).toString().toLatin1();
    } else {
        request.host = address;
    }
    request.port = portAt(in, addressAt + addressSize);
    // Whatever stays behind the request is the tunnel's first data, which openTunnel() later hands
    // to the relay.
    in.remove(0, addressAt + addressSize + 2);

    if (request.command != kConnect) {
        refuse(connection, kCommandNotSupported);
        return false;
    }
    // Decided before the target is looked at, so these behaviours act the same for every target.
    switch (m_behaviour) {
    case Behaviour::RefuseConnect:
        refuse(connection, kConnectionRefused);
        return false;
    case Behaviour::ShortConnectReply:
        // Written directly because reply() can only send a complete reply.
        connection.socket->write(QByteArray::fromHex("050000017f00"));
        close(connection);
        return false;
    default:
        openTunnel(connection);
        return false;
    }
}

// VN 4, CD, DSTPORT, DSTIP, USERID, NUL; with DSTIP 0.0.0.x (x not 0),
// SOCKS4a's host name and a NUL after it.
bool FakeSocksServer::readSocks4Request(Connection &connection)
{
    QByteArray &in = connection.received;
    if (in.size() < 8)
        return false;
    const qsizetype userEnd = in.indexOf('\0', 8);
    // Without the limit, a client that never sends the closing NUL would make the buffer grow for
    // as long as it sends.
    if (userEnd < 0) {
        if (in.size() > 8 + kLongestField)
            close(connection);
        return false;
    }
    const quint32 address = ipv4At(in, 4);
    const bool named = address != 0 && address <= 0xff;
    qsizetype end = userEnd + 1;
    if (named) {
        const qsizetype nameEnd = in.indexOf('\0', end);
        if (nameEnd < 0) {
            if (in.size() > end + kLongestField)
                close(connection);
            return false;
        }
        end = nameEnd + 1;
    }
    Request &request = connection.request;
    request.command = at(in, 1);
    request.port = portAt(in, 2);
    request.user = in.mid(8, userEnd - 8);
    request.addressType = named ? Name : Ipv4;
    // end is one past the name's NUL, so 2 comes off for the two NULs. With an empty user id and
    // localhost, userEnd is 8 and end is 19, which leaves 9 characters.
    request.host = named ? in.mid(userEnd + 1, end - userEnd - 2) : QHostAddress(address).toString().toLatin1();
    in.remove(0, end);
    if (request.command != kConnect) {
        refuse(connection, kSocks4Rejected);
        return false;
    }
    openTunnel(connection);
    return false;
}

void FakeSocksServer::openTunnel(Connection &connection)
{
    const bool socks4 = connection.request.version == 4;
    // Tested before the relay exists, so a refused target never causes an outgoing connection.
    if (!isAllowedTarget(connection.request)) {
        refuse(connection, socks4 ? kSocks4Rejected : kNotAllowed);
        return;
    }
    // Both handlers below act only in this step, so a connection closed in the meantime gets no
    // late reply.
    connection.step = Step::Opening;
    auto *relay = new LoopbackRelay(connection.socket, connection.request.port, this);
    connect(relay, &LoopbackRelay::opened, this, [this, &connection, relay](const QHostAddress &bound, quint16 port) {
        if (!connection.socket || connection.step != Step::Opening) {
            relay->deleteLater();
            return;
        }
        // The reply must be written before relaying starts, or the target's bytes could reach the
        // client ahead of it. The step changes before relay() so that onReadyRead() leaves the
        // socket alone from then on.
        reply(connection, connection.request.version == 4 ? kSocks4Granted : kSucceeded, bound, port);
        connection.step = Step::Relaying;
        // Passes on what the client sent before the tunnel was open and leaves received empty.
        relay->relay(std::exchange(connection.received, {}));
    });
    connect(
        relay, &LoopbackRelay::failed, this, [this, &connection, relay, socks4](QAbstractSocket::SocketError error) {
            // Deferred, because the relay is still emitting the signal that runs this handler.
            relay->deleteLater();
            if (!connection.socket || connection.step != Step::Opening)
                return;
            // SOCKS4 gets the same rejection for every failure, while SOCKS5 tells a refused
            // connection and a timeout apart from the rest.
            if (socks4)
                refuse(connection, kSocks4Rejected);
            else if (error == QAbstractSocket::ConnectionRefusedError)
                refuse(connection, kConnectionRefused);
            else if (error == QAbstractSocket::SocketTimeoutError)
                refuse(connection, kHostUnreachable);
            else
                refuse(connection, kGeneralFailure);
        });
}

void FakeSocksServer::reply(Connection &connection, uchar code, const QHostAddress &bound, quint16 boundPort)
{
    const QByteArray address = ipv4Bytes(bound.toIPv4Address());
    QByteArray bytes;
    if (connection.request.version == 4) {
        // VN 0, CD, DSTPORT, DSTIP.
        bytes = bytesOf({0, code}) + portBytes(boundPort) + address;
    } else {
        // VER, REP, RSV, ATYP, BND.ADDR, BND.PORT.
        bytes = bytesOf({5, code, 0, Ipv4}) + address + portBytes(boundPort);
    }
    connection.socket->write(bytes);
}

// The reply has to be written before close(), which still lets waiting bytes go out but ends the
// connection after them.
void FakeSocksServer::refuse(Connection &connection, uchar code)
{
    reply(connection, code);
    close(connection);
}

// Sets the step first, so bytes that still arrive are ignored. Callers that hold a reference to
// received must stop parsing afterwards, as it is now empty; they return false for that.
void FakeSocksServer::close(Connection &connection)
{
    connection.step = Step::Closed;
    connection.received.clear();
    if (connection.socket)
        connection.socket->disconnectFromHost();
}
