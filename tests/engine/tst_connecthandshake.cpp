// SPDX-License-Identifier: MIT
#include "connecthandshake.h"

#include <QTest>

using State = ConnectHandshake::State;
using Credentials = std::optional<ProxyCredentials>;
// QTest keeps the values of a data table by metatype, and the optional credentials are a column in
// two tables below, so their type is declared here.
Q_DECLARE_METATYPE(Credentials)

namespace {

// The encoded credentials expected in the request table belong to this very pair, so a change here
// has to be made there too.
const Credentials kAlice = ProxyCredentials{"alice", "secret"};
// The length is given because the fourth byte is zero: read as a C string, the array would end
// after three bytes.
const QByteArray kTls("\x16\x03\x01\x00\x2a", 5);

// What one handshake shows after its last piece, gathered so that the same checks serve every way
// of cutting the answer. The defaults are what an empty answer would leave in state and
// keptTheOutcome, as the loop in exchange() would not run.
struct Outcome
{
    State state = State::Waiting;
    QByteArray token;
    QString error;
    QByteArray leftover;
    bool keptTheOutcome = true; // never left Established or Failed
};

// The answer fed in pieces of at most pieceSize.
Outcome exchange(const Credentials &credentials, const QByteArray &answer, qsizetype pieceSize)
{
    ConnectHandshake handshake("example.test:443", credentials);
    Outcome outcome;
    // The loop goes on after an outcome is reached, so the later bytes are fed to a settled
    // handshake as well. For an answer that isn't empty, pieceSize must be above zero, or the loop
    // would never move on.
    for (qsizetype at = 0; at < answer.size(); at += pieceSize) {
        const State before = handshake.state();
        // qMin shortens the last piece, as sliced() must stay within the array: ten bytes in
        // pieces of four go in as 4, 4 and 2.
        outcome.state = handshake.feed(QByteArrayView(answer).sliced(at, qMin(pieceSize, answer.size() - at)));
        // Waiting may turn into anything, but a state that was already final has to come back
        // unchanged from each later feed.
        if (before != State::Waiting && outcome.state != before)
            outcome.keptTheOutcome = false;
    }
    outcome.token = handshake.statusToken();
    outcome.error = handshake.error();
    outcome.leftover = handshake.takeLeftover();
    return outcome;
}

// A header block of exactly size bytes, its empty line included.
QByteArray headerBlockOf(qsizetype size)
{
    // The padding fills what the fixed parts leave: head takes 24 bytes and end 4, so a size of
    // 100 gives 72 letters. A size below 28 has no room for them and can't be met.
    const QByteArray head = "HTTP/1.1 200 OK\r\nX-Pad: ";
    const QByteArray end = "\r\n\r\n";
    return head + QByteArray(size - head.size() - end.size(), 'p') + end;
}

} // namespace

// QTest runs a slot once for each row its _data twin adds. The two feed_after slots have no table,
// as they need several feeds into one handshake.
class TestConnectHandshake : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void request_asksForTheTunnel_data();
    void request_asksForTheTunnel();
    void constructor_failsOnAnAuthorityThatWouldChangeTheRequest_data();
    void constructor_failsOnAnAuthorityThatWouldChangeTheRequest();
    void feed_sameOutcomeWholeOrByteByByte_data();
    void feed_sameOutcomeWholeOrByteByByte();
    void feed_afterEstablished_givesTheTunnelsBytes();
    void feed_afterFailed_changesNothing();
};

void TestConnectHandshake::request_asksForTheTunnel_data()
{
    QTest::addColumn<QByteArray>("authority");
    QTest::addColumn<Credentials>("credentials");
    QTest::addColumn<QByteArray>("request");

    QTest::newRow("a name") << QByteArray("example.test:443") << Credentials()
                            << QByteArray("CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n\r\n");
    // base64("alice:secret") and base64("u:"), worked out apart from the code.
    QTest::newRow("IPv6, credentials") << QByteArray("[::1]:443") << kAlice
                                       << QByteArray("CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\n"
                                                     "Proxy-Authorization: Basic YWxpY2U6c2VjcmV0\r\n\r\n");
    // An empty password is not the same as no credentials: the header is still sent, and the colon
    // after the user name stays in the encoded text.
    QTest::newRow("an empty password") << QByteArray("192.0.2.1:8443") << Credentials(ProxyCredentials{"u", {}})
                                       << QByteArray("CONNECT 192.0.2.1:8443 HTTP/1.1\r\nHost: 192.0.2.1:8443\r\n"
                                                     "Proxy-Authorization: Basic dTo=\r\n\r\n");
}

