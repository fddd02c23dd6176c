// SPDX-License-Identifier: MIT
#include "sockshandshake.h"

#include <QTest>

using State = SocksHandshake::State;
using Target = SocksHandshake::Target;
using Credentials = std::optional<ProxyCredentials>;
Q_DECLARE_METATYPE(ProxyProtocol)
Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Credentials)

namespace {

// Bytes written out by hand from RFC 1928, RFC 1929 and the SOCKS4 and
// SOCKS4a documents; spaces between them for reading.
QByteArray hex(const char *bytes)
{
    return QByteArray::fromHex(bytes);
}

const QByteArray kNul(1, '\0');

// One target for every protocol: SOCKS4 and SOCKS5 send its address,
// SOCKS4a and SOCKS5h its name.
Target exampleTarget(quint16 port = 80)
{
    return {"example.test", QHostAddress(QStringLiteral("192.0.2.1")), port};
}

Target nameOnly(const QByteArray &host, quint16 port = 80)
{
    return {host, QHostAddress(), port};
}

Target addressOnly(const char *address, quint16 port = 80)
{
    return {{}, QHostAddress(QString::fromLatin1(address)), port};
}

const Credentials kAlice = ProxyCredentials{"alice", "secret"};

struct Outcome
{
    State state = State::Waiting;
    QString error;
    QByteArray leftover;
    QByteArray sent;
    bool keptTheOutcome = true; // never left Established or Failed
};

// The whole exchange, the proxy's bytes fed in pieces of at most pieceSize.
Outcome exchange(ProxyProtocol protocol, const Credentials &credentials, const QByteArray &replies, qsizetype pieceSize)
{
    SocksHandshake handshake(protocol, exampleTarget(), credentials);
    Outcome outcome;
    outcome.state = handshake.start();
    outcome.sent = handshake.takeToSend();
    for (qsizetype at = 0; at < replies.size(); at += pieceSize) {
        const State before = handshake.state();
        const State after = handshake.feed(QByteArrayView(replies).sliced(at, qMin(pieceSize, replies.size() - at)));
        if (before != State::Waiting && after != before)
            outcome.keptTheOutcome = false;
        outcome.state = after;
        outcome.sent += handshake.takeToSend();
    }
    outcome.error = handshake.error();
    outcome.leftover = handshake.takeLeftover();
    return outcome;
}

} // namespace

class TestSocksHandshake : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void start_sendsTheFirstRequest_data();
    void start_sendsTheFirstRequest();
    void start_failsOnARequestItCannotMake_data();
    void start_failsOnARequestItCannotMake();
    void methodReply_sendsTheConnectRequest_data();
    void methodReply_sendsTheConnectRequest();
    void userPassword_sentBeforeTheConnectRequest_data();
    void userPassword_sentBeforeTheConnectRequest();
    void feed_sameOutcomeWholeOrByteByByte_data();
    void feed_sameOutcomeWholeOrByteByByte();
    void feed_afterEstablished_givesTheTunnelsBytes();
    void feed_afterFailed_changesNothing();
    void feed_beforeStart_waitsForIt();
};

