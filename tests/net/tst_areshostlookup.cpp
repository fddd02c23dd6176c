// SPDX-License-Identifier: MIT
#include "aresconfiguration.h"
#include "areshostlookup.h"
#include "blackholelistener.h"
#include "fakednsserver.h"
#include "fakeproxyserver.h"
#include "pendingevents.h"
#include "posixtcpclient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using Behaviour = FakeProxyServer::Behaviour;
using Failure = HostLookup::Failure;
using Error = TcpClient::Error;

namespace {

// The names the fake name server knows; any other it never answers.
const QString kGood = QStringLiteral("proxy.gatelark.test");
const QString kBothFamilies = QStringLiteral("dual.gatelark.test");
const QString kSixOnly = QStringLiteral("six.gatelark.test");
const QString kUnknown = QStringLiteral("gone.gatelark.test"); // NXDOMAIN

QString deadName(int i)
{
    return QStringLiteral("dead%1.gatelark.test").arg(i);
}

const QByteArray kOk = "HTTP/1.0 200 OK\r\n\r\n";

// Descriptors the process holds open now.
qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

// A client with a lookup of its own on one name server, and what it told.
struct Check
{
    explicit Check(const QString &nameServer)
        : lookup({nameServer})
        , client(&lookup)
    {
        QObject::connect(&client, &TcpClient::connected, &client, [this] {
            connected = true;
            nsElapsed = since.nsecsElapsed();
        });
        QObject::connect(&client, &TcpClient::errorOccurred, &client, [this](qint16 number, const QString &text) {
            error = number;
            description = text;
            nsElapsed = since.nsecsElapsed();
        });
    }

    void connectTo(const QString &host, quint16 port, int timeoutMs)
    {
        client.setRemoteHost(host);
        client.setRemotePort(port);
        client.setConnectTimeout(timeoutMs);
        since.start();
        client.Connect();
    }
    bool told() const { return connected || error != 0; }
    qint64 elapsedMs() const { return nsElapsed / 1'000'000; }

    AresHostLookup lookup;
    PosixTcpClient client;
    QElapsedTimer since;
    bool connected = false;
    qint16 error = 0;
    QString description;
    qint64 nsElapsed = -1;
};

// What a lookup started straight on the lookup object handed back.
struct Answer
{
    HostLookup::Done done()
    {
        return [this](const QList<QHostAddress> &given, Failure why) {
            ++count;
            addresses = given;
            failure = why;
        };
    }

    int count = 0;
    QList<QHostAddress> addresses;
    Failure failure = Failure::None;
};

QStringList sorted(const QList<QHostAddress> &addresses)
{
    QStringList texts;
    for (const QHostAddress &address : addresses)
        texts.append(address.toString());
    texts.sort();
    return texts;
}

} // namespace

class TestAresHostLookup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void connect_throughNameServer_data();
    void connect_throughNameServer();
    void lookup_bothFamiliesAtOnce();
    void connectTimeout_startsWithTheConnect();
    void deadNames_holdUpNoGoodOne();
    void abort_freesEverythingAtOnce();
    void givenUp_whileQueryIsOut_noCallback_data();
    void givenUp_whileQueryIsOut_noCallback();
    void answer_comesFromTheEventLoop_data();
    void answer_comesFromTheEventLoop();
    void done_mayStartAnotherAndDestroyTheLookup();
    void nameServer_problem_data();
    void nameServer_problem();
    void nameServers_askedAsGiven_data();
    void nameServers_askedAsGiven();

private:
    std::unique_ptr<FakeDnsServer> m_dns;
};

void TestAresHostLookup::init()
{
    m_dns = std::make_unique<FakeDnsServer>();
    QVERIFY(m_dns->listen());
    m_dns->setAddresses(kGood, {QHostAddress::LocalHost});
    m_dns->setAddresses(kBothFamilies, {QHostAddress::LocalHost, QHostAddress::LocalHostIPv6});
    m_dns->setAddresses(kSixOnly, {QHostAddress::LocalHostIPv6});
    m_dns->setUnknown(kUnknown);
}

