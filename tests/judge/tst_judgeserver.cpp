// SPDX-License-Identifier: MIT
#include "judgerequestreader.h"
#include "judgeserver.h"
#include "listenaddress.h"
#include "pendingevents.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A client on a plain socket of its own, connected before the constructor
// returns (the kernel completes a loopback connect without the judge), read
// without blocking so that the judge, in this thread, keeps turning.
class Client
{
public:
    explicit Client(quint16 port, int family = AF_INET)
    {
        // Close-on-exec keeps the socket out of the programs that the tests start, where an
        // inherited copy would hold the connection open.
        m_socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Large and aligned enough for either family, and zeroed, so the fields not set below are
        // 0.
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto &in = reinterpret_cast<sockaddr_in &>(address);
            in.sin_family = AF_INET;
            in.sin_port = htons(port);
            in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof in;
        } else {
            auto &in6 = reinterpret_cast<sockaddr_in6 &>(address);
            in6.sin6_family = AF_INET6;
            in6.sin6_port = htons(port);
            in6.sin6_addr = in6addr_loopback;
            length = sizeof in6;
        }
        // Connects while the socket still blocks. Were O_NONBLOCK set first, connect() could
        // return with EINPROGRESS and m_connected would be false for a good connection.
        m_connected = ::connect(m_socket, reinterpret_cast<sockaddr *>(&address), length) == 0;
        const int on = 1;
        // Each send goes out as a segment of its own.
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    }
    ~Client() { ::close(m_socket); }
    // A copy would close the same descriptor twice, the second time perhaps one that has since
    // been given to another socket.
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool isConnected() const { return m_connected; }

    // True only if the kernel took all the bytes in one call; a partial send is not carried on.
    // Sending to a connection the judge has closed fails with an error, as MSG_NOSIGNAL keeps
    // SIGPIPE from ending the test. Empty input sends nothing and gives true.
    bool send(QByteArrayView bytes)
    {
        return ::send(m_socket, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    // The port the judge should see.
    quint16 localPort() const
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length);
        return ntohs(reinterpret_cast<sockaddr_in &>(address).sin_port); // the same place in sockaddr_in6
    }

    // Reads what has come; true once the judge has closed.
    bool readNow()
    {
        char buffer[64 * 1024];
        // Drains the socket until recv() has no more to give, since the end of the stream shows
        // only after the data before it.
        for (;;) {
            const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (got > 0) {
                m_received.append(buffer, got);
                continue;
            }
            // 0 is an orderly close. EAGAIN means nothing has come yet, and EINTR is left to the
            // next call. Other errors, such as a reset, count as closed too, so a waiting test
            // ends and does not run into its time limit.
            m_closed = got == 0 || (errno != EAGAIN && errno != EINTR);
            return m_closed;
        }
    }

    // Everything the judge sent, once it has closed, or nothing if it has
    // not within the time given.
    std::optional<QByteArray> answer(std::chrono::milliseconds within = 10s)
    {
        // qWaitFor() runs the event loop between its calls of readNow(), which is when the judge
        // gets to accept, read and write. A blocking read here would wait forever on a judge in
        // the same thread.
        if (!QTest::qWaitFor([this] { return readNow(); }, int(within.count())))
            return std::nullopt;
        return m_received;
    }

    bool closed() const { return m_closed; }

private:
    int m_socket = -1;
    bool m_connected = false;
    bool m_closed = false;
    QByteArray m_received;
};