void TestConnectHandshake::request_asksForTheTunnel()
{
    QFETCH(QByteArray, authority);
    QFETCH(Credentials, credentials);
    QFETCH(QByteArray, request);

    const ConnectHandshake handshake(authority, credentials);
    QCOMPARE(handshake.state(), State::Waiting);
    QCOMPARE(handshake.request(), request);
}

// The authority is written into the request twice, on the CONNECT line and after Host. A line end
// in it would begin a header of its own, and a space would end the target early.
void TestConnectHandshake::constructor_failsOnAnAuthorityThatWouldChangeTheRequest_data()
{
    QTest::addColumn<QByteArray>("authority");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a header after it") << QByteArray("a.test:443\r\nX-Evil: 1");
    QTest::newRow("a space") << QByteArray("a.test:443 HTTP/1.0");
    // The length counts six letters, the NUL and four more characters. Without it the array would
    // stop at "a.test" and the row would test no NUL.
    QTest::newRow("a NUL") << QByteArray("a.test\0:443", 11);
    QTest::newRow("DEL") << QByteArray("a.test:443\x7f");
}

void TestConnectHandshake::constructor_failsOnAnAuthorityThatWouldChangeTheRequest()
{
    QFETCH(QByteArray, authority);

    ConnectHandshake handshake(authority, kAlice);
    QCOMPARE(handshake.state(), State::Failed);
    QCOMPARE(handshake.error(), QStringLiteral("The target's host and port cannot go in a CONNECT request"));
    // A refused authority leaves an empty request, so there is nothing to send, and even a good
    // answer afterwards doesn't lift the failure.
    QCOMPARE(handshake.request(), QByteArray());
    QCOMPARE(handshake.feed("HTTP/1.1 200 OK\r\n\r\n"), State::Failed);
}

