// SPDX-License-Identifier: MIT
#include "progressline.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<ProgressLine::Levels>)

// The progress line's words, and the summary's, with and without a judge.
class TestProgressLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_countWhatTheRunFound_data();
    void texts_countWhatTheRunFound();
};

void TestProgressLine::texts_countWhatTheRunFound_data()
{
    QTest::addColumn<qsizetype>("total");
    QTest::addColumn<std::optional<ProgressLine::Levels>>("levels");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("stopped");

    QTest::newRow("no judge") << qsizetype(10) << std::optional<ProgressLine::Levels>()
                              << "4/10 checked, 3 working, 2.0 checks/s, 3 s left"
                              << "Checked 4 entries: 3 working, 1 not working, in 2 s"
                              << "Stopped after 4 of 10 entries: 3 working, 1 not working, in 2 s";
    QTest::newRow("against a judge, the working by level")
        << qsizetype(10) << std::optional(ProgressLine::Levels{1, 0, 2})
        << "4/10 checked, 3 working (1 transparent, 0 anonymous, 2 elite), 2.0 checks/s, 3 s left"
        << "Checked 4 entries: 3 working (1 transparent, 0 anonymous, 2 elite), 1 not working, in 2 s"
        << "Stopped after 4 of 10 entries: 3 working (1 transparent, 0 anonymous, 2 elite), 1 not working, in 2 s";
    QTest::newRow("a list still being read: no total, no time left")
        << qsizetype(-1) << std::optional<ProgressLine::Levels>() << "4 checked, 3 working, 2.0 checks/s"
        << "Checked 4 entries: 3 working, 1 not working, in 2 s"
        << "Stopped after 4 entries: 3 working, 1 not working, in 2 s";
}

void TestProgressLine::texts_countWhatTheRunFound()
{
    QFETCH(qsizetype, total);
    QFETCH(std::optional<ProgressLine::Levels>, levels);
    QFETCH(QString, progress);
    QFETCH(QString, summary);
    QFETCH(QString, stopped);

    QCOMPARE(ProgressLine::progressText(4, total, 3, 2'000, levels), progress);
    QCOMPARE(ProgressLine::summaryText(4, total, 3, 2'000, false, levels), summary);
    QCOMPARE(ProgressLine::summaryText(4, total, 3, 2'000, true, levels), stopped);
}

QTEST_APPLESS_MAIN(TestProgressLine)
#include "tst_progressline.moc"