void TestSocksHandshake::start_sendsTheFirstRequest_data()
{
    QTest::addColumn<ProxyProtocol>("protocol");
    QTest::addColumn<Target>("target");
    QTest::addColumn<Credentials>("credentials");
    QTest::addColumn<QByteArray>("request");

    const QByteArray name255(255, 'n');
    // VN 4, CD 1, DSTPORT, DSTIP, USERID, NUL.
    QTest::newRow("socks4, the address") << ProxyProtocol::Socks4 << exampleTarget() << Credentials()
                                         << hex("04 01 0050 c0000201 00");
    QTest::newRow("socks4, the user id and no password")
        << ProxyProtocol::Socks4 << exampleTarget(443) << kAlice << hex("04 01 01bb c0000201") + "alice" + kNul;
    QTest::newRow("socks4, an IPv4-mapped IPv6 address")
        << ProxyProtocol::Socks4 << addressOnly("::ffff:192.0.2.9", 1080) << Credentials()
        << hex("04 01 0438 c0000209 00");
    QTest::newRow("socks4, the highest port")
        << ProxyProtocol::Socks4 << addressOnly("10.0.0.1", 65535) << Credentials() << hex("04 01 ffff 0a000001 00");
    // SOCKS4a: DSTIP 0.0.0.1, then the host name and a NUL after the user id's.
    QTest::newRow("socks4a, the name") << ProxyProtocol::Socks4a << exampleTarget() << Credentials()
                                       << hex("04 01 0050 00000001 00") + "example.test" + kNul;
    QTest::newRow("socks4a, the user id and the name")
        << ProxyProtocol::Socks4a << exampleTarget() << kAlice
        << hex("04 01 0050 00000001") + "alice" + kNul + "example.test" + kNul;
    QTest::newRow("socks4a, an IPv4 literal as the address")
        << ProxyProtocol::Socks4a << nameOnly("192.0.2.7") << Credentials() << hex("04 01 0050 c0000207 00");
    QTest::newRow("socks4a, 0.0.0.5 as a name, as an address it would mean one")
        << ProxyProtocol::Socks4a << nameOnly("0.0.0.5") << Credentials()
        << hex("04 01 0050 00000001 00") + "0.0.0.5" + kNul;
    QTest::newRow("socks4a, a short IPv4 form as a name")
        << ProxyProtocol::Socks4a << nameOnly("127.1") << Credentials()
        << hex("04 01 0050 00000001 00") + "127.1" + kNul;
    QTest::newRow("socks4a, a 255-byte name") << ProxyProtocol::Socks4a << nameOnly(name255) << Credentials()
                                              << hex("04 01 0050 00000001 00") + name255 + kNul;
    // VER 5, NMETHODS, METHODS.
    QTest::newRow("socks5, no credentials: no authentication alone")
        << ProxyProtocol::Socks5 << exampleTarget() << Credentials() << hex("05 01 00");
    QTest::newRow("socks5, credentials: user and password too")
        << ProxyProtocol::Socks5 << exampleTarget() << kAlice << hex("05 02 00 02");
    QTest::newRow("socks5h, no credentials")
        << ProxyProtocol::Socks5h << exampleTarget() << Credentials() << hex("05 01 00");
    QTest::newRow("socks5h, empty credentials still offered")
        << ProxyProtocol::Socks5h << exampleTarget() << Credentials(ProxyCredentials{}) << hex("05 02 00 02");
}

void TestSocksHandshake::start_sendsTheFirstRequest()
{
    QFETCH(ProxyProtocol, protocol);
    QFETCH(Target, target);
    QFETCH(Credentials, credentials);
    QFETCH(QByteArray, request);

    SocksHandshake handshake(protocol, target, credentials);
    QCOMPARE(handshake.start(), State::Waiting);
    QCOMPARE(handshake.error(), QString());
    QCOMPARE(handshake.takeToSend().toHex(' '), request.toHex(' '));
    QCOMPARE(handshake.takeToSend(), QByteArray());
}