void TestConnectHandshake::feed_sameOutcomeWholeOrByteByByte_data()
{
    QTest::addColumn<Credentials>("credentials");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<State>("state");
    QTest::addColumn<QByteArray>("token");
    // QTest turns a bare string literal in a row into a QString, so error texts can be streamed as
    // they are, while the byte columns need a QByteArray.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("leftover");

    const Credentials none;
    const QString notHttp = QStringLiteral("Not an HTTP answer to CONNECT");
    const QString tooLong = QStringLiteral("The proxy's answer to CONNECT is too long");
    const qsizetype limit = ConnectHandshake::kAnswerLimit;

    QTest::newRow("200 over HTTP/1.1") << none << QByteArray("HTTP/1.1 200 Connection established\r\n\r\n")
                                       << State::Established << QByteArray("200") << QString() << QByteArray();
    QTest::newRow("200 over HTTP/1.0, headers, the TLS server's bytes after")
        << none << "HTTP/1.0 200 OK\r\nProxy-Agent: p\r\nVia: 1.1 v\r\n\r\n" + kTls << State::Established
        << QByteArray("200") << QString() << kTls;
    QTest::newRow("204 with no reason") << kAlice << QByteArray("HTTP/1.1 204\r\n\r\n") << State::Established
                                        << QByteArray("204") << QString() << QByteArray();
    QTest::newRow("299") << none << "HTTP/1.1 299 Fine\r\n\r\n" + kTls << State::Established << QByteArray("299")
                         << QString() << kTls;
    QTest::newRow("bare line ends") << none << "HTTP/1.1 200 OK\nVia: v\n\n" + kTls << State::Established
                                    << QByteArray("200") << QString() << kTls;
    QTest::newRow("mixed line ends") << none << "HTTP/1.1 200 OK\r\nVia: v\n\r\n" + kTls << State::Established
                                     << QByteArray("200") << QString() << kTls;
    // The token is known once the status line ends, though the state stays Waiting until the empty
    // line arrives. The next row, cut before the line end, has no token yet.
    QTest::newRow("the header block not ended") << none << QByteArray("HTTP/1.1 200 OK\r\nVia: v\r\n") << State::Waiting
                                                << QByteArray("200") << QString() << QByteArray();
    QTest::newRow("the status line not ended")
        << none << QByteArray("HTTP/1.1 200 OK") << State::Waiting << QByteArray() << QString() << QByteArray();
    QTest::newRow("carriage returns alone end no line")
        << none << QByteArray("HTTP/1.1 200 OK\r\r\r\r") << State::Waiting << QByteArray() << QString() << QByteArray();

    // The same 407 gives two errors: this one when no credentials were sent, and the one in the
    // next row when they were.
    QTest::newRow("407 without credentials")
        << none << QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n")
        << State::Failed << QByteArray("407") << "The proxy wants a user name and password" << QByteArray();
    QTest::newRow("407 with credentials")
        << kAlice << QByteArray("HTTP/1.0 407 No\r\n\r\n") << State::Failed << QByteArray("407")
        << "The proxy refused the user name and password" << QByteArray();
    QTest::newRow("403") << kAlice << QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n") << State::Failed << QByteArray("403")
                         << "The proxy refused the tunnel: HTTP/1.1 403 Forbidden" << QByteArray();
    // A refusal is final at the end of the status line, with no wait for the headers or the empty
    // line.
    QTest::newRow("a refusal told before its headers")
        << none << QByteArray("HTTP/1.0 502 Bad Gateway\n") << State::Failed << QByteArray("502")
        << "The proxy refused the tunnel: HTTP/1.0 502 Bad Gateway" << QByteArray();
    // The dropped characters leave no gap: the tab between "w" and "ay" vanishes and gives "way",
    // while the plain space before it stays.
    QTest::newRow("control characters dropped from the status line")
        << none << QByteArray("HTTP/1.1 403 No\x01 \x7fw\tay\x85!\r\n\r\n") << State::Failed << QByteArray("403")
        << "The proxy refused the tunnel: HTTP/1.1 403 No way!" << QByteArray();
    // "HTTP/1.1 403 " is 13 characters long, so 187 of the 300 letters fit. The words put before
    // the status line are not counted in the 200.
    QTest::newRow("a long status line cut to 200 characters")
        << none << "HTTP/1.1 403 " + QByteArray(300, 'x') + "\r\n\r\n"
        << State::Failed << QByteArray("403") << "The proxy refused the tunnel: HTTP/1.1 403 " + QString(200 - 13, u'x')
        << QByteArray();

    QTest::newRow("an SSH banner") << none << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << State::Failed << QByteArray()
                                   << notHttp << QByteArray();
    // Two bytes that can't begin an HTTP status line are enough to fail, whereas a good beginning
    // without a line end keeps waiting. The length is given because of the zero byte.
    QTest::newRow("a SOCKS5 reply, told without a line end")
        << none << QByteArray("\x05\x00", 2) << State::Failed << QByteArray() << notHttp << QByteArray();
    QTest::newRow("lower case") << none << QByteArray("http/1.1 200 OK\r\n\r\n") << State::Failed << QByteArray()
                                << notHttp << QByteArray();
    QTest::newRow("an empty line first") << none << QByteArray("\r\nHTTP/1.1 200 OK\r\n\r\n") << State::Failed
                                         << QByteArray() << notHttp << QByteArray();
    QTest::newRow("HTTP/2") << none << QByteArray("HTTP/2 200\r\n\r\n") << State::Failed << QByteArray() << notHttp
                            << QByteArray();
    QTest::newRow("a two-digit status") << none << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << State::Failed << QByteArray()
                                        << notHttp << QByteArray();
    // The first three digits must not be taken for a 200: the status has to end after them.
    QTest::newRow("a four-digit status") << none << QByteArray("HTTP/1.1 2000\r\n\r\n") << State::Failed << QByteArray()
                                         << notHttp << QByteArray();
    QTest::newRow("two spaces before the status")
        << none << QByteArray("HTTP/1.1  200 OK\r\n\r\n") << State::Failed << QByteArray() << notHttp << QByteArray();
    QTest::newRow("a tab after the status")
        << none << QByteArray("HTTP/1.1 200\tOK\r\n\r\n") << State::Failed << QByteArray() << notHttp << QByteArray();

    // The limit itself is still allowed, and it covers the header block alone: the tunnel's bytes
    // behind it don't count, even when they come in the same piece.
    QTest::newRow("a header block of exactly 64 KiB")
        << none << headerBlockOf(limit) + kTls << State::Established << QByteArray("200") << QString() << kTls;
    QTest::newRow("a header block a byte over 64 KiB")
        << none << headerBlockOf(limit + 1) + kTls << State::Failed << QByteArray("200") << tooLong << QByteArray();
    // The cut takes off the final empty line. With the limit reached and no end seen, the block
    // can no longer fit, so the handshake fails without waiting for another byte.
    QTest::newRow("64 KiB with no end to the block") << none << headerBlockOf(limit + 2).first(limit) << State::Failed
                                                     << QByteArray("200") << tooLong << QByteArray();
    QTest::newRow("a byte under 64 KiB with no end to the block")
        << none << headerBlockOf(limit + 2).first(limit - 1) << State::Waiting << QByteArray("200") << QString()
        << QByteArray();
    // The token stays empty, unlike in the rows above, because the status line itself doesn't end
    // within the limit. That holds even when the whole answer, line end included, comes in one
    // piece.
    QTest::newRow("a status line over 64 KiB") << none << "HTTP/1.1 200 " + QByteArray(limit, 'x') + "\r\n\r\n"
                                               << State::Failed << QByteArray() << tooLong << QByteArray();
}

