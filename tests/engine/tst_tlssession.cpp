// SPDX-License-Identifier: MIT
#include "faketlsorigin.h"
#include "testcertificates.h"
#include "tlscontext.h"
#include "tlssession.h"
#include "tlssocketlink.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <functional>
#include <memory>
#include <optional>

using State = TlsSession::State;
using Behaviour = FakeTlsOrigin::Behaviour;

namespace {

// run() hands this to the link for each exchange, and the tests compare what the origin received
// with it byte for byte.
const QByteArray kRequest = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
// Content-Length has to match the body, here the 5 bytes of "hello"; the whole text, headers
// included, is what the link's plaintext is compared with.
const QByteArray kReply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// Points OpenSSL's default trust store at a CA file and an empty folder
// while it lives, then puts the process's environment back as it was.
class TrustStoreEnvironment
{
public:
    TrustStoreEnvironment(const QString &caFile, const QString &emptyFolder)
    {
        set("SSL_CERT_FILE", caFile);
        set("SSL_CERT_DIR", emptyFolder);
    }
    // Restores in the order the values were saved. That works because the two names differ: with
    // the same name saved twice, the last write would put back the first override instead of the
    // original value.
    ~TrustStoreEnvironment()
    {
        for (const Saved &saved : std::as_const(m_saved)) {
            if (saved.value)
                qputenv(saved.name, *saved.value);
            else
                qunsetenv(saved.name);
        }
    }

private:
    struct Saved
    {
        // Only the pointer is kept, so the name must outlive this object; the constructor passes
        // string literals, which do.
        const char *name;
        // No value means the variable was not set, which the destructor must tell from a variable
        // set to an empty string.
        std::optional<QByteArray> value;
    };
    void set(const char *name, const QString &value)
    {
        // The old value is saved before it is overwritten. qgetenv() returns an empty array both
        // for an unset and for an empty variable, hence the separate check.
        m_saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        qputenv(name, QFile::encodeName(value));
    }
    QList<Saved> m_saved;
};

// The defaults describe an ordinary exchange: the origin replies, no TLS version limit is set,
// bytes are fed as they arrive and no hooks run. A test changes only what it is about.
struct ExchangeOptions
{
    Behaviour behaviour = Behaviour::Reply;
    bool tls12Only = false;
    // The most bytes handed to the session at once, with 0 for no splitting; the rows named "a
    // byte at a time" use 1.
    qsizetype feedChunk = 0;
    std::function<void()> beforeEachStep;
    std::function<void()> afterEachStep;
};

// One session carried to a fake origin over a plain socket, run to its end.
struct Exchange
{
    // Members are destroyed in reverse order, so the link goes before the session it was built on,
    // and the origin goes last. Keep this order when adding a member.
    std::unique_ptr<FakeTlsOrigin> origin;
    std::unique_ptr<TlsSession> session;
    std::unique_ptr<TlsSocketLink> link;
};

// A handshake record holding a ClientHello.
bool looksLikeClientHello(const QByteArray &bytes)
{
    // A TLS record starts with a five-byte header: type, two version bytes, two length bytes.
    // Index 5 is therefore the first byte of the handshake message, its type. Asking for more than
    // 5 bytes keeps at(5) in range; the minor version and the length are not checked.
    return bytes.size() > 5 && bytes.at(0) == 0x16 && bytes.at(1) == 0x03 && bytes.at(5) == 0x01;
}

} // namespace

// Tests TlsSession at two levels. Some tests call it directly with prepared bytes and look at its
// state, error and outgoing data; the others go through run(), which carries a session over a
// socket to a fake origin holding one of the certificates issued in initTestCase(). Each _data
// function fills the table whose rows the test of the same name is run with.
class TestTlsSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void exchange_endsAsTheCertificateAllows_data();
    void exchange_endsAsTheCertificateAllows();
    void exchange_originBreaksOff_fails_data();
    void exchange_originBreaksOff_fails();
    void peerClosed_afterTheReply_keepsIt_data();
    void peerClosed_afterTheReply_keepsIt();
    void feed_bytesThatAreNotTls_fail_data();
    void feed_bytesThatAreNotTls_fail();
    void write_beforeOpen_isRefused();
    void constructor_unusableServerName_fails_data();
    void constructor_unusableServerName_fails();
    void context_keepsTheTrustStoreItWasMadeWith();
    void errorQueue_neitherReadNorLeftBehind_data();
    void errorQueue_neitherReadNorLeftBehind();

