// SPDX-License-Identifier: MIT
#include "fakednsserver.h"
#include "fakeproxyserver.h"
#include "judgeserver.h"
#include "listenaddress.h"
#include "ownaddresses.h"

#include <QSignalSpy>
#include <QTest>

// What a judge sees of this machine, asked directly: once for each address
// family its host has.
class TestOwnAddresses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ask_eachFamilyOfTheJudge();
    void ask_aJudgeThatIsNone_saysWhy();
};

void TestOwnAddresses::ask_eachFamilyOfTheJudge()
{
    // One judge name for a judge on 127.0.0.1 and on ::1, at one port.
    JudgeServer ipv4;
    JudgeServer ipv6;
    QString why;
    QVERIFY2(ipv4.listen({"127.0.0.1", 0}, why), qPrintable(why));
    const quint16 port = QUrl(QString::fromLatin1(ipv4.urls().first())).port();
    if (!ipv6.listen({"::1", port}, why))
        QSKIP("No IPv6 loopback here, or its port is taken");
    FakeDnsServer names;
    QVERIFY(names.listen());
    names.setAddresses(QStringLiteral("judge.test"), {QHostAddress::LocalHost, QHostAddress::LocalHostIPv6});

    const CheckTarget judge(QStringLiteral("http://judge.test:%1/").arg(port));
    ProxyCheck::Settings settings;
    settings.reply = {2'000, {}, StatusRule::StatusLine, true};
    OwnAddresses own(judge, settings, {names.address()});
    QSignalSpy done(&own, &OwnAddresses::done);
    own.start();
    QVERIFY(done.wait(5'000));
    QCOMPARE(done.first().first().toString(), QString());
    QCOMPARE(own.addresses(), (QByteArrayList{"127.0.0.1", "::1"}));
}

void TestOwnAddresses::ask_aJudgeThatIsNone_saysWhy()
{
    // A port where nothing listens: the run must not start blind.
    const quint16 port = refusedPort();
    const CheckTarget judge(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    ProxyCheck::Settings settings;
    settings.reply = {2'000, {}, StatusRule::StatusLine, true};
    OwnAddresses own(judge, settings, {});
    QSignalSpy done(&own, &OwnAddresses::done);
    own.start();
    QVERIFY(done.wait(5'000));
    QCOMPARE(done.first().first().toString(),
        QStringLiteral("Could not ask the judge \"http://127.0.0.1:%1/\" what it sees of this machine: Connection "
                       "refused")
            .arg(port));
    QVERIFY(own.addresses().isEmpty());
}

QTEST_MAIN(TestOwnAddresses)
#include "tst_ownaddresses.moc"
