// SPDX-License-Identifier: MIT
#include "fakeproxyserver.h"
#include "realservers.h"
#include "testcertificates.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

#include <csignal>

namespace {

// The limit in milliseconds for one wait, not for a whole test. Waits end as soon as their
// condition holds, so a generous value costs time only on failure.
constexpr int kWaitMs = 10000;
// There is no Content-Length, so under HTTP/1.0 the end of the connection marks the end of the
// body. That suits Client::takeAll(), which reads until the peer closes.
const QByteArray kOriginReply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nfrom the origin";
// The same pair configures the servers and is sent by the clients; a row for a wrong login changes
// only the password.
const QString kUser = QStringLiteral("tester");
const QString kPassword = QStringLiteral("s3cret-word");

// One value for each server configuration. The Login values are the same programs with
// requireLogin() applied, kept apart because the value is also the key under which a started
// server is stored.
enum class Server { Squid, SquidLogin, Tinyproxy, TinyproxyLogin, Microsocks, MicrosocksLogin, Dante, TlsOrigin };

// Gives a whole header line with its CRLF, or nothing without a user, so callers can splice it
// into a request either way. User a with password b becomes a:b and then YTpi in base64.
QByteArray authorization(const QString &user, const QString &password)
{
    if (user.isEmpty())
        return {};
    return "Proxy-Authorization: Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64() + "\r\n";
}

// Takes the second word of the first line: "HTTP/1.1 407 Denied" gives 407. An empty reply, or one
// without a CRLF, gives 0, which matches no expected status.
int statusOf(const QByteArray &reply)
{
    return reply.left(reply.indexOf("\r\n")).split(' ').value(1).toInt();
}

// Network order, high byte first, as SOCKS wants it: port 1080 is 0x0438 and becomes the bytes 04
// 38.
QByteArray portBytes(quint16 port)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char(port >> 8);
    bytes[1] = char(port & 0xff);
    return bytes;
}

// The length is given because the address contains zero bytes, at which a plain C string would
// end.
const QByteArray kLoopback("\x7f\x00\x00\x01", 4);

// One connection of the test's own, waiting on the event loop so that the
// origin, which runs on it too, is served meanwhile.
class Client
{
public:
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kWaitMs);
    }
    void send(const QByteArray &bytes) { m_socket.write(bytes); }
    // Fewer when the peer closes first or nothing more comes in time.
    QByteArray take(qsizetype count)
    {
        fillUntil([&] { return m_buffer.size() >= count; });
        // What was read beyond the count stays in m_buffer for the next call. Callers check the
        // size of the result to notice a short read.
        return takeFront(qMin(count, m_buffer.size()));
    }
    // The head of an HTTP reply, up to its blank line.
    QByteArray takeHead()
    {
        fillUntil([&] { return m_buffer.contains("\r\n\r\n"); });
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        // The four bytes of the blank line go with the head, so the next read begins at the body
        // or the tunnel. Without a blank line, whatever came is returned.
        return takeFront(end < 0 ? m_buffer.size() : end + 4);
    }
    // Everything until the peer closes (TLS: until its close_notify, after
    // which Qt reads no more).
    QByteArray takeAll()
    {
        // A condition that never holds leaves only the peer's close, an error or the time-out to
        // end the wait.
        fillUntil([] { return false; });
        return takeFront(m_buffer.size());
    }
    // TLS from here on, to the test's authority's certificate for 127.0.0.1.
    bool startTls(const QString &caFile)
    {
        QSslConfiguration tls = m_socket.sslConfiguration();
        // This replaces the default CA list, so no authority of the system's can vouch for the
        // peer. It has to be in place before the handshake starts.
        tls.setCaCertificates(QSslCertificate::fromPath(caFile));
        m_socket.setSslConfiguration(tls);
        m_socket.setPeerVerifyName(QStringLiteral("127.0.0.1"));
        // In TLS the client speaks first, so takeHead() cannot have read any of the handshake into
        // m_buffer before this point.
        m_socket.startClientEncryption();
        // A certificate that does not verify ends the handshake, so isEncrypted() never turns true
        // and the result is false.
        return QTest::qWaitFor([this] { return m_socket.isEncrypted(); }, kWaitMs);
    }
    // The handshake's certificate errors come first and the socket's last error is appended, since
    // a failure may have left only the latter.
    QString tlsErrors() const
    {
        QStringList errors;
        for (const QSslError &error : m_socket.sslHandshakeErrors())
            errors.append(error.errorString());
        return errors.join(QStringLiteral("; ")) + m_socket.errorString();
    }