void TestSocksHandshake::start_failsOnARequestItCannotMake_data()
{
    QTest::addColumn<ProxyProtocol>("protocol");
    QTest::addColumn<Target>("target");
    QTest::addColumn<Credentials>("credentials");
    QTest::addColumn<QString>("error");

    const QByteArray name256(256, 'n');
    const QByteArray long256(256, 'u');
    QTest::newRow("socks5, a 256-byte user name")
        << ProxyProtocol::Socks5 << exampleTarget() << Credentials(ProxyCredentials{long256, "p"})
        << "The user name is over 255 bytes, more than SOCKS5 allows";
    QTest::newRow("socks5h, a 256-byte password")
        << ProxyProtocol::Socks5h << exampleTarget() << Credentials(ProxyCredentials{"u", long256})
        << "The password is over 255 bytes, more than SOCKS5 allows";
    QTest::newRow("socks5h, a 256-byte name")
        << ProxyProtocol::Socks5h << nameOnly(name256) << Credentials() << "The target's host name is over 255 bytes";
    QTest::newRow("socks5h, no name") << ProxyProtocol::Socks5h << addressOnly("192.0.2.1") << Credentials()
                                      << "The target has no host name for SOCKS5h to send";
    QTest::newRow("socks5, no address") << ProxyProtocol::Socks5 << nameOnly("example.test") << Credentials()
                                        << "SOCKS5 needs the target's address; SOCKS5h sends its name";
    QTest::newRow("socks4a, a 256-byte name")
        << ProxyProtocol::Socks4a << nameOnly(name256) << Credentials() << "The target's host name is over 255 bytes";
    QTest::newRow("socks4a, a NUL in the name")
        << ProxyProtocol::Socks4a << nameOnly(QByteArray("a\0b.test", 8)) << Credentials()
        << "The target's host name holds a NUL byte, which SOCKS4a cannot send";
    QTest::newRow("socks4a, no name") << ProxyProtocol::Socks4a << addressOnly("192.0.2.1") << Credentials()
                                      << "The target has no host name for SOCKS4a to send";
    QTest::newRow("socks4a, a NUL in the user id")
        << ProxyProtocol::Socks4a << exampleTarget() << Credentials(ProxyCredentials{QByteArray("a\0b", 3), {}})
        << "The user id holds a NUL byte, which SOCKS4a cannot send";
    QTest::newRow("socks4, a NUL in the user id")
        << ProxyProtocol::Socks4 << exampleTarget() << Credentials(ProxyCredentials{QByteArray("\0", 1), {}})
        << "The user id holds a NUL byte, which SOCKS4 cannot send";
    QTest::newRow("socks4, a 256-byte user id")
        << ProxyProtocol::Socks4 << exampleTarget() << Credentials(ProxyCredentials{long256, {}})
        << "The user id is over 255 bytes";
    QTest::newRow("socks4, no address") << ProxyProtocol::Socks4 << nameOnly("192.0.2.1") << Credentials()
                                        << "SOCKS4 needs the target's IPv4 address";
    QTest::newRow("socks4, an IPv6 address") << ProxyProtocol::Socks4 << addressOnly("2001:db8::1") << Credentials()
                                             << "SOCKS4 cannot reach an IPv6 address; SOCKS4a or SOCKS5 can";
    QTest::newRow("socks4, an address SOCKS4a would take for a name")
        << ProxyProtocol::Socks4 << addressOnly("0.0.0.7") << Credentials() << "SOCKS4 cannot send the address 0.0.0.7";
    QTest::newRow("not a SOCKS protocol")
        << ProxyProtocol::Http << exampleTarget() << Credentials() << "HTTP is not a SOCKS protocol";
}

void TestSocksHandshake::start_failsOnARequestItCannotMake()
{
    QFETCH(ProxyProtocol, protocol);
    QFETCH(Target, target);
    QFETCH(Credentials, credentials);
    QFETCH(QString, error);

    SocksHandshake handshake(protocol, target, credentials);
    QCOMPARE(handshake.start(), State::Failed);
    QCOMPARE(handshake.error(), error);
    QCOMPARE(handshake.takeToSend(), QByteArray());
    // A reply that would otherwise go on changes nothing.
    QCOMPARE(handshake.feed(hex("05 00 00 5a")), State::Failed);
    QCOMPARE(handshake.takeToSend(), QByteArray());
}

void TestSocksHandshake::methodReply_sendsTheConnectRequest_data()
{
    QTest::addColumn<ProxyProtocol>("protocol");
    QTest::addColumn<Target>("target");
    QTest::addColumn<QByteArray>("request");

    const QByteArray name255(255, 'n');
    // VER 5, CMD 1, RSV 0, ATYP, DST.ADDR, DST.PORT.
    QTest::newRow("socks5, an IPv4 address, not the name")
        << ProxyProtocol::Socks5 << exampleTarget(443) << hex("05 01 00 01 c0000201 01bb");
    QTest::newRow("socks5, an IPv6 address") << ProxyProtocol::Socks5 << addressOnly("2001:db8::1", 8080)
                                             << hex("05 01 00 04 20010db8 00000000 00000000 00000001 1f90");
    QTest::newRow("socks5h, the name, not the address")
        << ProxyProtocol::Socks5h << exampleTarget() << hex("05 01 00 03 0c") + "example.test" + hex("0050");
    QTest::newRow("socks5h, an IPv4 literal")
        << ProxyProtocol::Socks5h << nameOnly("192.0.2.7", 443) << hex("05 01 00 01 c0000207 01bb");
    QTest::newRow("socks5h, an IPv6 literal") << ProxyProtocol::Socks5h << nameOnly("::1", 443)
                                              << hex("05 01 00 04 00000000 00000000 00000000 00000001 01bb");
    QTest::newRow("socks5h, a short IPv4 form as a name")
        << ProxyProtocol::Socks5h << nameOnly("127.1") << hex("05 01 00 03 05") + "127.1" + hex("0050");
    QTest::newRow("socks5h, a 255-byte name")
        << ProxyProtocol::Socks5h << nameOnly(name255, 65535) << hex("05 01 00 03 ff") + name255 + hex("ffff");
}