// An answer taken apart.
struct Answer
{
    QByteArray statusLine;
    // A list and not a map, so that tests can compare the order and would see a header sent twice.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Gives the first match. A missing header and an empty one both give an empty value, which
    // toInt() turns into 0.
    QByteArray header(QByteArrayView name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

// Without a blank line the answer stays empty, so callers can pass an empty array for "no answer"
// and fail on their next comparison. With one, each header line must hold a colon, as first()
// takes its offset unchecked.
Answer parse(const QByteArray &bytes)
{
    Answer answer;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    // Split at LF alone; the CR left at the end of each line goes with trimmed().
    const QList<QByteArray> lines = bytes.first(end).split('\n');
    answer.statusLine = lines.first().trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        answer.headers.append({lines[i].first(colon), lines[i].sliced(colon + 1).trimmed()});
    }
    answer.body = bytes.sliced(end + 4);
    return answer;
}

// A JSON string back as the bytes the judge read: one byte a character.
QByteArray bytesOf(const QJsonValue &value)
{
    return value.toString().toLatin1();
}

// Raises the open-file limit as far as this process may: true if it now
// allows at least this many.
bool allowOpenFiles(rlim_t wanted, rlim_t &allowed)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Raising the soft limit up to the hard one needs no privilege. The change lasts for the whole
    // process and is not undone here.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Read back from the kernel and set even when the function returns false, since the caller
    // works out a smaller load from it.
    allowed = limit.rlim_cur;
    return allowed >= wanted;
}

int somaxconn()
{
    QFile file(QStringLiteral("/proc/sys/net/core/somaxconn"));
    // The kernel cuts the backlog given to listen() down to this value. 4096 stands in where the
    // file cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 4096;
}

} // namespace

// The judge in this process on 127.0.0.1, asked by plain sockets; and the
// real program in a child process.
class TestJudgeServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void request_echoedAsJson_data();
    void request_echoedAsJson();
    void request_aByteAtATime_answeredTheSame();
    void ipv6Peer_shownAsTheSocketGivesIt();
    void notHttp_refused_data();
    void notHttp_refused();
    void slowClient_droppedAtTheTimeout_data();
    void slowClient_droppedAtTheTimeout();
    void manyConnections_othersStillAnswered_data();
    void manyConnections_othersStillAnswered();
    void outOfDescriptors_acceptsOnceOneIsFree_data();
    void outOfDescriptors_acceptsOnceOneIsFree();
    void log_oneLineARequest();
    void program_servesUntilTerminated();
    void program_portInUse_exitsWithTwo();
    void program_badArguments_exitWithTwo_data();
    void program_badArguments_exitWithTwo();

private:
    // A judge on a free port of 127.0.0.1.
    static std::unique_ptr<JudgeServer> startJudge(std::chrono::milliseconds timeout = JudgeServer::kDefaultTimeout);
};

// Port 0 lets the kernel pick a free port, which the tests then ask of port(), so that runs side
// by side do not collide. A judge that cannot listen aborts the run, as no caller could go on
// without it.
std::unique_ptr<JudgeServer> TestJudgeServer::startJudge(std::chrono::milliseconds timeout)
{
    auto judge = std::make_unique<JudgeServer>(timeout);
    QString error;
    if (!judge->listen(ListenAddress{"127.0.0.1", 0}, error))
        qFatal("the judge cannot listen: %s", qPrintable(error));
    return judge;
}

void TestJudgeServer::request_echoedAsJson_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArrayList>("headers"); // name, value, name, value...

    using L = QByteArrayList;
    QTest::newRow("GET with headers") << QByteArray("GET /ip?x=1 HTTP/1.1\r\nHost: judge\r\nUser-Agent: t/1\r\n\r\n")
                                      << QByteArray("GET") << QByteArray("/ip?x=1") << QByteArray("HTTP/1.1")
                                      << L{"Host", "judge", "User-Agent", "t/1"};
    // The two spellings of one name must come back as separate entries with Via between them,
    // neither joined nor sorted.
    QTest::newRow("duplicates kept, in order")
        << QByteArray("GET / HTTP/1.0\r\nX-Forwarded-For: 10.0.0.1\r\nVia: 1.1 a\r\nx-forwarded-for: 10.0.0.2\r\n\r\n")
        << QByteArray("GET") << QByteArray("/") << QByteArray("HTTP/1.0")
        << L{"X-Forwarded-For", "10.0.0.1", "Via", "1.1 a", "x-forwarded-for", "10.0.0.2"};
    // Covers what JSON must escape and what it cannot hold raw: the quotes, the backslash, the tab
    // and the bytes from 80 up.
    QTest::newRow("bytes that are not UTF-8, quotes and backslashes")
        << QByteArray("GET /\xe9t\xc3\xa9 HTTP/1.1\r\nX: \xff\xfe\x80 \"q\" \\ \t.\r\n\r\n") << QByteArray("GET")
        << QByteArray("/\xe9t\xc3\xa9") << QByteArray("HTTP/1.1") << L{"X", "\xff\xfe\x80 \"q\" \\ \t."};
    QTest::newRow("a POST, its body not read")
        << QByteArray("POST /f HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello") << QByteArray("POST") << QByteArray("/f")
        << QByteArray("HTTP/1.1") << L{"Content-Length", "5"};
    QTest::newRow("HEAD") << QByteArray("HEAD / HTTP/1.1\r\nHost: judge\r\n\r\n") << QByteArray("HEAD")
                          << QByteArray("/") << QByteArray("HTTP/1.1") << L{"Host", "judge"};
}