private:
    template <class Enough> void fillUntil(Enough enough)
    {
        // What came by the time-out is for the caller to judge.
        (void)QTest::qWaitFor(
            [&] {
                // Reading comes before the checks, so bytes that arrive together with the peer's
                // close are kept. UnknownSocketError is the value a socket holds before any error,
                // hence the comparison with it.
                m_buffer += m_socket.readAll();
                return enough() || m_socket.state() == QAbstractSocket::UnconnectedState
                    || m_socket.error() != QAbstractSocket::UnknownSocketError;
            },
            kWaitMs);
        // Collects what arrived after the last look at the socket, also when the wait timed out.
        m_buffer += m_socket.readAll();
    }
    QByteArray takeFront(qsizetype count)
    {
        const QByteArray front = m_buffer.left(count);
        m_buffer.remove(0, count);
        return front;
    }

    // Behaves as a plain TCP socket until startTls(), so one connection can carry the proxy's
    // protocol first and TLS afterwards.
    QSslSocket m_socket;
    QByteArray m_buffer;
};

// How far a SOCKS5 exchange got, to 127.0.0.1:port.
QByteArray socks5(Client &client, quint16 port, const QString &user, const QString &password)
{
    // Version 5, one method offered: 0 for no login or 2 for user name and password. Offering just
    // one makes a server that insists on a login refuse, instead of falling back to the other
    // method.
    client.send(user.isEmpty() ? QByteArray("\x05\x01\x00", 3) : QByteArray("\x05\x01\x02", 3));
    const QByteArray choice = client.take(2);
    if (choice.size() != 2 || choice[0] != 5)
        return "no method chosen";
    // The cast matters where char is signed: the byte 0xff would otherwise compare as -1.
    if (quint8(choice[1]) == 0xff)
        return "no acceptable method";
    if (choice[1] == 2) {
        const QByteArray name = user.toUtf8();
        const QByteArray secret = password.toUtf8();
        // Login version 1, then each text behind a length byte, which limits both to 255 bytes.
        // For kUser and kPassword the lengths are 6 and 11.
        client.send('\x01' + QByteArray(1, char(name.size())) + name + QByteArray(1, char(secret.size())) + secret);
        if (client.take(2) != QByteArray("\x01\x00", 2))
            return "login refused";
    }
    // Version 5, command 1 to connect, a reserved zero and address type 1 for IPv4, followed by
    // four address bytes and two of the port.
    client.send(QByteArray("\x05\x01\x00\x01", 4) + kLoopback + portBytes(port));
    // Four leading bytes, four of address and two of port make 10. Reading exactly that many
    // leaves the tunnelled bytes for the caller.
    const QByteArray reply = client.take(10); // the bound address is IPv4 here
    if (reply.size() != 10 || reply[0] != 5 || reply[1] != 0)
        return "request refused";
    return "tunnel";
}

QByteArray socks4(Client &client, quint16 port)
{
    // SOCKS4 puts the port ahead of the address and ends with a user id. The length 7 is tester
    // plus the zero byte that has to close it.
    client.send(QByteArray("\x04\x01", 2) + portBytes(port) + kLoopback + QByteArray("tester\0", 7));
    const QByteArray reply = client.take(8);
    // In the reply the first byte is 0, not the version 4, and 0x5a means granted.
    if (reply.size() != 8 || reply[0] != 0 || quint8(reply[1]) != 0x5a)
        return "request refused";
    return "tunnel";
}

// Whether a process of the group is left that has not ended; one that has
// is gone once the system reaps it, which takes its own time.
bool hasLiveProcess(pid_t group)
{
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &process : processes) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        // A process can end between the listing and the open, so a file that is gone is no error.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid pgrp...; the name may hold anything but ends at the last ')'.
        const QByteArray line = stat.readAll();
        // Skipping the last ')' and the space puts the state in front: "77 (a b) S 1 4242 ..."
        // gives S, 1 and 4242, so the process group is fields[2]. Splitting from the start would
        // break on the space in the name.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // State Z is a process that has ended but is not yet reaped, so it does not count as live.
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z")
            return true;
    }
    return false;
}

} // namespace

