// SPDX-License-Identifier: MIT
#include "proxylists.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

class TestProxyList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appendItemRemove_keepOrderAndDuplicates();
    void remove_outOfRange_changesNothing();
    void selection_followsRemovals();
    void setSelection_outOfRange_isIgnored();
    void doubleClick_removesSelected_orNothing();
    void clearOperations_touchOnlyTheirList();
    void manyEntries_beyond16Bits_keptInOrder();
    void views_hearOfAppendsInBatches();
    void model_passesModelTester();
};

static QStringList entriesOf(const ProxyList &list)
{
    QStringList entries;
    for (qsizetype i = 0; i < list.count(); ++i)
        entries.append(list.item(i));
    return entries;
}

void TestProxyList::appendItemRemove_keepOrderAndDuplicates()
{
    ProxyList list;
    for (const char *entry : {"b:2", "a:1", "b:2", "", "\xe9t\xe9:8"})
        list.append(QString::fromLatin1(entry));
    QCOMPARE(entriesOf(list), (QStringList{"b:2", "a:1", "b:2", "", QString::fromLatin1("\xe9t\xe9:8")}));

    list.remove(0);
    list.remove(2); // the empty entry
    QCOMPARE(entriesOf(list), (QStringList{"a:1", "b:2", QString::fromLatin1("\xe9t\xe9:8")}));
    list.append(QStringLiteral("z:9"));
    QCOMPARE(list.item(3), QStringLiteral("z:9"));
    QCOMPARE(list.count(), 4);
}

void TestProxyList::remove_outOfRange_changesNothing()
{
    ProxyList list;
    list.remove(0);
    list.append(QStringLiteral("a:1"));
    list.remove(-1);
    list.remove(1);
    QCOMPARE(entriesOf(list), QStringList{"a:1"});
    QCOMPARE(list.item(5), QString());
}

void TestProxyList::selection_followsRemovals()
{
    ProxyList list;
    for (const char *entry : {"a:1", "b:2", "c:3", "d:4"})
        list.append(QString::fromLatin1(entry));
    QCOMPARE(list.selection(), -1);
    QSignalSpy changed(&list, &ProxyList::selectionChanged);

    list.setSelection(2);
    list.remove(0); // before the selection: it moves up with its entry
    QCOMPARE(list.selection(), 1);
    QCOMPARE(list.item(list.selection()), QStringLiteral("c:3"));
    list.remove(2); // after it: unchanged
    QCOMPARE(list.selection(), 1);
    list.remove(1); // the selected entry itself
    QCOMPARE(list.selection(), -1);
    list.setSelection(0);
    list.clear();
    QCOMPARE(list.selection(), -1);
    QCOMPARE(changed.count(), 5);
}

void TestProxyList::setSelection_outOfRange_isIgnored()
{
    ProxyList list;
    list.setSelection(0);
    QCOMPARE(list.selection(), -1);
    list.append(QStringLiteral("a:1"));
    list.setSelection(1);
    list.setSelection(-2);
    QCOMPARE(list.selection(), -1);
    list.setSelection(0);
    QCOMPARE(list.selection(), 0);
}

void TestProxyList::doubleClick_removesSelected_orNothing()
{
    ProxyLists lists;
    for (const char *entry : {"a:1", "b:2", "c:3"})
        lists.List1.append(QString::fromLatin1(entry));
    lists.List1_DblClick(); // nothing selected
    QCOMPARE(lists.List1.count(), 3);
    lists.List1.setSelection(1);
    lists.List1_DblClick();
    QCOMPARE(entriesOf(lists.List1), (QStringList{"a:1", "c:3"}));
    QCOMPARE(lists.List1.selection(), -1);
}

void TestProxyList::clearOperations_touchOnlyTheirList()
{
    ProxyLists lists;
    lists.List1.append(QStringLiteral("q:1"));
    lists.List2.append(QStringLiteral("w:2"));
    lists.List3.append(QStringLiteral("n:3"));
    lists.lblclearw_Click();
    QCOMPARE(lists.List2.count(), 0);
    QCOMPARE(lists.List1.count() + lists.List3.count(), 2);
    lists.lblclearnw_Click();
    QCOMPARE(lists.List3.count(), 0);
    QCOMPARE(lists.List1.count(), 1);
    lists.lblclear_Click();
    QCOMPARE(lists.List1.count(), 0);
}

void TestProxyList::manyEntries_beyond16Bits_keptInOrder()
{
    // Far beyond the 32,767 entries a 16-bit count could hold, and through
    // the store's compaction of removed front entries.
    constexpr qsizetype total = 150'000;
    ProxyList list;
    for (qsizetype i = 0; i < total; ++i)
        list.append(QStringLiteral("10.%1.%2.1:%3").arg(i / 256 % 256).arg(i % 256).arg(i));
    QCOMPARE(list.count(), total);
    for (qsizetype i = 0; i < 100'000; ++i)
        list.remove(0);
    list.remove(10); // from the middle, after compaction
    QCOMPARE(list.count(), total - 100'001);
    QCOMPARE(list.item(0), QStringLiteral("10.%1.%2.1:%3").arg(100'000 / 256 % 256).arg(100'000 % 256).arg(100'000));
    QCOMPARE(list.item(10), QStringLiteral("10.%1.%2.1:%3").arg(100'011 / 256 % 256).arg(100'011 % 256).arg(100'011));
    QCOMPARE(list.item(list.count() - 1), QStringLiteral("10.%1.%2.1:%3").arg((total - 1) / 256 % 256)
                                              .arg((total - 1) % 256).arg(total - 1));
    list.flushRows();
    QCOMPARE(list.rowCount(), int(list.count()));
}

void TestProxyList::views_hearOfAppendsInBatches()
{
    ProxyList list;
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 1000; ++i)
        list.append(QString::number(i));
    QCOMPARE(list.count(), 1000); // the entries are there at once
    QCOMPARE(list.rowCount(), 1); // the views hear of the first at once, the rest later, in one go
    QTRY_COMPARE(list.rowCount(), 1000);
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(list.data(list.index(999), Qt::DisplayRole).toString(), QStringLiteral("999"));

    list.append(QStringLiteral("pending"));
    list.remove(1000); // removing a row the views never saw tells them nothing
    list.remove(0);
    QCOMPARE(list.rowCount(), 999);
    QCOMPARE(list.data(list.index(0), Qt::DisplayRole).toString(), QStringLiteral("1"));
}

void TestProxyList::model_passesModelTester()
{
    ProxyList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int i = 0; i < 50; ++i)
        list.append(QString::number(i));
    list.flushRows();
    list.remove(3);
    list.append(QStringLiteral("x"));
    list.remove(list.count() - 1);
    list.flushRows();
    list.clear();
}

QTEST_GUILESS_MAIN(TestProxyList)
#include "tst_proxylist.moc"