void TestJudgeServer::request_echoedAsJson()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, version);
    QFETCH(QByteArrayList, headers);

    const std::unique_ptr<JudgeServer> judge = startJudge();
    Client client(judge->port());
    QVERIFY(client.isConnected());
    QVERIFY(client.send(request));
    // Returns only once the judge has ended the connection, so this also tests that "Connection:
    // close" is kept.
    const std::optional<QByteArray> bytes = client.answer();
    QVERIFY2(bytes, "no answer, or the connection was not closed");
    const Answer answer = parse(*bytes);
    QCOMPARE(answer.statusLine, QByteArray("HTTP/1.1 200 OK"));
    // The order counts too. Content-Length is compared with itself here, which fixes its place;
    // its value is checked below against the body.
    const QList<QPair<QByteArray, QByteArray>> expectedHead
        = {{"Content-Type", "application/json"}, {"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"},
            {"Content-Length", answer.header("Content-Length")}, {"Connection", "close"}};
    QCOMPARE(answer.headers, expectedHead);

    QByteArray json = answer.body;
    quint16 peerPort = client.localPort();
    if (method == "HEAD") {
        QCOMPARE(answer.body, QByteArray());
        // The head of the body a GET gets, which differs only in the port.
        Client get(judge->port());
        // Drops the four letters of HEAD and keeps the rest of the request, space included.
        get.send("GET" + request.sliced(4));
        json = parse(get.answer().value_or(QByteArray())).body;
        peerPort = get.localPort();
        // HEAD is a byte longer than GET.
        const qsizetype portDigits = QByteArray::number(client.localPort()).size();
        // If both ports have five digits, the length is the GET's body plus 1. If the HEAD's port
        // has four and the GET's five, the shorter port and the longer method cancel out.
        QCOMPARE(answer.header("Content-Length").toInt(),
            json.size() - QByteArray::number(peerPort).size() + portDigits + 1);
    } else {
        QCOMPARE(answer.header("Content-Length").toInt(), json.size());
    }
    // Plain ASCII, whatever the request's bytes.
    for (const char byte : json)
        QVERIFY2(uchar(byte) < 0x80, json.constData());
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonObject peer = object.value(QLatin1String("peer")).toObject();
    QCOMPARE(bytesOf(peer.value(QLatin1String("address"))), QByteArray("127.0.0.1"));
    QCOMPARE(peer.value(QLatin1String("port")).toInt(), int(peerPort));
    // For HEAD the JSON checked is that of the GET sent in its place, so GET is the method it must
    // name.
    QCOMPARE(bytesOf(object.value(QLatin1String("method"))), method == "HEAD" ? QByteArray("GET") : method);
    QCOMPARE(bytesOf(object.value(QLatin1String("target"))), target);
    QCOMPARE(bytesOf(object.value(QLatin1String("version"))), version);
    // The headers come as an array of [name, value] pairs, flattened here into the form of the
    // column. A JSON object could not keep duplicates.
    QByteArrayList echoed;
    for (const QJsonValue &pair : object.value(QLatin1String("headers")).toArray())
        echoed << bytesOf(pair.toArray().at(0)) << bytesOf(pair.toArray().at(1));
    QCOMPARE(echoed, headers);
}