private:
    std::unique_ptr<TlsContext> makeContext(bool insecure) const;
    void run(Exchange &exchange, TlsContext &context, const QString &leaf, const QByteArray &serverName,
        const ExchangeOptions &options = {});

    // Declared before the authorities, so the folder is removed only after they are destroyed.
    QTemporaryDir m_folder;
    QString m_emptyFolder;
    std::unique_ptr<TestCertificates> m_authority;
    std::unique_ptr<TestCertificates> m_stranger; // an authority the trust store does not hold
    // Keyed by the text the data rows put in their "leaf" column, which is not always the name
    // given to issue(): "wrong name" is issued as "wrongname".
    QMap<QString, TestCertificate> m_leaves;
};

// Qt Test calls this once before the first test and runs none of the tests if it fails, so they
// can rely on the folders and on each leaf being valid.
void TestTlsSession::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // The second authority gets a folder of its own, which keeps its files apart from those of the
    // first.
    const QString strangerFolder = m_folder.filePath(QStringLiteral("stranger"));
    m_emptyFolder = m_folder.filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkdir(strangerFolder));
    QVERIFY(QDir().mkdir(m_emptyFolder));
    m_authority = std::make_unique<TestCertificates>(m_folder.path());
    m_stranger = std::make_unique<TestCertificates>(strangerFolder, "Unknown Test CA");
    QVERIFY(m_authority->isValid());
    QVERIFY(m_stranger->isValid());

    // Holds both a DNS name and an address, so the same certificate serves the rows that connect
    // by name and the one that connects by IP literal. The expired and self-signed leaves are
    // copies with one property changed, so a failure can only come from that property.
    const TestLeaf localhost{{"localhost"}, {"127.0.0.1"}};
    TestLeaf expired = localhost;
    expired.expired = true;
    TestLeaf selfSigned = localhost;
    selfSigned.selfSigned = true;
    m_leaves.insert("localhost", m_authority->issue("localhost", localhost));
    m_leaves.insert("expired", m_authority->issue("expired", expired));
    m_leaves.insert("wrong name", m_authority->issue("wrongname", TestLeaf{{"wrong.invalid"}, {}}));
    // An address written as a name must not pass for the address.
    m_leaves.insert("address as a name", m_authority->issue("addressasname", TestLeaf{{"127.0.0.1"}, {}}));
    m_leaves.insert("self-signed", m_authority->issue("selfsigned", selfSigned));
    // The same contents as the trusted leaf under another issuer: only the missing authority can
    // make it fail.
    m_leaves.insert("unknown CA", m_stranger->issue("unknownca", localhost));
    for (auto leaf = m_leaves.cbegin(); leaf != m_leaves.cend(); ++leaf)
        QVERIFY2(leaf->isValid(), qPrintable(leaf.key()));
}

std::unique_ptr<TlsContext> TestTlsSession::makeContext(bool insecure) const
{
    // Lives until the function returns, and the context is built before that, so the constructor
    // sees the test CA and an empty certificate folder instead of the machine's own. The variables
    // are already restored when the caller gets the context.
    const TrustStoreEnvironment environment(m_authority->caFile(), m_emptyFolder);
    return std::make_unique<TlsContext>(insecure);
}

