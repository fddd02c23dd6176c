// SPDX-License-Identifier: MIT
#include "replyjudge.h"

#include <QTest>

using Verdict = ReplyJudge::Verdict;
Q_DECLARE_METATYPE(QList<Verdict>)
Q_DECLARE_METATYPE(StatusRule)

class TestReplyJudge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void take_judgesBlockByBlock_data();
    void take_judgesBlockByBlock();
    void reset_startsOnANewReply();
    void timedOutReason_saysWhatDidNotCome();
    void keptReply_workingOnceWhole_data();
    void keptReply_workingOnceWhole();
};

void TestReplyJudge::take_judgesBlockByBlock_data()
{
    QTest::addColumn<StatusRule>("rule");
    QTest::addColumn<QByteArray>("expect");
    QTest::addColumn<QByteArrayList>("blocks");
    QTest::addColumn<bool>("closed"); // the proxy closes after the last block
    QTest::addColumn<QList<Verdict>>("verdicts"); // after each block, then after the close
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QString>("reason");

    using V = QList<Verdict>;
    using B = QByteArrayList;
    const auto first = StatusRule::FirstBlock;
    const auto line = StatusRule::StatusLine;
    const QByteArray head = "HTTP/1.0 200 OK\r\n\r\n";
    const QByteArray mib(ReplyJudge::kReplyLimit - head.size() - 3, 'x');
    const QString notInMib = QStringLiteral("Expected text not in the first 1 MiB of the reply");
    const QString notInReply = QStringLiteral("Expected text not in the reply");

    // Both rules alike.
    for (const StatusRule rule : {first, line}) {
        const char *name = rule == first ? "first block" : "status line";
        QTest::addRow("%s: 200", name) << rule << QByteArray() << B{head} << false << V{Verdict::Working}
                                       << QByteArray("200") << QString();
        QTest::addRow("%s: 403", name) << rule << QByteArray() << B{"HTTP/1.0 403 No\r\n"} << false
                                       << V{Verdict::NotWorking} << QByteArray("403") << QString();
        QTest::addRow("%s: text in the first block", name)
            << rule << QByteArray("hello") << B{head + "say hello"} << false << V{Verdict::Working} << QByteArray("200")
            << QString();
        QTest::addRow("%s: text split over three blocks", name)
            << rule << QByteArray("hello") << B{head + "he", "l", "lo"} << false
            << V{Verdict::Undecided, Verdict::Undecided, Verdict::Working} << QByteArray("200") << QString();
        QTest::addRow("%s: text never comes, the proxy closes", name)
            << rule << QByteArray("hello") << B{head + "hell", "x hel", "p!"} << true
            << V{Verdict::Undecided, Verdict::Undecided, Verdict::Undecided, Verdict::NotWorking} << QByteArray("200")
            << notInReply;
        QTest::addRow("%s: the text may be in the status line", name)
            << rule << QByteArray("HTTP/1.0 200") << B{head} << false << V{Verdict::Working} << QByteArray("200")
            << QString();
        QTest::addRow("%s: status not 200, text there", name)
            << rule << QByteArray("hello") << B{"HTTP/1.0 302 Found\r\n\r\nhello"} << false << V{Verdict::NotWorking}
            << QByteArray("302") << QString();
        QTest::addRow("%s: text ending on the last byte of the first megabyte", name)
            << rule << QByteArray("end") << B{head + mib, "end"} << false << V{Verdict::Undecided, Verdict::Working}
            << QByteArray("200") << QString();
        QTest::addRow("%s: text one byte past the first megabyte", name)
            << rule << QByteArray("end") << B{head + mib + 'x', "end"} << false
            << V{Verdict::Undecided, Verdict::NotWorking} << QByteArray("200") << notInMib;
    }

    // Where the rules part: the first block alone, or the whole line.
    QTest::newRow("first block: CR LF in front") << first << QByteArray() << B{"\r\nHTTP/1.0 200 OK\r\n"} << false
                                                 << V{Verdict::NotWorking} << QByteArray("200 O") << QString();
    QTest::newRow("status line: CR LF in front, an empty status line")
        << line << QByteArray() << B{"\r\nHTTP/1.0 200 OK\r\n"} << false << V{Verdict::NotWorking} << QByteArray()
        << QString();
    QTest::newRow("first block: cut short") << first << QByteArray() << B{"HTTP/1.1 2", "00 OK\r\n"} << false
                                            << V{Verdict::NotWorking} << QByteArray("2") << QString();
    QTest::newRow("status line: split inside the status")
        << line << QByteArray() << B{"HTTP/1.1 2", "00 OK\r\n"} << false << V{Verdict::Undecided, Verdict::Working}
        << QByteArray("200") << QString();
    QTest::newRow("status line: a byte at a time")
        << line << QByteArray() << B{"H", "TTP/1.1 ", "4", "07 Proxy", "\n"} << false
        << V{Verdict::Undecided, Verdict::Undecided, Verdict::Undecided, Verdict::Undecided, Verdict::NotWorking}
        << QByteArray("407") << QString();
    QTest::newRow("status line: the proxy closes before the line ends")
        << line << QByteArray() << B{"HTTP/1.0 200 OK"} << true << V{Verdict::Undecided, Verdict::Working}
        << QByteArray("200") << QString();
    QTest::newRow("status line: split, then the text")
        << line << QByteArray("hello") << B{"HTTP/1.0 20", "0 OK\r\n\r\nhel", "lo"} << false
        << V{Verdict::Undecided, Verdict::Undecided, Verdict::Working} << QByteArray("200") << QString();
    QTest::newRow("status line: a line with no end, a megabyte long")
        << line << QByteArray() << B{"HTTP/1.0 200 " + QByteArray(ReplyJudge::kReplyLimit, 'x')} << false
        << V{Verdict::Working} << QByteArray("200") << QString();
    QTest::newRow("status line: a page of text, one line") << line << QByteArray() << B{"SSH-2.0-OpenSSH\r\n"} << false
                                                           << V{Verdict::NotWorking} << QByteArray() << QString();
}