void TestSocksHandshake::methodReply_sendsTheConnectRequest()
{
    QFETCH(ProxyProtocol, protocol);
    QFETCH(Target, target);
    QFETCH(QByteArray, request);

    SocksHandshake handshake(protocol, target, std::nullopt);
    QCOMPARE(handshake.start(), State::Waiting);
    QCOMPARE(handshake.takeToSend(), hex("05 01 00"));
    QCOMPARE(handshake.feed(hex("05")), State::Waiting);
    QCOMPARE(handshake.takeToSend(), QByteArray());
    QCOMPARE(handshake.feed(hex("00")), State::Waiting);
    QCOMPARE(handshake.takeToSend().toHex(' '), request.toHex(' '));
}

void TestSocksHandshake::userPassword_sentBeforeTheConnectRequest_data()
{
    QTest::addColumn<Credentials>("credentials");
    QTest::addColumn<QByteArray>("request");

    const QByteArray long255(255, 'u');
    // VER 1, ULEN, UNAME, PLEN, PASSWD.
    QTest::newRow("alice") << kAlice << hex("01 05") + "alice" + hex("06") + "secret";
    QTest::newRow("empty") << Credentials(ProxyCredentials{}) << hex("01 00 00");
    QTest::newRow("255 bytes each") << Credentials(ProxyCredentials{long255, long255})
                                    << hex("01 ff") + long255 + hex("ff") + long255;
    QTest::newRow("any bytes") << Credentials(ProxyCredentials{QByteArray("a\0b", 3), "\xff"})
                               << hex("01 03 610062 01 ff");
}

void TestSocksHandshake::userPassword_sentBeforeTheConnectRequest()
{
    QFETCH(Credentials, credentials);
    QFETCH(QByteArray, request);

    SocksHandshake handshake(ProxyProtocol::Socks5, exampleTarget(), credentials);
    QCOMPARE(handshake.start(), State::Waiting);
    QCOMPARE(handshake.takeToSend(), hex("05 02 00 02"));
    QCOMPARE(handshake.feed(hex("05 02")), State::Waiting);
    QCOMPARE(handshake.takeToSend().toHex(' '), request.toHex(' '));
    QCOMPARE(handshake.feed(hex("01 00")), State::Waiting);
    QCOMPARE(handshake.takeToSend(), hex("05 01 00 01 c0000201 0050"));
    QCOMPARE(handshake.feed(hex("05 00 00 01 00000000 0000")), State::Established);
    QCOMPARE(handshake.takeToSend(), QByteArray());
}