// Leaves its results in the exchange for the caller to compare. QVERIFY and QTRY_VERIFY only
// return from this function when they fail, so each caller must check QTest::currentTestFailed()
// before it touches the session or the link, which may still be null.
void TestTlsSession::run(Exchange &exchange, TlsContext &context, const QString &leaf, const QByteArray &serverName,
    const ExchangeOptions &options)
{
    // value() returns a default-constructed certificate for an unknown key, so the leaf name must
    // be spelled exactly as in m_leaves.
    exchange.origin = std::make_unique<FakeTlsOrigin>(m_leaves.value(leaf), kReply, options.behaviour);
    if (options.tls12Only)
        exchange.origin->limitToTls12();
    // Must come before port() is read below, and after the version limit, so that the limit
    // already holds for the first connection.
    QVERIFY(exchange.origin->listen());
    exchange.session = std::make_unique<TlsSession>(context, serverName);
    exchange.link = std::make_unique<TlsSocketLink>(*exchange.session, kRequest);
    // The chunk size and the hooks are set before connecting, so that they cover the exchange from
    // its first step.
    exchange.link->setFeedChunk(options.feedChunk);
    exchange.link->setStepHooks(options.beforeEachStep, options.afterEachStep);
    exchange.link->connectTo(exchange.origin->port());
    // Processes events while it waits, which the socket traffic needs, and fails the test if the
    // exchange has not ended within Qt Test's default of five seconds.
    QTRY_VERIFY(exchange.link->finished());
}

void TestTlsSession::exchange_endsAsTheCertificateAllows_data()
{
    QTest::addColumn<QString>("leaf");
    QTest::addColumn<QByteArray>("serverName");
    QTest::addColumn<bool>("tls12Only");
    QTest::addColumn<int>("feedChunk"); // 0: as it comes
    QTest::addColumn<QByteArray>("sentName"); // SNI, as the origin saw it
    QTest::addColumn<QString>("version");
    // The part after the colon is OpenSSL's own wording for the verification error, so an OpenSSL
    // release that rewords it would fail these rows.
    QTest::addColumn<QString>("failure"); // without insecure; empty when it verifies

    QTest::newRow("trusted, name, TLS 1.3")
        << "localhost" << QByteArray("localhost") << false << 0 << QByteArray("localhost") << "TLSv1.3" << QString();
    QTest::newRow("trusted, name, TLS 1.2")
        << "localhost" << QByteArray("localhost") << true << 0 << QByteArray("localhost") << "TLSv1.2" << QString();
    // The trailing dot must be gone from the SNI the origin sees, and the name must still match
    // the certificate's "localhost".
    QTest::newRow("trusted, fully qualified name")
        << "localhost" << QByteArray("localhost.") << false << 0 << QByteArray("localhost") << "TLSv1.3" << QString();
    // SNI carries host names only, so for an address the origin must see none, while the
    // certificate is still checked against its address entry.
    QTest::newRow("trusted, IP literal, no SNI")
        << "localhost" << QByteArray("127.0.0.1") << false << 0 << QByteArray() << "TLSv1.3" << QString();
    // With a chunk of 1 even the five-byte record header arrives in pieces, so the session has to
    // carry on from partial records all the way through.
    QTest::newRow("trusted, TLS 1.3, a byte at a time")
        << "localhost" << QByteArray("localhost") << false << 1 << QByteArray("localhost") << "TLSv1.3" << QString();
    QTest::newRow("trusted, TLS 1.2, a byte at a time")
        << "localhost" << QByteArray("localhost") << true << 1 << QByteArray("localhost") << "TLSv1.2" << QString();
    QTest::newRow("self-signed") << "self-signed" << QByteArray("localhost") << false << 0 << QByteArray("localhost")
                                 << "TLSv1.3"
                                 << "The target's certificate did not verify: self-signed certificate";
    QTest::newRow("self-signed, a byte at a time")
        << "self-signed" << QByteArray("localhost") << false << 1 << QByteArray("localhost") << "TLSv1.3"
        << "The target's certificate did not verify: self-signed certificate";
    QTest::newRow("expired") << "expired" << QByteArray("localhost") << false << 0 << QByteArray("localhost")
                             << "TLSv1.3"
                             << "The target's certificate did not verify: certificate has expired";
    QTest::newRow("wrong name") << "wrong name" << QByteArray("localhost") << false << 0 << QByteArray("localhost")
                                << "TLSv1.3"
                                << "The target's certificate did not verify: hostname mismatch";
    QTest::newRow("wrong name, TLS 1.2") << "wrong name" << QByteArray("localhost") << true << 0
                                         << QByteArray("localhost") << "TLSv1.2"
                                         << "The target's certificate did not verify: hostname mismatch";
    // The same leaf as in "wrong name", but the different error shows that an IP literal is
    // compared as an address and not as a host name.
    QTest::newRow("wrong address") << "wrong name" << QByteArray("127.0.0.1") << false << 0 << QByteArray() << "TLSv1.3"
                                   << "The target's certificate did not verify: IP address mismatch";
    QTest::newRow("address only as a name")
        << "address as a name" << QByteArray("127.0.0.1") << false << 0 << QByteArray() << "TLSv1.3"
        << "The target's certificate did not verify: IP address mismatch";
    QTest::newRow("unknown CA") << "unknown CA" << QByteArray("localhost") << false << 0 << QByteArray("localhost")
                                << "TLSv1.3"
                                << "The target's certificate did not verify: unable to get local issuer certificate";
}