void TestJudgeServer::request_aByteAtATime_answeredTheSame()
{
    const std::unique_ptr<JudgeServer> judge = startJudge();
    const QByteArray request = "GET /slow HTTP/1.1\r\nHost: judge\r\nVia: 1.1 cache\r\n\r\n";
    Client client(judge->port());
    for (qsizetype i = 0; i < request.size(); ++i) {
        QVERIFY(client.send(QByteArrayView(request).sliced(i, 1)));
        // The judge reads it before the next comes, and answers only the last.
        QCoreApplication::processEvents();
        // An answer or a close before the last byte would be too early. After the last byte the
        // judge may already have answered, so nothing is asserted there.
        if (i + 1 < request.size())
            QVERIFY(!client.readNow());
    }
    // With no answer, value_or() hands parse() an empty array, and the comparisons below fail in
    // place of reading an empty optional.
    const QJsonObject object = QJsonDocument::fromJson(parse(client.answer().value_or("")).body).object();
    QCOMPARE(object.value(QLatin1String("target")).toString(), QStringLiteral("/slow"));
    QCOMPARE(object.value(QLatin1String("headers")).toArray(),
        QJsonArray({QJsonArray({QStringLiteral("Host"), QStringLiteral("judge")}),
            QJsonArray({QStringLiteral("Via"), QStringLiteral("1.1 cache")})}));
}

void TestJudgeServer::ipv6Peer_shownAsTheSocketGivesIt()
{
    JudgeServer judge;
    QString error;
    // A machine without IPv6 is no fault of the judge, so the test is skipped there.
    if (!judge.listen(ListenAddress{"::1", 0}, error))
        QSKIP(qPrintable(QStringLiteral("no IPv6 loopback here: ") + error));
    // A URL needs the brackets to tell the colons of the address from the one before the port; the
    // peer's address in the JSON, checked below, has none.
    QCOMPARE(judge.urls(), QByteArrayList{"http://[::1]:" + QByteArray::number(judge.port()) + '/'});
    Client client(judge.port(), AF_INET6);
    client.send("GET / HTTP/1.1\r\n\r\n");
    const QJsonObject peer = QJsonDocument::fromJson(parse(client.answer().value_or("")).body)
                                 .object()
                                 .value(QLatin1String("peer"))
                                 .toObject();
    QCOMPARE(peer.value(QLatin1String("address")).toString(), QStringLiteral("::1"));
    QCOMPARE(peer.value(QLatin1String("port")).toInt(), int(client.localPort()));
}

void TestJudgeServer::notHttp_refused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");

    const QByteArray tooLarge = "Request Header Fields Too Large";
    // The filler alone is as long as the limit, so the 19 bytes before it already push the head
    // over.
    QTest::newRow("a head over 16 KiB") << QByteArray("GET / HTTP/1.1\r\nX: ")
            + QByteArray(JudgeRequestReader::kMostHeadBytes, 'a') + "\r\n\r\n"
                                        << "HTTP/1.1 431 " + tooLarge;
    QTest::newRow("a bad request line") << QByteArray("HELLO THERE\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("a bad header line") << QByteArray("GET / HTTP/1.1\r\nno colon\r\n\r\n")
                                       << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("a bare CR") << QByteArray("GET / HTTP/1.1\rX: a\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("a NUL") << QByteArray("GET / HTTP/1.1\r\nX: \0\r\n\r\n", 25)
                           << QByteArray("HTTP/1.1 400 Bad Request");
    // A client that speaks TLS to this plain port still gets its refusal as plain HTTP.
    QTest::newRow("a TLS hello") << QByteArray("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11)
                                 << QByteArray("HTTP/1.1 400 Bad Request");
}

void TestJudgeServer::notHttp_refused()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);

    const std::unique_ptr<JudgeServer> judge = startJudge();
    // Held by pointer so that the test can close the client's end while the judge lives on.
    auto client = std::make_unique<Client>(judge->port());
    QVERIFY(client->send(request));
    const std::optional<QByteArray> bytes = client->answer();
    QVERIFY2(bytes, "no answer, or the connection was not closed");
    const Answer answer = parse(*bytes);
    QCOMPARE(answer.statusLine, statusLine);
    QCOMPARE(answer.header("Connection"), QByteArray("close"));
    QCOMPARE(answer.header("Content-Length").toInt(), answer.body.size());
    // What the client may still send is read until it closes too.
    QCOMPARE(judge->openConnections(), 1);
    // The client has seen the end of the answer, yet the connection still counts as open. Closing
    // a socket with unread input can make the kernel send a reset, which may cost the client the
    // answer. Once the client closes, nothing more can come and the count must fall to 0.
    client.reset();
    QTRY_COMPARE(judge->openConnections(), 0);
}