void TestConnectHandshake::feed_sameOutcomeWholeOrByteByByte()
{
    QFETCH(Credentials, credentials);
    QFETCH(QByteArray, answer);
    QFETCH(State, state);
    QFETCH(QByteArray, token);
    QFETCH(QString, error);
    QFETCH(QByteArray, leftover);

    // The first pass feeds the whole answer at once, the second one byte at a time, each into a
    // new handshake. Both must match the same row, so no result may depend on how the network
    // splits the data.
    for (const qsizetype pieceSize : {answer.size(), qsizetype(1)}) {
        const Outcome outcome = exchange(credentials, answer, pieceSize);
        QCOMPARE(outcome.state, state);
        QCOMPARE(outcome.token, token);
        QCOMPARE(outcome.error, error);
        // Compared as hex so that a mismatch in binary bytes can be read in the test log.
        QCOMPARE(outcome.leftover.toHex(' '), leftover.toHex(' '));
        QVERIFY(outcome.keptTheOutcome);
    }
}

void TestConnectHandshake::feed_afterEstablished_givesTheTunnelsBytes()
{
    ConnectHandshake handshake("example.test:443", std::nullopt);
    QCOMPARE(handshake.feed("HTTP/1.1 200 OK\r\n\r\nfirst"), State::Established);
    // Once the tunnel stands, bytes that look like a refusal are the tunnel's data: they join the
    // leftover behind "first" and change neither token nor error.
    QCOMPARE(handshake.feed("HTTP/1.1 403 No\r\n\r\n"), State::Established);
    QCOMPARE(handshake.takeLeftover(), QByteArray("firstHTTP/1.1 403 No\r\n\r\n"));
    // Taking the leftover empties it, so no byte is handed out twice.
    QCOMPARE(handshake.takeLeftover(), QByteArray());
    QCOMPARE(handshake.statusToken(), QByteArray("200"));
    QCOMPARE(handshake.error(), QString());
}

void TestConnectHandshake::feed_afterFailed_changesNothing()
{
    ConnectHandshake handshake("example.test:443", std::nullopt);
    QCOMPARE(handshake.feed("HTTP/1.1 403 No\r\n"), State::Failed);
    // The failure came with the status line, so this piece holds the rest of that answer and a
    // good one after it. Neither is parsed, and the "x" is not kept as leftover.
    QCOMPARE(handshake.feed("\r\nHTTP/1.1 200 OK\r\n\r\nx"), State::Failed);
    QCOMPARE(handshake.statusToken(), QByteArray("403"));
    QCOMPARE(handshake.error(), QStringLiteral("The proxy refused the tunnel: HTTP/1.1 403 No"));
    QCOMPARE(handshake.takeLeftover(), QByteArray());
}

// No application object is created, which suffices here because the handshake is driven by direct
// calls and no test waits on an event loop.
QTEST_APPLESS_MAIN(TestConnectHandshake)
#include "tst_connecthandshake.moc"