// Rows name a Server value; server() hands out the one running instance for it, built by make() on
// first use. The origin and these instances are shared between rows, so tests compare counts from
// before and after instead of absolute ones. The outgoing address test needs its own configuration
// and calls make() directly.
class TestRealServers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void httpGet_answersAsTheLoginAllows_data();
    void httpGet_answersAsTheLoginAllows();
    void connect_tunnelsToTheTlsOrigin_data();
    void connect_tunnelsToTheTlsOrigin();
    void socks_reachesTheOriginAsTheLoginAllows_data();
    void socks_reachesTheOriginAsTheLoginAllows();
    void outgoingAddress_isTheOneConfigured_data();
    void outgoingAddress_isTheOneConfigured();
    void testProcessDeath_endsTheServer();

private:
    // Started at first use, kept for the whole run; null once the test is
    // skipped or failed for it.
    RealServer *server(Server kind);
    // Builds a server without starting it, so that the caller can still configure it. Null when
    // the program is not installed.
    std::unique_ptr<RealServer> make(Server kind);

    QTemporaryDir m_folder;
    std::unique_ptr<TestCertificates> m_authority;
    TestCertificate m_certificate;
    FakeProxyServer m_origin{FakeProxyServer::Behaviour::Reply, kOriginReply};
    std::map<Server, std::unique_ptr<RealServer>> m_servers;
    // Why a server did not start. Later rows for it fail at once with the same reason instead of
    // waiting for another attempt.
    std::map<Server, QString> m_failures;
};

void TestRealServers::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_authority = std::make_unique<TestCertificates>(m_folder.path());
    QVERIFY(m_authority->isValid());
    TestLeaf leaf;
    leaf.dnsNames = {"localhost"};
    leaf.ipAddresses = {"127.0.0.1"};
    m_certificate = m_authority->issue(QStringLiteral("origin"), leaf);
    QVERIFY(m_certificate.isValid());
    QVERIFY(m_origin.listen());
}

std::unique_ptr<RealServer> TestRealServers::make(Server kind)
{
    switch (kind) {
    case Server::Squid:
    case Server::SquidLogin: {
        if (!realServerInstalled<RealSquid>())
            return nullptr;
        auto squid = std::make_unique<RealSquid>();
        // The login is set here because the callers start the server as soon as they have it.
        if (kind == Server::SquidLogin)
            squid->requireLogin(kUser, kPassword);
        return squid;
    }
    case Server::Tinyproxy:
    case Server::TinyproxyLogin: {
        if (!realServerInstalled<RealTinyproxy>())
            return nullptr;
        auto tinyproxy = std::make_unique<RealTinyproxy>();
        if (kind == Server::TinyproxyLogin)
            tinyproxy->requireLogin(kUser, kPassword);
        return tinyproxy;
    }
    case Server::Microsocks:
    case Server::MicrosocksLogin: {
        if (!realServerInstalled<RealMicrosocks>())
            return nullptr;
        auto microsocks = std::make_unique<RealMicrosocks>();
        if (kind == Server::MicrosocksLogin)
            microsocks->requireLogin(kUser, kPassword);
        return microsocks;
    }
    case Server::Dante:
        if (!realServerInstalled<RealDante>())
            return nullptr;
        return std::make_unique<RealDante>();
    case Server::TlsOrigin:
        if (!realServerInstalled<OpensslOrigin>())
            return nullptr;
        // The certificate comes from initTestCase(), which therefore has to have run first.
        return std::make_unique<OpensslOrigin>(m_certificate.certificateFile, m_certificate.keyFile);
    }
    // Each enumerator returns above; this is for a value outside the enumeration.
    return nullptr;
}

// Looks for a running instance, then for a remembered failure, and only then builds and starts
// one. The pointer belongs to m_servers, so callers must not delete it, and on null they just
// return.
RealServer *TestRealServers::server(Server kind)
{
    if (const auto started = m_servers.find(kind); started != m_servers.end())
        return started->second.get();
    if (const auto failed = m_failures.find(kind); failed != m_failures.end()) {
        // The QFAIL macro returns without a value, which a function returning a pointer cannot do,
        // so the failure is recorded by hand.
        QTest::qFail(qPrintable(failed->second), __FILE__, __LINE__);
        return nullptr;
    }
    std::unique_ptr<RealServer> made = make(kind);
    if (!made)
        return nullptr;
    QString why;
    if (!made->start(why)) {
        m_failures[kind] = why;
        QTest::qFail(qPrintable(why), __FILE__, __LINE__);
        return nullptr;
    }
    // Only a server that has started gets into the map, so an entry found there needs no further
    // check.
    return (m_servers[kind] = std::move(made)).get();
}