void TestJudgeServer::slowClient_droppedAtTheTimeout_data()
{
    QTest::addColumn<QByteArray>("sent"); // then silence, or a byte a while
    QTest::addColumn<bool>("dripping");

    QTest::newRow("silent after connecting") << QByteArray() << false;
    QTest::newRow("half a head, then silent") << QByteArray("GET / HTTP/1.1\r\nHost:") << false;
    // Bytes keep coming, but the whole head must be in by the time-out.
    QTest::newRow("a head a byte at a time, too slowly")
        << QByteArray("GET / HTTP/1.1\r\nX-Long: aaaaaaaaaaaaaaaaaaaa") << true;
}

void TestJudgeServer::slowClient_droppedAtTheTimeout()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, dripping);

    constexpr auto kTimeout = 200ms;
    const std::unique_ptr<JudgeServer> judge = startJudge(kTimeout);
    // Started before the connect, so the time measured takes in the judge's whole wait and the
    // check for a drop that comes too early cannot fail by chance.
    QElapsedTimer clock;
    clock.start();
    Client client(judge->port());
    qsizetype next = 0;
    if (!dripping) {
        client.send(sent);
        next = sent.size();
    }
    // Dripping, a byte every 20 ms would take a second for the head.
    const bool dropped = QTest::qWaitFor(
        [&] {
            // Byte number next is due at next * 20 ms, so about ten of the 44 bytes are in when
            // the 200 ms run out. The last would go at 860 ms.
            if (dripping && next < sent.size() && clock.elapsed() >= next * 20)
                client.send(QByteArrayView(sent).sliced(next++, 1));
            return client.readNow();
        },
        5000);
    QVERIFY2(dropped, "still open");
    QVERIFY2(clock.elapsed() >= kTimeout.count(), "dropped before its time");
    // A judge that started its time-out afresh with each byte would let all 44 through, and next
    // would reach the end.
    QVERIFY2(!dripping || next < sent.size(), "kept open as long as its bytes kept coming");
    // Unlike after a refusal, the judge keeps nothing open for the client to finish: the count is
    // 0 at once, with no wait for it.
    QCOMPARE(judge->openConnections(), 0);
    // Dropped without a word.
    QVERIFY(client.answer(0ms).value_or("?").isEmpty());
}

void TestJudgeServer::manyConnections_othersStillAnswered_data()
{
    QTest::addColumn<int>("idle"); // connections that send nothing
    QTest::addColumn<int>("timeoutMs");

    // All of them open while the last client is answered at once.
    QTest::newRow("below the cap") << 1000 << 10'000;
    // The judge holds the most it takes; the rest, the last client among
    // them, wait in the backlog until the first are dropped.
    QTest::newRow("over the cap") << 2000 << 1000;
}