void TestReplyJudge::take_judgesBlockByBlock()
{
    QFETCH(StatusRule, rule);
    QFETCH(QByteArray, expect);
    QFETCH(QByteArrayList, blocks);
    QFETCH(bool, closed);
    QFETCH(QList<Verdict>, verdicts);
    QFETCH(QByteArray, token);
    QFETCH(QString, reason);

    ReplyJudge judge({0, expect, rule});
    qsizetype step = 0;
    for (const QByteArray &block : blocks) {
        const Verdict verdict = judge.take(block);
        QCOMPARE(verdict, verdicts.value(step++));
        if (verdict != Verdict::Undecided)
            break;
    }
    if (closed)
        QCOMPARE(judge.peerClosed(), verdicts.value(step++));
    QCOMPARE(step, verdicts.size());
    QCOMPARE(judge.statusToken(), token);
    QCOMPARE(judge.reason(), reason);
}

void TestReplyJudge::reset_startsOnANewReply()
{
    ReplyJudge judge({0, "hello", StatusRule::FirstBlock});
    QCOMPARE(judge.take("HTTP/1.0 200 OK\r\n\r\nhel"), Verdict::Undecided);
    judge.reset();
    QVERIFY(!judge.seenData());
    // "lo" alone neither finishes the old text nor counts as a first block.
    QCOMPARE(judge.take("lo"), Verdict::NotWorking);
    QCOMPARE(judge.statusToken(), QByteArray());
}

void TestReplyJudge::timedOutReason_saysWhatDidNotCome()
{
    ReplyJudge judge({0, "hello", StatusRule::StatusLine});
    QCOMPARE(judge.timedOutReason(15'000), QStringLiteral("No reply within 15 s"));
    QCOMPARE(judge.take("HTTP/1.0 200"), Verdict::Undecided);
    QCOMPARE(judge.timedOutReason(2'000), QStringLiteral("Status line not complete within 2 s"));
    QCOMPARE(judge.take(" OK\r\n\r\n"), Verdict::Undecided);
    QCOMPARE(judge.timedOutReason(1'500), QStringLiteral("Expected text not in the reply within 1.5 s"));
}

void TestReplyJudge::keptReply_workingOnceWhole_data()
{
    QTest::addColumn<QByteArrayList>("blocks");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QList<Verdict>>("verdicts"); // after each block, then after the close

    using V = QList<Verdict>;
    using B = QByteArrayList;
    QTest::newRow("Content-Length, the body whole")
        << B{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nX: y\r\n\r\nbody"} << false << V{Verdict::Working};
    QTest::newRow("Content-Length the head's last line")
        << B{"HTTP/1.1 200 OK\r\nX: y\r\nContent-Length: 4\r\n\r\nbody"} << false << V{Verdict::Working};
    QTest::newRow("bare line ends") << B{"HTTP/1.0 200 OK\ncontent-length: 2\n\nok"} << false << V{Verdict::Working};
    QTest::newRow("the body in two") << B{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbo", "dy"} << false
                                     << V{Verdict::Undecided, Verdict::Working};
    QTest::newRow("no length: the close ends it")
        << B{"HTTP/1.0 200 OK\r\n\r\nbody"} << true << V{Verdict::Undecided, Verdict::Working};
    QTest::newRow("not 200: at once") << B{"HTTP/1.1 403 No\r\n"} << false << V{Verdict::NotWorking};
}

void TestReplyJudge::keptReply_workingOnceWhole()
{
    QFETCH(QByteArrayList, blocks);
    QFETCH(bool, closed);
    QFETCH(QList<Verdict>, verdicts);

    ReplyJudge judge({0, {}, StatusRule::StatusLine, true});
    qsizetype step = 0;
    for (const QByteArray &block : blocks)
        QCOMPARE(judge.take(block), verdicts.value(step++));
    if (closed)
        QCOMPARE(judge.peerClosed(), verdicts.value(step++));
    QCOMPARE(step, verdicts.size());
    QCOMPARE(judge.reply(), blocks.join());
}

// No application object is made, as the judge is called directly and needs no event loop.
QTEST_APPLESS_MAIN(TestReplyJudge)
#include "tst_replyjudge.moc"
