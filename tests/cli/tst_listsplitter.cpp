// SPDX-License-Identifier: MIT
#include "checklist.h"
#include "listsplitter.h"

#include <QTest>

namespace {

QStringList texts(const EntryStore &store)
{
    QStringList all;
    for (qsizetype i = 0; i < store.count(); ++i)
        all.append(store.at(i));
    return all;
}

} // namespace

class TestListSplitter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void feed_cutAnywhere_splitsAsTheWholeList_data();
    void feed_cutAnywhere_splitsAsTheWholeList();
    void feed_inPiecesOfAnySize_splitsAsTheWholeList_data();
    void feed_inPiecesOfAnySize_splitsAsTheWholeList();
};

void TestListSplitter::feed_cutAnywhere_splitsAsTheWholeList_data()
{
    QTest::addColumn<QByteArray>("list");

    QTest::newRow("CR LF, LF and CR") << QByteArray("a:1\r\nb:2\nc:3\rd:4\r\n");
    QTest::newRow("CR then LF, and CR then CR") << QByteArray("a:1\r\r\nb:2\r\rc:3\n\r");
    QTest::newRow("blank lines") << QByteArray("\r\n\n\r \t\r\na:1\n\n");
    QTest::newRow("inside quotes") << QByteArray("\"a, b\":1 label\r\n\"c d\"e:2,\"f\r\n\"g\"");
    QTest::newRow("a quote never closed") << QByteArray("\"a:1\rb:2\"\r\n");
    QTest::newRow("inside a label") << QByteArray("1.2.3.4:8080 # office, upstairs\r\nh:1\tlabel\rx:2");
    QTest::newRow("a comment") << QByteArray("  # list, \"of\" 2027\r\n#a:1\nb:2");
    QTest::newRow("commas") << QByteArray("a:1,b:2, c:3 ,\r\n,d:4");
    QTest::newRow("no line end at the end") << QByteArray("a:1\r\nb:2");
    QTest::newRow("a line end alone") << QByteArray("\r");
    QTest::newRow("bytes beyond ASCII") << QByteArray("h\xe9:1\r\n\xff\r");
}

void TestListSplitter::feed_cutAnywhere_splitsAsTheWholeList()
{
    QFETCH(QByteArray, list);

    const QStringList whole = texts(*CheckList::entries(list));
    for (qsizetype first = 0; first <= list.size(); ++first) {
        for (qsizetype second = first; second <= list.size(); ++second) {
            ListSplitter splitter;
            EntryStore got;
            splitter.feed(QByteArrayView(list).first(first), got);
            splitter.feed(QByteArrayView(list).sliced(first, second - first), got);
            splitter.feed(QByteArrayView(list).sliced(second), got);
            splitter.finish(got);
            QVERIFY2(texts(got) == whole,
                qPrintable(QStringLiteral("cut at %1 and %2: %3").arg(first).arg(second).arg(texts(got).join(u'|'))));
        }
    }
}

void TestListSplitter::feed_inPiecesOfAnySize_splitsAsTheWholeList_data()
{
    QTest::addColumn<QByteArray>("list");

    const QByteArray longEntry(200'000, 'x');
    QTest::newRow("a long entry over many pieces") << "a:1\r\n" + longEntry + ":80 label\r\nb:2";
    QTest::newRow("a long quoted entry") << "\"" + longEntry + ", y\"z\r\n";
    QTest::newRow("a long comment") << "#" + longEntry + "\r\na:1";
}

void TestListSplitter::feed_inPiecesOfAnySize_splitsAsTheWholeList()
{
    QFETCH(QByteArray, list);

    const QStringList whole = texts(*CheckList::entries(list));
    for (const qsizetype piece : {qsizetype(1), qsizetype(4093), qsizetype(65536)}) {
        ListSplitter splitter;
        EntryStore got;
        for (qsizetype at = 0; at < list.size(); at += piece)
            splitter.feed(QByteArrayView(list).sliced(at, qMin(piece, list.size() - at)), got);
        splitter.finish(got);
        QVERIFY2(texts(got) == whole, qPrintable(QStringLiteral("pieces of %1").arg(piece)));
    }
}

QTEST_APPLESS_MAIN(TestListSplitter)
#include "tst_listsplitter.moc"