// Runs each row twice, first with a strict context and then with an insecure one. The strict run
// must end as the "failure" column says; the insecure one must complete for every row.
void TestTlsSession::exchange_endsAsTheCertificateAllows()
{
    QFETCH(QString, leaf);
    QFETCH(QByteArray, serverName);
    QFETCH(bool, tls12Only);
    QFETCH(int, feedChunk);
    QFETCH(QByteArray, sentName);
    QFETCH(QString, version);
    QFETCH(QString, failure);

    ExchangeOptions options;
    options.tls12Only = tls12Only;
    options.feedChunk = feedChunk;
    // Declared before the exchange, so the context outlives the session made from it.
    const auto strict = makeContext(false);
    Exchange checked;
    run(checked, *strict, leaf, serverName, options);
    if (QTest::currentTestFailed())
        return;
    // Expects exactly one entry. For an IP literal that is a list holding one empty name, not an
    // empty list.
    QCOMPARE(checked.origin->serverNames(), QList<QByteArray>{sentName});
    if (failure.isEmpty()) {
        // Compared before the state, so that an unexpected failure prints the session's message
        // and not just a differing state.
        QCOMPARE(checked.session->error(), QString());
        QCOMPARE(checked.session->state(), State::Closed);
        QVERIFY(checked.session->verified());
        QCOMPARE(checked.session->version(), version);
        QCOMPARE(checked.origin->requests(), QList<QByteArray>{kRequest});
        QCOMPARE(checked.link->plaintext(), kReply);
    } else {
        QCOMPARE(checked.session->state(), State::Failed);
        QCOMPARE(checked.session->error(), failure);
        QVERIFY(!checked.session->verified());
        // One empty entry: the origin had its connection but received nothing of the request, so
        // no plaintext went to a peer that did not verify.
        QCOMPARE(checked.origin->requests(), QList<QByteArray>{QByteArray()});
        QCOMPARE(checked.link->plaintext(), QByteArray());
    }

    // Insecure: the same certificate is taken, and told apart.
    const auto insecure = makeContext(true);
    Exchange taken;
    run(taken, *insecure, leaf, serverName, options);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(taken.session->error(), QString());
    QCOMPARE(taken.session->state(), State::Closed);
    // verified() reports the outcome of the check even when it is not enforced. For the expired
    // leaf the session ends Closed with no error and the full reply, yet verified() is false.
    QCOMPARE(taken.session->verified(), failure.isEmpty());
    QCOMPARE(taken.session->version(), version);
    QCOMPARE(taken.origin->requests(), QList<QByteArray>{kRequest});
    QCOMPARE(taken.link->plaintext(), kReply);
}

void TestTlsSession::exchange_originBreaksOff_fails_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<QString>("failure");
    // Tells which event ended the session: plain text fails it as soon as the bytes are fed, while
    // a broken-off handshake fails only when the link reports the close.
    QTest::addColumn<bool>("endedByPeerClose");

    QTest::newRow("answers in plain text")
        << Behaviour::NotTls << "TLS handshake failed: wrong version number" << false;
    QTest::newRow("closes mid-handshake")
        << Behaviour::CloseMidHandshake << "The connection closed during the TLS handshake" << true;
}

