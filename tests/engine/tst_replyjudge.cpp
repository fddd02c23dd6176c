// SPDX-License-Identifier: MIT
#include "replyjudge.h"

#include <QTest>

using Verdict = ReplyJudge::Verdict;
// Lets the list travel in a QVariant, which is how addColumn and QFETCH pass a row's values.
Q_DECLARE_METATYPE(QList<Verdict>)

class TestReplyJudge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void take_judgesBlockByBlock_data();
    void take_judgesBlockByBlock();
    void reset_startsOnANewReply();
    void timedOutReason_saysWhatDidNotCome();
};

// Each row gives as many verdicts as blocks, the one at index i being due after block i. An empty
// expect leaves the decision to the status alone.
void TestReplyJudge::take_judgesBlockByBlock_data()
{
    QTest::addColumn<QByteArray>("expect");
    QTest::addColumn<QStringList>("blocks");
    QTest::addColumn<QList<Verdict>>("verdicts"); // after each block
    QTest::addColumn<QString>("token");

    using V = QList<Verdict>;
    const QString head = QStringLiteral("HTTP/1.0 200 OK\r\n\r\n");
    // Filler sized so that head, filler and the three letters of "end" come to exactly kReplyLimit
    // characters.
    const QString mib(ReplyJudge::kReplyLimit - head.size() - 3, u'x');
    QTest::newRow("status rule alone, 200") << QByteArray() << QStringList{head} << V{Verdict::Working} << "200";
    QTest::newRow("status rule alone, 403")
        << QByteArray() << QStringList{"HTTP/1.0 403 No\r\n"} << V{Verdict::NotWorking} << "403";
    // The first block settles the status, so a number cut off after its first digit is already a
    // refusal and the token stays "2".
    QTest::newRow("a first block cut short")
        << QByteArray() << QStringList{"HTTP/1.1 2"} << V{Verdict::NotWorking} << "2";
    QTest::newRow("text in the first block")
        << QByteArray("hello") << QStringList{head + "say hello"} << V{Verdict::Working} << "200";
    QTest::newRow("text split over three blocks")
        << QByteArray("hello") << QStringList{head + "he", "l", "lo"}
        << V{Verdict::Undecided, Verdict::Undecided, Verdict::Working} << "200";
    // Together the blocks read "hellx help!", two near misses. The judge stays undecided, since
    // more could still come; giving up is left to a time limit outside take().
    QTest::newRow("text never comes") << QByteArray("hello") << QStringList{head + "hell", "x hel", "p!"}
                                      << V{Verdict::Undecided, Verdict::Undecided, Verdict::Undecided} << "200";
    QTest::newRow("the status line does not count as the text")
        << QByteArray("HTTP/1.0 200") << QStringList{head} << V{Verdict::Working} << "200";
    // The text cannot make up for a status other than 200.
    QTest::newRow("status not 200, text there")
        << QByteArray("hello") << QStringList{"HTTP/1.0 302 Found\r\n\r\nhello"} << V{Verdict::NotWorking} << "302";
    QTest::newRow("text ending on the last byte of the first megabyte")
        << QByteArray("end") << QStringList{head + mib, "end"} << V{Verdict::Undecided, Verdict::Working} << "200";
    // One more filler character moves the last letter of "end" to kReplyLimit + 1. The first block
    // is still undecided, and the second ends the search.
    QTest::newRow("text one byte past the first megabyte") << QByteArray("end") << QStringList{head + mib + u'x', "end"}
                                                           << V{Verdict::Undecided, Verdict::NotWorking} << "200";
}

void TestReplyJudge::take_judgesBlockByBlock()
{
    QFETCH(QByteArray, expect);
    QFETCH(QStringList, blocks);
    QFETCH(QList<Verdict>, verdicts);
    QFETCH(QString, token);

    ReplyJudge judge(expect);
    // One judge takes all the blocks in turn, so what it remembers between calls is tested too.
    for (qsizetype i = 0; i < blocks.size(); ++i)
        QCOMPARE(judge.take(blocks[i]), verdicts[i]);
    QCOMPARE(judge.statusToken(), token);
}

void TestReplyJudge::reset_startsOnANewReply()
{
    ReplyJudge judge("hello");
    QCOMPARE(judge.take(QStringLiteral("HTTP/1.0 200 OK\r\n\r\nhel")), Verdict::Undecided);
    // Without this, the "hel" already taken and the "lo" below would make up the expected text.
    judge.reset();
    QVERIFY(!judge.seenData());
    // "lo" alone neither finishes the old text nor counts as a first block.
    QCOMPARE(judge.take(QStringLiteral("lo")), Verdict::NotWorking);
    QCOMPARE(judge.statusToken(), QString());
}

void TestReplyJudge::timedOutReason_saysWhatDidNotCome()
{
    ReplyJudge judge("hello");
    // The reason depends on whether any data was seen, and whole seconds are shown without
    // decimals: 15,000 ms give "15 s", 1,500 ms give "1.5 s".
    QCOMPARE(judge.timedOutReason(15'000), QStringLiteral("No reply within 15 s"));
    QCOMPARE(judge.take(QStringLiteral("HTTP/1.0 200 OK\r\n\r\n")), Verdict::Undecided);
    QCOMPARE(judge.timedOutReason(1'500), QStringLiteral("Expected text not in the reply within 1.5 s"));
}

// No application object is made, as the judge is called directly and needs no event loop.
QTEST_APPLESS_MAIN(TestReplyJudge)
#include "tst_replyjudge.moc"