void TestSocksHandshake::feed_sameOutcomeWholeOrByteByByte_data()
{
    QTest::addColumn<ProxyProtocol>("protocol");
    QTest::addColumn<Credentials>("credentials");
    QTest::addColumn<QByteArray>("replies"); // everything the proxy sends
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("leftover");

    const auto s4 = ProxyProtocol::Socks4;
    const auto s4a = ProxyProtocol::Socks4a;
    const auto s5 = ProxyProtocol::Socks5;
    const auto s5h = ProxyProtocol::Socks5h;
    const Credentials none;
    const QByteArray tunnel = hex("16 03 01 00 2a") + "server hello";
    const QString httpNot4 = QStringLiteral("The proxy answered in HTTP, not SOCKS4");
    const QString httpNot5 = QStringLiteral("The proxy answered in HTTP, not SOCKS5");
    const QByteArray http400 = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";

    // VN 0, CD, DSTPORT, DSTIP.
    const QByteArray granted = hex("00 5a 0050 c0000201");
    QTest::newRow("socks4 granted") << s4 << none << granted << State::Established << QString() << QByteArray();
    QTest::newRow("socks4 granted, the tunnel's bytes after")
        << s4 << kAlice << granted + tunnel << State::Established << QString() << tunnel;
    QTest::newRow("socks4 granted, a byte short")
        << s4 << none << granted.chopped(1) << State::Waiting << QString() << QByteArray();
    QTest::newRow("socks4a granted, any DSTIP")
        << s4a << none << hex("00 5a 0000 00000000") + tunnel << State::Established << QString() << tunnel;
    QTest::newRow("socks4 code 91") << s4 << none << hex("00 5b 0050 c0000201") << State::Failed
                                    << "The proxy rejected or could not make the connection" << QByteArray();
    QTest::newRow("socks4 code 92") << s4 << none << hex("00 5c 0000 00000000") << State::Failed
                                    << "The proxy could not reach the identd service on this machine" << QByteArray();
    QTest::newRow("socks4a code 93") << s4a << kAlice << hex("00 5d 0000 00000000") << State::Failed
                                     << "The proxy's identd check did not match the user id" << QByteArray();
    QTest::newRow("socks4 an unknown code") << s4 << none << hex("00 00 0000 00000000") << State::Failed
                                            << "The proxy refused the connection (SOCKS4 reply code 0)" << QByteArray();
    QTest::newRow("socks4 refusal told without the rest of the reply")
        << s4 << none << hex("00 5b") << State::Failed << "The proxy rejected or could not make the connection"
        << QByteArray();
    QTest::newRow("socks4 reply with version 4")
        << s4 << none << hex("04 5a 0050 c0000201") << State::Failed << "Not a SOCKS4 reply" << QByteArray();
    QTest::newRow("socks4 a SOCKS5 reply")
        << s4a << none << hex("05 00") << State::Failed << "Not a SOCKS4 reply" << QByteArray();
    QTest::newRow("socks4 an HTTP answer") << s4 << none << http400 << State::Failed << httpNot4 << QByteArray();
    QTest::newRow("socks4a an HTTP answer") << s4a << none << http400 << State::Failed << httpNot4 << QByteArray();
    QTest::newRow("socks4 what may yet be HTTP")
        << s4 << none << QByteArray("HTTP") << State::Waiting << QString() << QByteArray();
    QTest::newRow("socks4 text that is not HTTP")
        << s4 << none << QByteArray("HTTX/1.1 200") << State::Failed << "Not a SOCKS4 reply" << QByteArray();

    // The method reply (VER 5, METHOD), then VER 5, REP, RSV, ATYP, BND.ADDR, BND.PORT.
    const QByteArray noAuth = hex("05 00");
    const QByteArray ipv4Bound = hex("05 00 00 01 c0000201 0438");
    QTest::newRow("socks5 an IPv4 bound address")
        << s5 << none << noAuth + ipv4Bound << State::Established << QString() << QByteArray();
    QTest::newRow("socks5 the tunnel's bytes after the reply")
        << s5 << none << noAuth + ipv4Bound + tunnel << State::Established << QString() << tunnel;
    QTest::newRow("socks5 an IPv6 bound address")
        << s5 << none << noAuth + hex("05 00 00 04 20010db8000000000000000000000001 0438") + tunnel
        << State::Established << QString() << tunnel;
    QTest::newRow("socks5h a bound name")
        << s5h << none << noAuth + hex("05 00 00 03 03") + "abc" + hex("0438") + tunnel << State::Established
        << QString() << tunnel;
    QTest::newRow("socks5h an empty bound name")
        << s5h << none << noAuth + hex("05 00 ff 03 00 0438") + tunnel << State::Established << QString() << tunnel;
    QTest::newRow("socks5 the reply a byte short")
        << s5 << none << noAuth + ipv4Bound.chopped(1) << State::Waiting << QString() << QByteArray();
    QTest::newRow("socks5h a bound name a byte short")
        << s5h << none << noAuth + hex("05 00 00 03 03") + "abc" + hex("04") << State::Waiting << QString()
        << QByteArray();
    QTest::newRow("socks5 the method reply alone")
        << s5 << none << noAuth << State::Waiting << QString() << QByteArray();
    const char *refusals[] = {
        nullptr,
        "The proxy reported a general failure",
        "The proxy's rules do not allow the connection",
        "The proxy says the target's network is unreachable",
        "The proxy says the target host is unreachable",
        "The proxy's connection to the target was refused",
        "The proxy's connection to the target timed out",
        "The proxy does not support the CONNECT command",
        "The proxy does not support the target's address type",
    };
    for (int code = 1; code <= 8; ++code) {
        QTest::addRow("socks5 reply code %d", code)
            << s5 << none << noAuth + hex("05") + char(code) + hex("00 01 00000000 0000") + tunnel << State::Failed
            << QString::fromLatin1(refusals[code]) << QByteArray();
    }
    QTest::newRow("socks5 reply code 9") << s5h << none << noAuth + hex("05 09 00 01 00000000 0000") << State::Failed
                                         << "The proxy refused the connection (SOCKS5 reply code 9)" << QByteArray();
    QTest::newRow("socks5 reply code 255, told without the rest of the reply")
        << s5 << none << noAuth + hex("05 ff") << State::Failed
        << "The proxy refused the connection (SOCKS5 reply code 255)" << QByteArray();
    QTest::newRow("socks5 an unknown address type")
        << s5 << none << noAuth + hex("05 00 00 02 00000000 0000") << State::Failed
        << "The proxy's reply has an unknown address type (2)" << QByteArray();
    QTest::newRow("socks5 no acceptable method, no credentials given")
        << s5 << none << hex("05 ff") << State::Failed << "The proxy wants a user name and password" << QByteArray();
    QTest::newRow("socks5 user and password chosen though not offered")
        << s5h << none << hex("05 02") << State::Failed << "The proxy wants a user name and password" << QByteArray();
    QTest::newRow("socks5 another method not offered")
        << s5 << none << hex("05 03") << State::Failed
        << "The proxy chose an authentication method that was not offered (method 3)" << QByteArray();
    QTest::newRow("socks5 a method reply with version 4")
        << s5 << none << hex("04 00") << State::Failed << "Not a SOCKS5 reply" << QByteArray();
    QTest::newRow("socks5 a SOCKS4 reply to the request")
        << s5 << none << noAuth + granted << State::Failed << "Not a SOCKS5 reply" << QByteArray();
    QTest::newRow("socks5 an HTTP answer") << s5 << none << http400 << State::Failed << httpNot5 << QByteArray();
    QTest::newRow("socks5h an HTTP answer to the request")
        << s5h << none << noAuth + http400 << State::Failed << httpNot5 << QByteArray();
    QTest::newRow("socks5 what may yet be HTTP")
        << s5 << none << QByteArray("HTT") << State::Waiting << QString() << QByteArray();

    // With credentials: the method, RFC 1929's VER and STATUS, the reply.
    const QByteArray userPassword = hex("05 02");
    QTest::newRow("socks5 user and password accepted")
        << s5 << kAlice << userPassword + hex("01 00") + ipv4Bound + tunnel << State::Established << QString()
        << tunnel;
    QTest::newRow("socks5h user and password accepted with version 5")
        << s5h << kAlice << userPassword + hex("05 00") + ipv4Bound << State::Established << QString() << QByteArray();
    QTest::newRow("socks5 no authentication chosen though credentials were given")
        << s5 << kAlice << noAuth + ipv4Bound << State::Established << QString() << QByteArray();
    QTest::newRow("socks5 user and password refused") << s5 << kAlice << userPassword + hex("01 01") << State::Failed
                                                      << "The proxy refused the user name and password" << QByteArray();
    QTest::newRow("socks5 user and password refused with status 255")
        << s5h << kAlice << userPassword + hex("05 ff") + ipv4Bound << State::Failed
        << "The proxy refused the user name and password" << QByteArray();
    QTest::newRow("socks5 an authentication reply with version 2")
        << s5 << kAlice << userPassword + hex("02 00") << State::Failed << "Not a SOCKS5 reply" << QByteArray();
    QTest::newRow("socks5 no acceptable method, credentials given")
        << s5 << kAlice << hex("05 ff") << State::Failed
        << "The proxy accepts none of the offered authentication methods" << QByteArray();
    QTest::newRow("socks5 GSSAPI chosen though not offered")
        << s5 << kAlice << hex("05 01") << State::Failed
        << "The proxy chose an authentication method that was not offered (method 1)" << QByteArray();
    QTest::newRow("socks5 refused after the user and password")
        << s5 << kAlice << userPassword + hex("01 00 05 02 00 01 00000000 0000") << State::Failed
        << "The proxy's rules do not allow the connection" << QByteArray();
}