void TestJudgeServer::manyConnections_othersStillAnswered()
{
    QFETCH(int, idle);
    QFETCH(int, timeoutMs);

    // Each idle one is a descriptor here and, once accepted, one in the judge.
    rlim_t allowed = 0;
    // Counts the idle clients' own sockets, the judge's end of as many as it will hold, and 64 to
    // spare for all else the process has open.
    const rlim_t wanted = rlim_t(idle) + JudgeServer::kMostConnections + 64;
    if (!allowOpenFiles(wanted, allowed)) {
        // Solves the sum above for idle. A limit too low even for the judge's share gives 0 or
        // less, which the QVERIFY below turns into a failure.
        idle = int(allowed) - JudgeServer::kMostConnections - 64;
        qInfo("only %d idle connections: this process may open %llu files, not %llu", idle,
            static_cast<unsigned long long>(allowed), static_cast<unsigned long long>(wanted));
    }
    // Past the backlog, connects would wait on the kernel's SYN retries.
    if (const int backlog = qMin(somaxconn(), JudgeServer::kBacklog);
        idle + 1 > JudgeServer::kMostConnections + backlog) {
        // Leaves room for the last client: idle + 1 is then exactly what the judge and the backlog
        // hold together.
        idle = JudgeServer::kMostConnections + backlog - 1;
        qInfo("only %d idle connections: the kernel's backlog holds %d", idle, backlog);
    }
    QVERIFY(idle > 0);
    // Worked out after the cuts and not taken from the row, so a row meant to go over the cap
    // tests the other case where the limits are low. Idle clients equal to the cap are enough, as
    // the last client then has no place.
    const bool overTheCap = idle >= JudgeServer::kMostConnections;

    const std::unique_ptr<JudgeServer> judge = startJudge(std::chrono::milliseconds(timeoutMs));
    // The connects below complete in the kernel while no event loop turns, so the judge accepts
    // none of them yet.
    std::vector<std::unique_ptr<Client>> idlers;
    for (int i = 0; i < idle; ++i) {
        idlers.push_back(std::make_unique<Client>(judge->port()));
        QVERIFY(idlers.back()->isConnected());
    }
    // Started before the judge has accepted anything, so its time-outs all begin later and the
    // client cannot get a freed place sooner than timeoutMs on this clock.
    QElapsedTimer clock;
    clock.start();
    Client client(judge->port());
    QVERIFY(client.send("GET / HTTP/1.1\r\n\r\n"));
    if (overTheCap) {
        // The judge has stopped accepting at its cap.
        QTRY_COMPARE(judge->openConnections(), JudgeServer::kMostConnections);
        // The client connected last and so stands at the end of the backlog, its request sent but
        // not yet read.
        QVERIFY(!client.readNow());
    }
    // Allows for several rounds of time-outs: 9 s for a time-out of 1 s, 45 s for one of 10 s.
    const std::optional<QByteArray> answer = client.answer(std::chrono::milliseconds(timeoutMs) * 4 + 5s);
    QVERIFY2(answer, "the client was never answered");
    QCOMPARE(parse(*answer).statusLine, QByteArray("HTTP/1.1 200 OK"));
    if (overTheCap) {
        // An earlier answer would mean that the judge took the client in beyond its cap.
        QVERIFY(clock.elapsed() >= timeoutMs);
    } else {
        // Answered while every idle one is still held.
        QCOMPARE(judge->openConnections(), idle);
        // Shows that the client did not have to wait for an idle connection to time out.
        QVERIFY(clock.elapsed() < timeoutMs);
    }
    // The highest count must not pass the cap even for a moment. Below it, 1000 idle connections
    // and the client make 1001.
    QCOMPARE(judge->mostConnections(), qMin(idle + 1, JudgeServer::kMostConnections));
}

void TestJudgeServer::outOfDescriptors_acceptsOnceOneIsFree_data()
{
    QTest::addColumn<bool>("closeOne"); // or raise the limit again

    QTest::newRow("a connection closes") << true;
    QTest::newRow("the limit is raised") << false;
}

void TestJudgeServer::outOfDescriptors_acceptsOnceOneIsFree()
{
    QFETCH(bool, closeOne);

    // The judge and both clients get their descriptors before the limit drops. Both connections
    // wait in the kernel, the idle one first.
    const std::unique_ptr<JudgeServer> judge = startJudge();
    auto idle = std::make_unique<Client>(judge->port());
    Client client(judge->port());
    QVERIFY(client.send("GET / HTTP/1.1\r\n\r\n"));
    // Room for one descriptor more in this process: a new one takes the
    // lowest number free, which must be below the limit. The judge takes the
    // idle connection, and the next accept fails.
    const int lowestFree = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
    ::close(lowestFree);
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit scarce = saved;
    // The limit is one above the highest number allowed: with 20 the lowest free, a limit of 21
    // lets 20 be given out but not 21. Only the soft limit changes, so it can be raised again.
    scarce.rlim_cur = rlim_t(lowestFree) + 1;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &scarce), 0);
    QTRY_COMPARE(judge->openConnections(), 1);
    // Gives the judge another turn with the second connection still waiting, so the silence
    // checked next is not just for want of a chance to accept.
    deliverPendingEvents();
    QVERIFY(!client.readNow());
    // Closing the idle client frees its own descriptor at once and lets the judge give up the
    // other end. Raising the limit sends the judge no event at all, so it must try the accept
    // again by itself.
    if (closeOne)
        idle.reset();
    else
        ::setrlimit(RLIMIT_NOFILE, &saved);
    // The result is checked only after the limit is back, because a failed QVERIFY2 returns from
    // the test at once and would leave later tests short of descriptors.
    const std::optional<QByteArray> answer = client.answer();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    QVERIFY2(answer, "never answered");
    QCOMPARE(parse(*answer).statusLine, QByteArray("HTTP/1.1 200 OK"));
}