void TestRealServers::httpGet_answersAsTheLoginAllows_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<QString>("password"); // of kUser; none sent when empty
    QTest::addColumn<int>("status");

    QTest::newRow("squid") << Server::Squid << QString() << 200;
    QTest::newRow("squid with a login, none sent") << Server::SquidLogin << QString() << 407;
    QTest::newRow("squid with a login, the right one") << Server::SquidLogin << kPassword << 200;
    QTest::newRow("squid with a login, a wrong password") << Server::SquidLogin << QStringLiteral("wrong") << 407;
    QTest::newRow("tinyproxy") << Server::Tinyproxy << QString() << 200;
    QTest::newRow("tinyproxy with a login, none sent") << Server::TinyproxyLogin << QString() << 407;
    QTest::newRow("tinyproxy with a login, the right one") << Server::TinyproxyLogin << kPassword << 200;
    // Tinyproxy answers a wrong password with 401 but a missing one with 407, while squid gives
    // 407 for both.
    QTest::newRow("tinyproxy with a login, a wrong password")
        << Server::TinyproxyLogin << QStringLiteral("wrong") << 401;
}

void TestRealServers::httpGet_answersAsTheLoginAllows()
{
    QFETCH(Server, server);
    QFETCH(QString, password);
    QFETCH(int, status);
    RealServer *proxy = this->server(server);
    if (!proxy)
        return;
    // A path of the row's own tells its request from the others' at the origin.
    const QByteArray path = '/' + QByteArray(QTest::currentDataTag()).toPercentEncoding();
    // The origin keeps the requests of earlier rows, so only those after this position belong to
    // the row.
    const qsizetype seenBefore = m_origin.requests().size();

    Client client;
    QVERIFY(client.connectTo(proxy->port()));
    // A proxy is given the full URL in the request line. Asking it to close the connection lets
    // takeAll() end before its time-out.
    client.send("GET http://127.0.0.1:" + QByteArray::number(m_origin.port()) + path
        + " HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(m_origin.port()) + "\r\n"
        + authorization(password.isEmpty() ? QString() : kUser, password) + "Connection: close\r\n\r\n");
    const QByteArray reply = client.takeAll();

    QVERIFY2(statusOf(reply) == status, reply.constData());
    const QList<QByteArray> seen = m_origin.requests().mid(seenBefore);
    if (status == 200) {
        // Only the end is compared, since a proxy may change or add headers but must pass the body
        // on whole.
        QVERIFY2(reply.endsWith("\r\n\r\nfrom the origin"), reply.constData());
        QCOMPARE(seen.size(), 1);
        // The origin has to be sent the bare path, not the full URL. The minor HTTP version is
        // left open, as it is the proxy's choice.
        QVERIFY2(seen.front().startsWith("GET " + path + " HTTP/1."), seen.front().constData());
    } else {
        // A proxy that refuses the login must not have contacted the origin at all.
        QCOMPARE(seen.size(), 0);
    }
}

void TestRealServers::connect_tunnelsToTheTlsOrigin_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<bool>("login");
    QTest::addColumn<int>("status");

    QTest::newRow("squid") << Server::Squid << false << 200;
    QTest::newRow("squid with a login, none sent") << Server::SquidLogin << false << 407;
    QTest::newRow("squid with a login, the right one") << Server::SquidLogin << true << 200;
    QTest::newRow("tinyproxy") << Server::Tinyproxy << false << 200;
    QTest::newRow("tinyproxy with a login, the right one") << Server::TinyproxyLogin << true << 200;
}