void TestTlsSession::exchange_originBreaksOff_fails()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(QString, failure);
    QFETCH(bool, endedByPeerClose);

    const auto context = makeContext(false);
    Exchange exchange;
    ExchangeOptions options;
    options.behaviour = behaviour;
    run(exchange, *context, "localhost", "localhost", options);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(exchange.session->state(), State::Failed);
    QCOMPARE(exchange.session->error(), failure);
    QCOMPARE(exchange.link->endedByPeerClose(), endedByPeerClose);
    // A failed handshake must not lead to a second connection.
    QCOMPARE(exchange.origin->connectionCount(), 1);
}

void TestTlsSession::peerClosed_afterTheReply_keepsIt_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<bool>("tls12Only");
    // False when the close_notify alert had already ended the session, true when only the closing
    // of the connection did.
    QTest::addColumn<bool>("endedByPeerClose");

    QTest::newRow("close_notify") << Behaviour::Reply << false << false;
    QTest::newRow("connection closed alone") << Behaviour::ReplyWithoutCloseNotify << false << true;
    // In TLS 1.2 the server's Finished is the handshake's last record: the
    // reply comes in the same bytes.
    QTest::newRow("reply with the end of the handshake") << Behaviour::ReplyFirst << true << true;
}

// A reply followed by a bare close counts as a normal end here: the session is Closed without an
// error, and the reply is kept whole.
void TestTlsSession::peerClosed_afterTheReply_keepsIt()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(bool, tls12Only);
    QFETCH(bool, endedByPeerClose);

    const auto context = makeContext(false);
    Exchange exchange;
    ExchangeOptions options;
    options.behaviour = behaviour;
    options.tls12Only = tls12Only;
    run(exchange, *context, "localhost", "localhost", options);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(exchange.session->state(), State::Closed);
    QCOMPARE(exchange.session->error(), QString());
    QCOMPARE(exchange.link->endedByPeerClose(), endedByPeerClose);
    QCOMPARE(exchange.link->plaintext(), kReply);
    QVERIFY(exchange.session->verified());
    // Nothing more comes out of a closed session.
    QCOMPARE(exchange.session->feed("more"), State::Closed);
    // A close reported after the end must not turn a finished session into a failed one.
    QCOMPARE(exchange.session->peerClosed(), State::Closed);
    QVERIFY(!exchange.session->write("more"));
    // The link has already taken the reply, so anything found here would be the reply given out
    // twice or the bytes fed above.
    QCOMPARE(exchange.session->takePlaintext(), QByteArray());
}

void TestTlsSession::feed_bytesThatAreNotTls_fail_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("failure");

    QByteArray random(4096, Qt::Uninitialized);
    // The fixed seed gives the same 4096 bytes on every run, so the row can expect one particular
    // error. bounded(256) yields 0 to 255, and the loop fills the whole uninitialized array.
    QRandomGenerator generator(20240601);
    for (char &byte : random)
        byte = char(generator.bounded(256));

    QTest::newRow("an HTTP reply") << QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n")
                                   << "TLS handshake failed: wrong version number";
    QTest::newRow("zero bytes") << QByteArray(64, '\0') << "TLS handshake failed: wrong version number";
    QTest::newRow("random bytes") << random << "TLS handshake failed: wrong version number";
    // A complete alert record: type 0x15, version 3.3, length 2, then level 2 (fatal) and
    // description 0x28, which is 40, handshake_failure. The explicit length 7 is needed because
    // the literal contains a NUL.
    QTest::newRow("a fatal alert") << QByteArray("\x15\x03\x03\x00\x02\x02\x28", 7)
                                   << "TLS handshake failed: sslv3 alert handshake failure";
    // The length field reads 0xffff, or 65535, far above the 16384 bytes of plaintext a record may
    // hold even with the overhead of encryption, so the header alone is enough to reject it.
    QTest::newRow("a record longer than TLS allows") << QByteArray("\x16\x03\x03\xff\xff", 5) + QByteArray(100, 'x')
                                                     << "TLS handshake failed: packet length too long";
    // The header announces 0x40, or 64, bytes and only 10 follow. The session can only wait for
    // the rest, so this row fails through peerClosed() and not through feed().
    QTest::newRow("a record cut short") << QByteArray("\x16\x03\x03\x00\x40", 5) + QByteArray(10, 'x')
                                        << "The connection closed during the TLS handshake";
}

