// SPDX-License-Identifier: MIT
#include "fakejudge.h"
#include "filefixtures.h"
#include "judgeserver.h"
#include "listenaddress.h"
#include "realservers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

enum class Judge { Ours, Azenv, Httpbin };

struct Run
{
    int exitCode = -1;
    QByteArray err;
    QJsonObject report;
};

} // namespace

Q_DECLARE_METATYPE(Judge)

// How anonymous Debian's real proxies are to a judge, checked by the check
// mode: each proxy reaches the judge from a loopback address of its own, so
// that the judge sees the proxy's address, not the user's (127.0.0.1),
// unless the proxy tells it.
class TestJudgedProxies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void check_tellsLevelExitAndAddedHeaders_data();
    void check_tellsLevelExitAndAddedHeaders();

private:
    Run check(const QString &entry, quint16 judgePort);
    quint16 judgePort(Judge judge) const;

    QTemporaryDir m_files;
    JudgeServer m_judge;
    FakeJudge m_azenv{FakeJudge::Format::Azenv};
    FakeJudge m_httpbin{FakeJudge::Format::Httpbin};
    RealSquid m_squid; // its defaults: Via and X-Forwarded-For
    RealSquid m_squidHidden; // forwarded_for delete, via off
    RealSquid m_squidVia; // forwarded_for transparent, its Via
    RealTinyproxy m_tinyproxy;
    RealMicrosocks m_microsocks;
    bool m_ready = false;
};

void TestJudgedProxies::initTestCase()
{
    if (!realServerInstalled<RealSquid>() || !realServerInstalled<RealTinyproxy>()
        || !realServerInstalled<RealMicrosocks>())
        return;
    QVERIFY(m_files.isValid());
    QString why;
    QVERIFY2(m_judge.listen({"127.0.0.1", 0}, why), qPrintable(why));
    QVERIFY(m_azenv.listen() && m_httpbin.listen());
    m_squid.addConfigLine(QStringLiteral("tcp_outgoing_address 127.0.0.2"));
    m_squidHidden.addConfigLine(QStringLiteral("tcp_outgoing_address 127.0.0.3"));
    m_squidHidden.addConfigLine(QStringLiteral("forwarded_for delete"));
    m_squidHidden.addConfigLine(QStringLiteral("via off"));
    m_squidVia.addConfigLine(QStringLiteral("tcp_outgoing_address 127.0.0.4"));
    m_squidVia.addConfigLine(QStringLiteral("forwarded_for transparent"));
    m_tinyproxy.addConfigLine(QStringLiteral("Bind 127.0.0.5"));
    m_microsocks.setBindAddress(QStringLiteral("127.0.0.6"));
    for (RealServer *server :
        std::initializer_list<RealServer *>{&m_squid, &m_squidHidden, &m_squidVia, &m_tinyproxy, &m_microsocks})
        QVERIFY2(server->start(why), qPrintable(why));
    m_ready = true;
}

quint16 TestJudgedProxies::judgePort(Judge judge) const
{
    switch (judge) {
    case Judge::Ours:
        return QUrl(QString::fromLatin1(m_judge.urls().first())).port();
    case Judge::Azenv:
        return m_azenv.port();
    case Judge::Httpbin:
        break;
    }
    return m_httpbin.port();
}

Run TestJudgedProxies::check(const QString &entry, quint16 port)
{
    const QString list = m_files.filePath(QStringLiteral("list.txt"));
    const QString report = m_files.filePath(QStringLiteral("report.jsonl"));
    QFile::remove(report);
    writeFileBytes(list, entry.toLatin1() + '\n');
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(GATELARK_PROGRAM),
        {"--check", "--judge", QStringLiteral("127.0.0.1:%1/").arg(port), "--reply-timeout", "5", "--working",
            "/dev/null", "--report", report, list});
    Run run;
    // The judges answer from this event loop.
    if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 30'000)) {
        program.kill();
        program.waitForFinished();
    }
    run.exitCode = program.exitCode();
    run.err = program.readAllStandardError();
    QFile file(report);
    if (file.open(QIODevice::ReadOnly))
        run.report = QJsonDocument::fromJson(file.readLine()).object();
    return run;
}

void TestJudgedProxies::check_tellsLevelExitAndAddedHeaders_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<Judge>("judge");
    QTest::addColumn<QString>("anonymity");
    QTest::addColumn<QString>("exit");
    QTest::addColumn<QStringList>("added"); // among the headers added or changed

    if (!m_ready)
        return;
    const QString at = QStringLiteral("127.0.0.1:%1");
    const struct
    {
        const char *name;
        QString entry;
        const char *anonymity;
        const char *exit;
        QStringList added;
    } proxies[] = {
        {"squid", at.arg(m_squid.port()), "transparent", "127.0.0.2", {"Via", "X-Forwarded-For"}},
        {"squid, forwarded_for delete, via off", at.arg(m_squidHidden.port()), "elite", "127.0.0.3", {}},
        {"squid, forwarded_for transparent", at.arg(m_squidVia.port()), "anonymous", "127.0.0.4", {"Via"}},
        {"tinyproxy", at.arg(m_tinyproxy.port()), "anonymous", "127.0.0.5", {"Via"}},
        {"microsocks, SOCKS5", "socks5://" + at.arg(m_microsocks.port()), "elite", "127.0.0.6", {}},
    };
    const struct
    {
        const char *name;
        Judge judge;
    } judges[] = {{"our judge", Judge::Ours}, {"azenv", Judge::Azenv}, {"httpbin", Judge::Httpbin}};
    for (const auto &proxy : proxies) {
        for (const auto &judge : judges) {
            QTest::addRow("%s, %s", proxy.name, judge.name)
                << proxy.entry << judge.judge << proxy.anonymity << proxy.exit << proxy.added;
        }
    }
}

void TestJudgedProxies::check_tellsLevelExitAndAddedHeaders()
{
    QFETCH(QString, entry);
    QFETCH(Judge, judge);
    QFETCH(QString, anonymity);
    QFETCH(QString, exit);
    QFETCH(QStringList, added);

    const Run run = check(entry, judgePort(judge));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.report.value("verdict").toString(), QStringLiteral("working"));
    QCOMPARE(run.report.value("anonymity").toString(), anonymity);
    QCOMPARE(run.report.value("exit_address").toString(), exit);
    QStringList reported;
    for (const QJsonValue &name : run.report.value("added_headers").toArray())
        reported.append(name.toString());
    for (const QString &name : added)
        QVERIFY2(reported.contains(name, Qt::CaseInsensitive), qPrintable(reported.join(u' ')));
    // What the proxy added that tells of a proxy is what makes its level.
    if (anonymity == QLatin1String("elite")) {
        for (const QString &name : reported)
            QVERIFY2(!name.contains(QLatin1String("Forward"), Qt::CaseInsensitive)
                    && name.compare("Via", Qt::CaseInsensitive),
                qPrintable(reported.join(u' ')));
    }
}

QTEST_MAIN(TestJudgedProxies)
#include "tst_judgedproxies.moc"