void TestRealServers::connect_tunnelsToTheTlsOrigin()
{
    QFETCH(Server, server);
    QFETCH(bool, login);
    QFETCH(int, status);
    // The TLS origin is asked for first, so that no proxy is started for a row that cannot run
    // without it.
    RealServer *origin = this->server(Server::TlsOrigin);
    RealServer *proxy = origin ? this->server(server) : nullptr;
    if (!proxy)
        return;
    const QByteArray target = "127.0.0.1:" + QByteArray::number(origin->port());

    Client client;
    QVERIFY(client.connectTo(proxy->port()));
    client.send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n"
        + (login ? authorization(kUser, kPassword) : QByteArray()) + "\r\n");
    // Only the head is taken: on a 200 what follows belongs to the tunnel, where TLS begins.
    const QByteArray head = client.takeHead();
    QVERIFY2(statusOf(head) == status, head.constData());
    if (status != 200)
        return;

    QVERIFY2(client.startTls(m_authority->caFile()), qPrintable(client.tlsErrors()));
    client.send("GET / HTTP/1.0\r\n\r\n");
    const QByteArray reply = client.takeAll();
    // The lower-case ok is how openssl s_server words its status line, so the reply came through
    // the tunnel and was not made by the proxy.
    QVERIFY2(reply.startsWith("HTTP/1.0 200 ok\r\n"), reply.left(200).constData());
}

void TestRealServers::socks_reachesTheOriginAsTheLoginAllows_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("password"); // of kUser; none offered when empty
    // The exact text socks5() or socks4() returns, so that a refusal must happen at the expected
    // step and not just somewhere.
    QTest::addColumn<QByteArray>("outcome");

    QTest::newRow("microsocks") << Server::Microsocks << 5 << QString() << QByteArray("tunnel");
    QTest::newRow("microsocks with a login, the right one")
        << Server::MicrosocksLogin << 5 << kPassword << QByteArray("tunnel");
    QTest::newRow("microsocks with a login, a wrong password")
        << Server::MicrosocksLogin << 5 << QStringLiteral("wrong") << QByteArray("login refused");
    // Without a password only the method for no login is offered, which this server answers with
    // 0xff.
    QTest::newRow("microsocks with a login, none offered")
        << Server::MicrosocksLogin << 5 << QString() << QByteArray("no acceptable method");
    QTest::newRow("dante, SOCKS5") << Server::Dante << 5 << QString() << QByteArray("tunnel");
    QTest::newRow("dante, SOCKS4") << Server::Dante << 4 << QString() << QByteArray("tunnel");
}

void TestRealServers::socks_reachesTheOriginAsTheLoginAllows()
{
    QFETCH(Server, server);
    QFETCH(int, version);
    QFETCH(QString, password);
    QFETCH(QByteArray, outcome);
    RealServer *proxy = this->server(server);
    if (!proxy)
        return;
    const int seenBefore = m_origin.connectionCount();

    Client client;
    QVERIFY(client.connectTo(proxy->port()));
    // An empty password also empties the user, and socks5() then offers no login. The SOCKS4
    // exchange has no password to pass.
    const QByteArray reached = version == 4
        ? socks4(client, m_origin.port())
        : socks5(client, m_origin.port(), password.isEmpty() ? QString() : kUser, password);
    QCOMPARE(reached, outcome);
    if (reached != "tunnel") {
        // The count shows that the refusal came before the proxy opened any connection to the
        // origin.
        QCOMPARE(m_origin.connectionCount(), seenBefore);
        return;
    }
    client.send("GET / HTTP/1.0\r\n\r\n");
    // Unlike an HTTP proxy, a SOCKS tunnel passes bytes through untouched, so the whole reply can
    // be compared, headers included.
    QCOMPARE(client.takeAll(), kOriginReply);
    QCOMPARE(m_origin.connectionCount(), seenBefore + 1);
}

void TestRealServers::outgoingAddress_isTheOneConfigured_data()
{
    QTest::addColumn<Server>("server");
    QTest::newRow("squid, tcp_outgoing_address") << Server::Squid;
    QTest::newRow("tinyproxy, Bind") << Server::Tinyproxy;
    QTest::newRow("microsocks, -b") << Server::Microsocks;
    QTest::newRow("dante, external") << Server::Dante;
}