void TestTlsSession::feed_bytesThatAreNotTls_fail()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, failure);

    // Made without the test trust store: none of these inputs gets as far as a certificate.
    TlsContext context;
    TlsSession session(context, "localhost");
    QCOMPARE(session.start(), State::Handshaking);
    // Takes the ClientHello out first, so that the session is waiting for the server when the
    // bytes are fed.
    QVERIFY(looksLikeClientHello(session.takeOutgoing()));
    // Still Handshaking means that the bytes made an incomplete record; closing the connection
    // must then settle it. The other rows have failed by now and skip this.
    if (session.feed(bytes) == State::Handshaking)
        QCOMPARE(session.peerClosed(), State::Failed);
    QCOMPARE(session.state(), State::Failed);
    QCOMPARE(session.error(), failure);
    // A failed session stays as it failed, whatever comes.
    QCOMPARE(session.feed(bytes), State::Failed);
    QCOMPARE(session.peerClosed(), State::Failed);
    QCOMPARE(session.error(), failure);
    QVERIFY(!session.write("GET"));
    QCOMPARE(session.takePlaintext(), QByteArray());
    QCOMPARE(session.version(), QString());
    QVERIFY(!session.verified());
}

void TestTlsSession::write_beforeOpen_isRefused()
{
    TlsContext context;
    TlsSession session(context, "localhost");
    QCOMPARE(session.state(), State::Handshaking);
    QVERIFY(!session.write("GET"));
    // Nothing goes out before start(), and the refused write has left nothing waiting either.
    QCOMPARE(session.takeOutgoing(), QByteArray());
    QCOMPARE(session.start(), State::Handshaking);
    QVERIFY(!session.write("GET"));
    const QByteArray hello = session.takeOutgoing();
    QVERIFY(looksLikeClientHello(hello));
    // Neither refused write may be kept and sent along with the handshake.
    QVERIFY(!hello.contains("GET"));
    // takeOutgoing() hands over what is pending and empties it, so the ClientHello cannot be sent
    // twice.
    QCOMPARE(session.takeOutgoing(), QByteArray());
}

void TestTlsSession::constructor_unusableServerName_fails_data()
{
    QTest::addColumn<QByteArray>("serverName");
    QTest::addColumn<QString>("failure");

    const QString unusable = QStringLiteral("The target's host name cannot be used for TLS");
    QTest::newRow("empty") << QByteArray() << unusable;
    // A trailing dot is dropped from a name, which leaves nothing of this one.
    QTest::newRow("a dot alone") << QByteArray(".") << unusable;
    // The length counts 9 bytes of "localhost", the NUL and 8 bytes of ".invalid". Without it the
    // array would end at the NUL and hold the usable name "localhost".
    QTest::newRow("a NUL inside") << QByteArray("localhost\0.invalid", 18) << unusable;
    // One byte over the 255 that OpenSSL accepts for a server name. The text after the colon is
    // OpenSSL's reason, unlike the message of the rows above.
    QTest::newRow("longer than SNI takes")
        << QByteArray(256, 'a') << "TLS could not be set up: ssl3 ext invalid servername";
}

// The constructor reports a bad name through state() and error(). start() must then keep the
// failure and produce no ClientHello.
void TestTlsSession::constructor_unusableServerName_fails()
{
    QFETCH(QByteArray, serverName);
    QFETCH(QString, failure);

    TlsContext context;
    TlsSession session(context, serverName);
    QCOMPARE(session.state(), State::Failed);
    QCOMPARE(session.error(), failure);
    QCOMPARE(session.start(), State::Failed);
    QCOMPARE(session.takeOutgoing(), QByteArray());
}