void TestSocksHandshake::feed_sameOutcomeWholeOrByteByByte()
{
    QFETCH(ProxyProtocol, protocol);
    QFETCH(Credentials, credentials);
    QFETCH(QByteArray, replies);
    QFETCH(State, state);
    QFETCH(QString, error);
    QFETCH(QByteArray, leftover);

    const Outcome whole = exchange(protocol, credentials, replies, qMax(replies.size(), qsizetype(1)));
    const Outcome byteByByte = exchange(protocol, credentials, replies, 1);
    for (const Outcome &outcome : {whole, byteByByte}) {
        QCOMPARE(outcome.state, state);
        QCOMPARE(outcome.error, error);
        QCOMPARE(outcome.leftover.toHex(' '), leftover.toHex(' '));
        QVERIFY(outcome.keptTheOutcome);
    }
    if (state == State::Established)
        QCOMPARE(byteByByte.sent.toHex(' '), whole.sent.toHex(' '));
}

void TestSocksHandshake::feed_afterEstablished_givesTheTunnelsBytes()
{
    SocksHandshake handshake(ProxyProtocol::Socks5h, exampleTarget(), std::nullopt);
    handshake.start();
    QCOMPARE(handshake.feed(hex("05 00 05 00 00 01 00000000 0000") + "first"), State::Established);
    QCOMPARE(handshake.feed("second"), State::Established);
    QCOMPARE(handshake.takeLeftover(), QByteArray("firstsecond"));
    QCOMPARE(handshake.takeLeftover(), QByteArray());
    QCOMPARE(handshake.feed(hex("05 01")), State::Established);
    QCOMPARE(handshake.takeLeftover(), hex("05 01"));
    QCOMPARE(handshake.error(), QString());
    QCOMPARE(handshake.takeToSend(), hex("05 01 00 05 01 00 03 0c") + "example.test" + hex("0050"));
}

