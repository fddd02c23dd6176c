// SPDX-License-Identifier: MIT
#include "checklist.h"

#include <QTest>

class TestCheckList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entries_asPeopleKeepLists_data();
    void entries_asPeopleKeepLists();
};

void TestCheckList::entries_asPeopleKeepLists_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("one a line, any line end")
        << QByteArray("a:1\r\nb:2\nc:3\rd:4") << QStringList{"a:1", "b:2", "c:3", "d:4"};
    QTest::newRow("comments") << QByteArray("# list of 2027\r\n  \t# indented\r\na:1\r\n#a:2\r\n")
                              << QStringList{"a:1"};
    QTest::newRow("a label after a blank") << QByteArray("1.2.3.4:8080 # office\r\n1.2.3.4:8081\tlabel, two\r\n")
                                           << QStringList{"1.2.3.4:8080", "1.2.3.4:8081"};
    QTest::newRow("commas, with and without blanks")
        << QByteArray("a:1,b:2, c:3 ,d:4") << QStringList{"a:1", "b:2", "c:3", "d:4"};
    QTest::newRow("a comma starts another entry") << QByteArray("a:1,\r\n") << QStringList{"a:1", ""};
    QTest::newRow("blanks in front") << QByteArray("   a:1\r\n") << QStringList{"a:1"};
    QTest::newRow("blanks inside cut the entry") << QByteArray(" 203.0.113.5 : 80") << QStringList{"203.0.113.5"};
    QTest::newRow("a blank line is an empty entry")
        << QByteArray("a:1\r\n\r\n \t\r\nb:2\r\n") << QStringList{"a:1", "", "", "b:2"};
    QTest::newRow("quoted, with a comma and a blank") << QByteArray("\"a, b\":1 label\r\n") << QStringList{"a, b:1"};
    QTest::newRow("a quote never closed") << QByteArray("\"a:1\r\nb:2") << QStringList{"a:1", "b:2"};
    QTest::newRow("URLs and their labels")
        << QByteArray("socks5://u:p@h:1080 # paid\r\nh:1:u:p\r\n") << QStringList{"socks5://u:p@h:1080", "h:1:u:p"};
    QTest::newRow("bytes beyond ASCII, one character each")
        << QByteArray("h\xe9:1\r\n") << QStringList{QString::fromLatin1("h\xe9:1")};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void TestCheckList::entries_asPeopleKeepLists()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, entries);

    const std::optional<EntryStore> read = CheckList::entries(file);
    QVERIFY(read);
    QStringList got;
    for (qsizetype i = 0; i < read->count(); ++i)
        got.append(read->at(i));
    QCOMPARE(got, entries);
}

QTEST_APPLESS_MAIN(TestCheckList)
#include "tst_checklist.moc"