void TestAresHostLookup::connect_throughNameServer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("error"); // 0: connected
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("takesTheBound");
    QTest::addColumn<bool>("asksTheServer");

    QTest::newRow("an answered name") << kGood << 0 << QString() << false << true;
    QTest::newRow("an IPv6-only answer") << kSixOnly << 0 << QString() << false << true;
    QTest::newRow("NXDOMAIN") << kUnknown << int(Error::HostNotFound) << QStringLiteral("Host not found") << false
                              << true;
    QTest::newRow("never answered") << deadName(0) << int(Error::LookupTimedOut)
                                    << QStringLiteral("Host name lookup timed out") << true << true;
    QTest::newRow("no host name at all") << QStringLiteral("a b") << int(Error::HostNotFound)
                                         << QStringLiteral("Host not found") << false << false;
}

void TestAresHostLookup::connect_throughNameServer()
{
    QFETCH(QString, host);
    QFETCH(int, error);
    QFETCH(QString, description);
    QFETCH(bool, takesTheBound);
    QFETCH(bool, asksTheServer);

    FakeProxyServer proxy(Behaviour::Reply, kOk);
    const QHostAddress loopback = host == kSixOnly ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost;
    if (!proxy.listen(loopback))
        QSKIP("this machine has no IPv6 loopback (::1)");

    constexpr int kBoundMs = 1000;
    Check check(m_dns->address());
    check.connectTo(host, proxy.port(), kBoundMs);
    QTRY_VERIFY_WITH_TIMEOUT(check.told(), 10'000);
    QCOMPARE(check.error, qint16(error));
    QCOMPARE(check.description, description);
    QCOMPARE(check.connected, error == 0);
    if (takesTheBound) {
        // Never early, and not much later either.
        QVERIFY2(check.nsElapsed >= kBoundMs * 1'000'000LL, qPrintable(QString::number(check.nsElapsed)));
        QVERIFY2(check.elapsedMs() < kBoundMs + 1500, qPrintable(QString::number(check.elapsedMs())));
    } else {
        QVERIFY2(check.elapsedMs() < kBoundMs, qPrintable(QString::number(check.elapsedMs())));
    }
    QCOMPARE(m_dns->queryCount(host) > 0, asksTheServer);
    QCOMPARE(check.lookup.activeLookups(), 0);
    QCOMPARE(proxy.connectionCount(), error == 0 ? 1 : 0);
}

void TestAresHostLookup::lookup_bothFamiliesAtOnce()
{
    AresHostLookup lookup({m_dns->address()});
    Answer answer;
    lookup.start(kBothFamilies, this, answer.done());
    QTRY_COMPARE(answer.count, 1);
    QCOMPARE(sorted(answer.addresses), (QStringList{"127.0.0.1", "::1"}));
    QCOMPARE(answer.failure, Failure::None);
    QCOMPARE(m_dns->queryCount(kBothFamilies), 2); // A and AAAA, side by side
}

void TestAresHostLookup::connectTimeout_startsWithTheConnect()
{
    // The lookup takes 300 ms of its 500; the connect then has 500 of its
    // own, to a listener that never accepts.
    BlackHoleListener blackHole;
    QVERIFY(blackHole.open());
    m_dns->setDelayMs(300);
    Check check(m_dns->address());
    check.connectTo(kGood, blackHole.port(), 500);
    QTRY_VERIFY_WITH_TIMEOUT(check.told(), 10'000);
    QCOMPARE(check.error, qint16(Error::TimedOut));
    QCOMPARE(check.description, QStringLiteral("Connection timed out"));
    QVERIFY2(check.nsElapsed >= 800 * 1'000'000LL, qPrintable(QString::number(check.nsElapsed)));
}

void TestAresHostLookup::deadNames_holdUpNoGoodOne()
{
    // 64 names no server answers, started first, with a minute to run out,
    // and then 4 that are answered: those connect at once, long before
    // c-ares would even ask again for the others (5 s).
    FakeProxyServer proxy(Behaviour::ReplyKeepOpen, kOk);
    proxy.setRecording(false);
    QVERIFY(proxy.listen());
    std::vector<std::unique_ptr<Check>> dead;
    std::vector<std::unique_ptr<Check>> good;
    for (int i = 0; i < 64; ++i) {
        dead.push_back(std::make_unique<Check>(m_dns->address()));
        dead.back()->connectTo(deadName(i), proxy.port(), 60'000);
    }
    for (int i = 0; i < 4; ++i) {
        good.push_back(std::make_unique<Check>(m_dns->address()));
        good.back()->connectTo(kGood, proxy.port(), 60'000);
    }
    const auto connectedCount
        = [&] { return std::count_if(good.begin(), good.end(), [](const auto &check) { return check->connected; }); };
    QTRY_COMPARE_WITH_TIMEOUT(connectedCount(), 4, 3000);
    for (int i = 0; i < 64; ++i) {
        QVERIFY2(!dead[i]->told(), qPrintable(dead[i]->description));
        QCOMPARE(dead[i]->lookup.activeLookups(), 1);
        QVERIFY(m_dns->queryCount(deadName(i)) > 0); // asked, all at once
    }
    for (const auto &check : dead)
        check->client.Close();
    for (const auto &check : dead)
        QCOMPARE(check->lookup.activeLookups(), 0);
}

void TestAresHostLookup::abort_freesEverythingAtOnce()
{
    AresHostLookup lookup({m_dns->address()});
    Answer first;
    lookup.start(kGood, this, first.done()); // whatever is made once, made
    QTRY_COMPARE(first.count, 1);
    deliverPendingEvents();
    const qsizetype descriptors = openDescriptors();
    const int channels = AresConfiguration::channelsInUse();
    const int queries = m_dns->queryCount();

    constexpr int kLookups = 20;
    Answer none;
    std::vector<int> ids;
    for (int i = 0; i < kLookups; ++i)
        ids.push_back(lookup.start(deadName(i), this, none.done()));
    QCOMPARE(lookup.activeLookups(), kLookups);
    QCOMPARE(AresConfiguration::channelsInUse(), channels + kLookups);
    QCOMPARE(openDescriptors(), descriptors + kLookups); // a socket each, to the one server
    QTRY_COMPARE(m_dns->queryCount(), queries + 2 * kLookups);

    for (int id : ids)
        lookup.abort(id);
    // At once, before the event loop turns again.
    QCOMPARE(lookup.activeLookups(), 0);
    QCOMPARE(AresConfiguration::channelsInUse(), channels);
    QCOMPARE(openDescriptors(), descriptors);
    deliverPendingEvents();
    QCOMPARE(none.count, 0);
}

void TestAresHostLookup::givenUp_whileQueryIsOut_noCallback_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("aborted, then the lookup destroyed") << 0;
    QTest::newRow("the lookup destroyed with its lookups running") << 1;
    QTest::newRow("the client closed and destroyed") << 2;
    QTest::newRow("the context destroyed") << 3;
}

void TestAresHostLookup::givenUp_whileQueryIsOut_noCallback()
{
    QFETCH(int, way);
    // Answered, but only once the lookup has been given up.
    m_dns->setDelayMs(200);
    auto lookup = std::make_unique<AresHostLookup>(QStringList{m_dns->address()});
    auto context = std::make_unique<QObject>();
    auto check = std::make_unique<Check>(m_dns->address());
    Answer answer;
    int id = -1;
    if (way == 2)
        check->connectTo(kGood, 1, 10'000);
    else
        id = lookup->start(kGood, context.get(), answer.done());
    QTRY_COMPARE(m_dns->queryCount(kGood), 2);

    switch (way) {
    case 0:
        lookup->abort(id);
        lookup.reset();
        break;
    case 1:
        lookup.reset();
        break;
    case 2:
        check->client.Close();
        check.reset();
        break;
    case 3:
        context.reset();
        break;
    }
    QTRY_COMPARE(m_dns->answerCount(), 2);
    deliverPendingEvents();
    QCOMPARE(answer.count, 0);
    if (lookup) // the answer still ends the lookup whose caller is gone
        QTRY_COMPARE(lookup->activeLookups(), 0);
}

void TestAresHostLookup::answer_comesFromTheEventLoop_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("addresses");
    // c-ares answers a numeric address from inside the call that asks.
    QTest::newRow("an IPv4 address") << QStringLiteral("127.0.0.1") << QStringList{"127.0.0.1"};
    QTest::newRow("an IPv6 address") << QStringLiteral("::1") << QStringList{"::1"};
    QTest::newRow("no host name at all") << QStringLiteral("a b") << QStringList{};
    QTest::newRow("an answered name") << kGood << QStringList{"127.0.0.1"};
}

void TestAresHostLookup::answer_comesFromTheEventLoop()
{
    QFETCH(QString, host);
    QFETCH(QStringList, addresses);
    AresHostLookup lookup({m_dns->address()});
    Answer answer;
    lookup.start(host, this, answer.done());
    QCOMPARE(answer.count, 0);
    QTRY_COMPARE(answer.count, 1);
    QCOMPARE(sorted(answer.addresses), addresses);
    QCOMPARE(answer.failure, addresses.isEmpty() ? Failure::NotFound : Failure::None);
    deliverPendingEvents();
    QCOMPARE(answer.count, 1);
}

void TestAresHostLookup::done_mayStartAnotherAndDestroyTheLookup()
{
    auto lookup = std::make_unique<AresHostLookup>(QStringList{m_dns->address()});
    QStringList told;
    lookup->start(kGood, this, [&](const QList<QHostAddress> &addresses, Failure) {
        told.append(sorted(addresses).join(u','));
        lookup->start(kSixOnly, this, [&](const QList<QHostAddress> &more, Failure) {
            told.append(sorted(more).join(u','));
            lookup.reset();
        });
    });
    QTRY_COMPARE(told, (QStringList{"127.0.0.1", "::1"}));
    QVERIFY(!lookup);
}

void TestAresHostLookup::nameServer_problem_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("usable");
    QTest::newRow("IPv4") << QStringLiteral("192.0.2.1") << true;
    QTest::newRow("IPv4 and port") << QStringLiteral("192.0.2.1:5353") << true;
    QTest::newRow("IPv6 in brackets") << QStringLiteral("[2001:db8::1]") << true;
    QTest::newRow("IPv6 in brackets and port") << QStringLiteral("[::1]:53") << true;
    QTest::newRow("IPv6 without brackets") << QStringLiteral("2001:db8::1") << false;
    QTest::newRow("IPv4 in brackets") << QStringLiteral("[192.0.2.1]") << false;
    QTest::newRow("unclosed bracket") << QStringLiteral("[::1:53") << false;
    QTest::newRow("a host name") << QStringLiteral("localhost") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("empty port") << QStringLiteral("192.0.2.1:") << false;
    QTest::newRow("port 0") << QStringLiteral("192.0.2.1:0") << false;
    QTest::newRow("port out of range") << QStringLiteral("[::1]:65536") << false;
    QTest::newRow("something after the bracket") << QStringLiteral("[::1]53") << false;
}

void TestAresHostLookup::nameServer_problem()
{
    QFETCH(QString, server);
    QFETCH(bool, usable);
    const QString problem = AresConfiguration::nameServerProblem(server);
    QVERIFY2(problem.isEmpty() == usable, qPrintable(problem));
    if (!usable)
        QVERIFY2(problem.contains(server), qPrintable(problem));
}

void TestAresHostLookup::nameServers_askedAsGiven_data()
{
    QTest::addColumn<bool>("ipv6");
    QTest::addColumn<bool>("rejected"); // an entry nameServerProblem() rejects leads the list
    QTest::newRow("IPv4 and port") << false << false;
    QTest::newRow("IPv6 in brackets and port") << true << false;
    QTest::newRow("a rejected entry first") << false << true;
}

void TestAresHostLookup::nameServers_askedAsGiven()
{
    QFETCH(bool, ipv6);
    QFETCH(bool, rejected);
    FakeDnsServer server;
    if (!server.listen(ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost))
        QSKIP("this machine has no IPv6 loopback (::1)");
    server.setAddresses(kGood, {QHostAddress::LocalHost});
    QStringList servers{server.address()};
    if (rejected)
        servers.prepend(QStringLiteral("localhost:53"));
    AresHostLookup lookup(servers);
    Answer answer;
    lookup.start(kGood, this, answer.done());
    QTRY_COMPARE(answer.count, 1);
    QCOMPARE(sorted(answer.addresses), rejected ? QStringList{} : QStringList{"127.0.0.1"});
    QCOMPARE(answer.failure, rejected ? Failure::NotFound : Failure::None);
    QCOMPARE(server.queryCount() > 0, !rejected);
}

QTEST_GUILESS_MAIN(TestAresHostLookup)
#include "tst_areshostlookup.moc"