void TestRealServers::outgoingAddress_isTheOneConfigured()
{
    QFETCH(Server, server);
    const QString outgoing = QStringLiteral("127.0.0.2");
    // A fresh instance, not the shared one: the setting must be made before the start and must not
    // leak into other tests. It ends with this function.
    std::unique_ptr<RealServer> proxy = make(server);
    if (!proxy)
        return;
    // The casts find out which concrete type make() returned; just one of the four matches, and
    // each server has its own way to set the address.
    if (auto *squid = dynamic_cast<RealSquid *>(proxy.get()))
        squid->addConfigLine(QStringLiteral("tcp_outgoing_address ") + outgoing);
    if (auto *tinyproxy = dynamic_cast<RealTinyproxy *>(proxy.get()))
        tinyproxy->addConfigLine(QStringLiteral("Bind ") + outgoing);
    if (auto *microsocks = dynamic_cast<RealMicrosocks *>(proxy.get()))
        microsocks->setBindAddress(outgoing);
    if (auto *dante = dynamic_cast<RealDante *>(proxy.get()))
        dante->setExternalAddress(outgoing);
    QString why;
    QVERIFY2(proxy->start(why), qPrintable(why));
    QTcpServer origin;
    QVERIFY(origin.listen(QHostAddress::LocalHost));

    Client client;
    QVERIFY(client.connectTo(proxy->port()));
    if (server == Server::Squid || server == Server::Tinyproxy) {
        const QByteArray target = "127.0.0.1:" + QByteArray::number(origin.serverPort());
        // The reply is not read, since the connection arriving at the origin is all that counts
        // here.
        client.send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    } else {
        QCOMPARE(socks5(client, origin.serverPort(), QString(), QString()), QByteArray("tunnel"));
    }
    QVERIFY(QTest::qWaitFor([&] { return origin.hasPendingConnections(); }, kWaitMs));
    // The peer address the origin sees is the address the proxy connected from. The returned
    // socket is a child of origin and goes with it.
    QCOMPARE(origin.nextPendingConnection()->peerAddress(), QHostAddress(outgoing));
}

// Checks that a server's processes end even when the test process dies without cleaning up. The
// variable named below tells the two roles apart: when it is set, this process is the child.
void TestRealServers::testProcessDeath_endsTheServer()
{
    // The same test in a child process plays the test that dies: it starts
    // dante, which runs a dozen processes, says their group and ends
    // without its destructors.
    const char *const groupFile = "GATELARK_REALSERVERS_GROUP_FILE";
    if (qEnvironmentVariableIsSet(groupFile)) {
        auto *dante = new RealDante; // never deleted
        QString why;
        QFile group(qEnvironmentVariable(groupFile));
        // A negative id addresses a whole process group, and signal 0 sends nothing but reports
        // whether the group exists. This way the child proves the server was running before it
        // dies.
        if (!dante->start(why) || ::kill(-pid_t(dante->processGroup()), 0) != 0 || !group.open(QIODevice::WriteOnly)) {
            qWarning("%s", qPrintable(why));
            ::_exit(2);
        }
        group.write(QByteArray::number(dante->processGroup()));
        // The close writes out QFile's buffer, which _exit() would otherwise discard along with
        // the group number.
        group.close();
        ::_exit(0);
    }
    if (!realServerInstalled<RealDante>())
        return;
    const QString groupPath = m_folder.filePath(QStringLiteral("group"));
    QProcess dying;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(groupFile), groupPath);
    // What the child leaves is left here, removed with it; open to the
    // server's own user.
    QTemporaryDir leftovers;
    QVERIFY(leftovers.isValid());
    // A QTemporaryDir is open to its owner alone. Others get the right to pass through it but not
    // to list it.
    QVERIFY(QFile::setPermissions(
        leftovers.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    environment.insert(QStringLiteral("TMPDIR"), leftovers.path());
    dying.setProcessEnvironment(environment);
    // Naming the function as an argument makes Qt Test run just this test in the child, after its
    // own initTestCase().
    dying.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(QTest::currentTestFunction())});
    // Twice the usual limit, as the child has to start a whole server within it.
    QVERIFY(dying.waitForFinished(kWaitMs * 2));
    QFile groupText(groupPath);
    QVERIFY2(dying.exitCode() == 0 && groupText.open(QIODevice::ReadOnly), dying.readAll().constData());
    const pid_t group = pid_t(groupText.readAll().toLongLong());
    // Unreadable text turns into 0, and kill() on group 0 would signal this test's own process
    // group.
    QVERIFY(group > 0);

    const bool ended = QTest::qWaitFor([&] { return !hasLiveProcess(group); }, kWaitMs);
    // The clean-up stands ahead of the check because a failing QVERIFY leaves the function at
    // once.
    if (!ended)
        ::kill(-group, SIGKILL); // what the failure left
    QVERIFY(ended);
}

// Runs on a QCoreApplication: the sockets and waits need its event loop, but nothing here needs a
// display.
QTEST_GUILESS_MAIN(TestRealServers)
#include "tst_realservers.moc"