void TestSocksHandshake::feed_afterFailed_changesNothing()
{
    SocksHandshake handshake(ProxyProtocol::Socks5, exampleTarget(), kAlice);
    handshake.start();
    // The user and password request was due, then the refusal came with it.
    QCOMPARE(handshake.feed(hex("05 02 01 01")), State::Failed);
    QCOMPARE(handshake.takeToSend(), QByteArray());
    QCOMPARE(handshake.feed(hex("01 00 05 00 00 01 00000000 0000")), State::Failed);
    QCOMPARE(handshake.error(), QStringLiteral("The proxy refused the user name and password"));
    QCOMPARE(handshake.takeToSend(), QByteArray());
    QCOMPARE(handshake.takeLeftover(), QByteArray());
    QCOMPARE(handshake.start(), State::Failed);
}

void TestSocksHandshake::feed_beforeStart_waitsForIt()
{
    SocksHandshake handshake(ProxyProtocol::Socks5, exampleTarget(), std::nullopt);
    QCOMPARE(handshake.feed(hex("05 00")), State::Waiting);
    QCOMPARE(handshake.takeToSend(), QByteArray());
    QCOMPARE(handshake.start(), State::Waiting);
    QCOMPARE(handshake.takeToSend(), hex("05 01 00 05 01 00 01 c0000201 0050"));
}

QTEST_APPLESS_MAIN(TestSocksHandshake)
#include "tst_sockshandshake.moc"