void TestJudgeServer::log_oneLineARequest()
{
    // A short time-out, since the silent client below has to wait it out.
    const std::unique_ptr<JudgeServer> judge = startJudge(200ms);
    QByteArrayList lines;
    judge->setLog([&lines](const QByteArray &line) { lines.append(line); });
    // Each client is waited for before the next connects, which fixes the order of the lines. The
    // silent one gets an empty answer, which still passes: QVERIFY asks whether there is a value,
    // not whether it holds bytes.
    Client good(judge->port());
    good.send("GET /a\xff HTTP/1.1\r\n\r\n");
    QVERIFY(good.answer());
    Client bad(judge->port());
    bad.send("NOT HTTP\r\n\r\n");
    QVERIFY(bad.answer());
    Client silent(judge->port());
    QVERIFY(silent.answer());
    // The time in UTC to the millisecond, then the peer's address; its port follows in each
    // pattern.
    const QString stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z 127\\.0\\.0\\.1:");
    // The four backslashes match a single one: the log must show byte FF as the four characters
    // \xff and not raw.
    const QStringList expected = {stamp + QString::number(good.localPort()) + QStringLiteral(" GET /a\\\\xff 200"),
        stamp + QString::number(bad.localPort()) + QStringLiteral(" - - 400"),
        stamp + QString::number(silent.localPort()) + QStringLiteral(" - - timeout")};
    QCOMPARE(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Anchored at both ends, so extra text or a line break within the entry fails the match.
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(expected[i]));
        QVERIFY2(pattern.match(QString::fromLatin1(lines[i])).hasMatch(), lines[i].constData());
    }
}