void TestTlsSession::context_keepsTheTrustStoreItWasMadeWith()
{
    // An optional, so that a variable that was unset and comes back as empty counts as a
    // difference.
    const std::optional<QByteArray> before
        = qEnvironmentVariableIsSet("SSL_CERT_FILE") ? std::optional(qgetenv("SSL_CERT_FILE")) : std::nullopt;
    const auto madeWithTheTestCa = makeContext(false);
    const std::optional<QByteArray> after
        = qEnvironmentVariableIsSet("SSL_CERT_FILE") ? std::optional(qgetenv("SSL_CERT_FILE")) : std::nullopt;
    QCOMPARE(after, before);

    // Sessions made after the environment changed back still trust the CA.
    Exchange trusted;
    // run() creates the session here, when makeContext() has long put the environment back, so the
    // trust must come from the context itself.
    run(trusted, *madeWithTheTestCa, "localhost", "localhost");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(trusted.session->state(), State::Closed);
    QVERIFY(trusted.session->verified());

    // A context made now has the process's own store, without it.
    TlsContext madeNow;
    // The same leaf and name as above, so the different outcome comes from the context alone. It
    // relies on the machine's own store not holding the test CA.
    Exchange unknown;
    run(unknown, madeNow, "localhost", "localhost");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(unknown.session->state(), State::Failed);
    QCOMPARE(unknown.session->error(),
        QStringLiteral("The target's certificate did not verify: unable to get local issuer certificate"));
}

void TestTlsSession::errorQueue_neitherReadNorLeftBehind_data()
{
    QTest::addColumn<QString>("leaf");
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("failure");

    QTest::newRow("trusted") << "localhost" << Behaviour::Reply << State::Closed << QString();
    QTest::newRow("self-signed") << "self-signed" << Behaviour::Reply << State::Failed
                                 << "The target's certificate did not verify: self-signed certificate";
    QTest::newRow("not TLS") << "localhost" << Behaviour::NotTls << State::Failed
                             << "TLS handshake failed: wrong version number";
}

// OpenSSL keeps one error queue per thread, shared by all code on it. The hooks plant a foreign
// error before each step and record what is left afterwards, to show that the session neither
// mistakes it for its own nor leaves anything behind.
void TestTlsSession::errorQueue_neitherReadNorLeftBehind()
{
    QFETCH(QString, leaf);
    QFETCH(Behaviour, behaviour);
    QFETCH(State, state);
    QFETCH(QString, failure);

    // Someone else's error is on the thread's queue before every step; none
    // may be there after it, the session's own included.
    QList<unsigned long> leftAfterSteps;
    const auto context = makeContext(false);
    Exchange exchange;
    ExchangeOptions options;
    options.behaviour = behaviour;
    // If the session read this entry as its own, the "not TLS" row would report a bad packet
    // instead of the wrong version number, and the trusted row might fail.
    options.beforeEachStep = [] { ERR_raise(ERR_LIB_SSL, SSL_R_BAD_PACKET); };
    // ERR_peek_error() returns the oldest entry without removing it, or 0 when the queue is empty.
    options.afterEachStep = [&leftAfterSteps] { leftAfterSteps.append(ERR_peek_error()); };
    run(exchange, *context, leaf, "localhost", options);
    // Comes before the early return, so that a failed run does not leave planted errors on the
    // thread for later tests.
    ERR_clear_error();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(exchange.session->state(), state);
    QCOMPARE(exchange.session->error(), failure);
    // Without this the comparison below would pass with two empty lists if the hooks had never
    // run.
    QVERIFY(!leftAfterSteps.isEmpty());
    QCOMPARE(leftAfterSteps, QList<unsigned long>(leftAfterSteps.size(), 0));
}

// Creates a QCoreApplication, which gives the sockets an event loop without needing a display.
QTEST_GUILESS_MAIN(TestTlsSession)
#include "tst_tlssession.moc"