void TestJudgeServer::program_servesUntilTerminated()
{
    QProcess program;
    program.start(QStringLiteral(GATELARK_PROGRAM), {QStringLiteral("--judge"), QStringLiteral("127.0.0.1:0")});
    QVERIFY(program.waitForStarted());
    // Also ends when the program stops running, so a failed start shows up at once in the match
    // below and not after ten seconds.
    QVERIFY(QTest::qWaitFor([&] { return program.canReadLine() || program.state() != QProcess::Running; }, 10'000));
    const QByteArray url = program.readLine();
    // With \A and \z the line must be the URL and its newline, nothing more. The port the kernel
    // picked is captured, as the test has no other way to learn it.
    const QRegularExpressionMatch served
        = QRegularExpression(QStringLiteral("\\Ahttp://127\\.0\\.0\\.1:(\\d+)/\n\\z")).match(QString::fromLatin1(url));
    QVERIFY2(served.hasMatch(), url.constData());
    const quint16 port = served.captured(1).toUShort();
    // toUShort() gives 0 for a number over 65535, so this catches that as well as a port never
    // filled in.
    QVERIFY(port != 0);

    Client client(port);
    QVERIFY(client.isConnected());
    client.send("GET /from-the-program HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const Answer answer = parse(client.answer().value_or(""));
    QCOMPARE(answer.statusLine, QByteArray("HTTP/1.1 200 OK"));
    const QJsonObject object = QJsonDocument::fromJson(answer.body).object();
    QCOMPARE(object.value(QLatin1String("target")).toString(), QStringLiteral("/from-the-program"));
    QCOMPARE(
        object.value(QLatin1String("peer")).toObject().value(QLatin1String("port")).toInt(), int(client.localPort()));

    ::kill(pid_t(program.processId()), SIGTERM);
    // SIGTERM by its default action would end the process as a crash in QProcess's terms.
    // NormalExit with code 0 shows that the program caught it and left by itself.
    QVERIFY(program.waitForFinished(10'000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardError(), QByteArray());
}

void TestJudgeServer::program_portInUse_exitsWithTwo()
{
    // The port held by a listener of this process.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0 for bind() to choose; getsockname() then fills it in.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QCOMPARE(::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Listening, and not just bound, the socket keeps the port taken on Linux even from a program
    // that sets SO_REUSEADDR.
    QCOMPARE(::listen(holder, 1), 0);
    ::getsockname(holder, reinterpret_cast<sockaddr *>(&address), &length);
    const QString port = QString::number(ntohs(address.sin_port));

    QProcess program;
    program.start(QStringLiteral(GATELARK_PROGRAM), {QStringLiteral("--judge"), QStringLiteral("127.0.0.1:") + port});
    // The holder is closed only after the program has ended, or the port might come free in time
    // for it to listen.
    QVERIFY(program.waitForFinished(10'000));
    ::close(holder);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    // The whole of the error output is compared: one line with the address and the system's
    // reason, without the hint at --help that bad arguments get.
    QCOMPARE(QString::fromLatin1(program.readAllStandardError()),
        QStringLiteral("gatelark: cannot listen on 127.0.0.1:%1: Address already in use\n").arg(port));
}

void TestJudgeServer::program_badArguments_exitWithTwo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    using L = QStringList;
    // The messages are regular expressions, hence the escaped brackets. The .* leaves the middle
    // of the wording open, while %1 ties the message to the value refused.
    const QString takes = QStringLiteral("--judge takes \\[ADDRESS:\\]PORT .*, not '%1'");
    QTest::newRow("no value") << L{"--judge"} << QStringLiteral("Missing value after '--judge'\\.");
    QTest::newRow("a host name") << L{"--judge", "localhost:80"} << takes.arg(QStringLiteral("localhost:80"));
    // 65536 is one over the highest port. The option is written with a single dash here, and the
    // complaint must still be about the value, so that spelling is accepted.
    QTest::newRow("a port too large") << L{"-judge", "65536"} << takes.arg(QStringLiteral("65536"));
    // Without brackets nothing tells where the address ends and the port begins. This row also
    // covers the form with an equals sign.
    QTest::newRow("IPv6 without brackets") << L{"--judge=::1:80"} << takes.arg(QStringLiteral("::1:80"));
    // Port 0 is a good value for --judge, so here and in the rows below the fault lies in what
    // goes with it.
    QTest::newRow("another option") << L{"--judge", "0", "--jobs", "4"}
                                    << QStringLiteral("--jobs does not go with --judge");
    QTest::newRow("a file") << L{"--judge", "0", "list.pxy"}
                            << QStringLiteral("--judge takes no other argument, not 'list\\.pxy'");
    QTest::newRow("--judge twice") << L{"--judge", "0", "--judge", "1"} << QStringLiteral("--judge is given once");
}

void TestJudgeServer::program_badArguments_exitWithTwo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    QProcess program;
    program.start(QStringLiteral(GATELARK_PROGRAM), arguments);
    // A program that took the arguments after all would serve on and fail here after ten seconds.
    QVERIFY(program.waitForFinished(10'000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    const QString err = QString::fromLatin1(program.readAllStandardError());
    // The message must be the first thing written and the hint the last. A dot does not match a
    // newline, so the .* in a message cannot hide a second line.
    QVERIFY2(QRegularExpression(QStringLiteral("\\Agatelark: ") + message
                 + QStringLiteral("\nTry 'gatelark --help' for more information\\.\n\\z"))
                 .match(err)
                 .hasMatch(),
        qPrintable(err));
}

// The judge needs an event loop but no display, so a QCoreApplication is enough. The moc file
// comes after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestJudgeServer)
#include "tst_judgeserver.moc"
