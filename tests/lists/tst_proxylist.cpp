// SPDX-License-Identifier: MIT
#include "entries.h"
#include "proxylists.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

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
    void snapshot_keepsTheListAsItWas();
    void snapshot_readOnAnotherThreadWhileListChanges();
    void everyChange_tellsTheCount();
    void unsavedEntries_followAppendsSavesAndClears_data();
    void unsavedEntries_followAppendsSavesAndClears();
    void notes_stayWithTheirEntries();
};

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
    lists.List1.removeSelected(); // nothing selected
    QCOMPARE(lists.List1.count(), 3);
    lists.List1.setSelection(1);
    lists.List1.removeSelected();
    QCOMPARE(entriesOf(lists.List1), (QStringList{"a:1", "c:3"}));
    QCOMPARE(lists.List1.selection(), -1);
}

void TestProxyList::clearOperations_touchOnlyTheirList()
{
    ProxyLists lists;
    lists.List1.append(QStringLiteral("q:1"));
    lists.List2.append(QStringLiteral("w:2"));
    lists.List3.append(QStringLiteral("n:3"));
    lists.List2.clear();
    QCOMPARE(lists.List2.count(), 0);
    QCOMPARE(lists.List1.count() + lists.List3.count(), 2);
    lists.List3.clear();
    QCOMPARE(lists.List3.count(), 0);
    QCOMPARE(lists.List1.count(), 1);
    lists.List1.clear();
    QCOMPARE(lists.List1.count(), 0);
}

void TestProxyList::manyEntries_beyond16Bits_keptInOrder()
{
    // Beyond the 32,767 entries a 16-bit count could hold, over many of the
    // store's segments, and through the release of the ones emptied from the
    // front.
    constexpr qsizetype total = 40'000;
    constexpr qsizetype removed = 30'000;
    const auto entry
        = [](qsizetype i) { return QStringLiteral("10.%1.%2.1:%3").arg(i / 256 % 256).arg(i % 256).arg(i); };
    ProxyList list;
    for (qsizetype i = 0; i < total; ++i)
        list.append(entry(i));
    QCOMPARE(list.count(), total);
    for (qsizetype i = 0; i < removed; ++i)
        list.remove(0);
    list.remove(10); // from the middle, after the front segments have gone
    QCOMPARE(list.count(), total - removed - 1);
    QCOMPARE(list.item(0), entry(removed));
    QCOMPARE(list.item(10), entry(removed + 11));
    QCOMPARE(list.item(list.count() - 1), entry(total - 1));
}

void TestProxyList::snapshot_keepsTheListAsItWas()
{
    // A save writes a snapshot on another thread while the list goes on
    // changing: no change may show in it, whichever segment it touches.
    QStringList entries;
    ProxyList list;
    for (qsizetype i = 0; i < 3 * EntryStore::kSegmentEntries + 5; ++i) {
        entries.append(QStringLiteral("10.0.%1.1:80").arg(i));
        list.append(entries.last());
    }
    const EntryStore before = list.snapshot();
    list.remove(0);
    list.remove(5000);
    list.append(QStringLiteral("later:1"));
    const EntryStore during = list.snapshot();
    list.clear();
    list.append(QStringLiteral("new:1"));

    QCOMPARE(entriesOf(before), entries);
    QStringList changed = entries;
    changed.removeAt(0);
    changed.removeAt(5000);
    changed.append(QStringLiteral("later:1"));
    QCOMPARE(entriesOf(during), changed);
    QCOMPARE(entriesOf(list), QStringList{"new:1"});
}

void TestProxyList::everyChange_tellsTheCount()
{
    ProxyList list;
    QSignalSpy counts(&list, &ProxyList::countChanged);
    list.append(QStringLiteral("a:1"));
    list.append(QStringLiteral("b:2"));
    EntryStore more;
    more.append(QStringLiteral("c:3"));
    more.append(QStringLiteral("d:4"));
    list.appendStore(std::move(more));
    list.remove(1);
    list.remove(7); // out of range: no change, nothing told
    list.clear();
    QList<qsizetype> told;
    for (const QList<QVariant> &signal : std::as_const(counts))
        told.append(signal.at(0).value<qsizetype>());
    QCOMPARE(told, (QList<qsizetype>{1, 2, 4, 3, 0}));
}

void TestProxyList::unsavedEntries_followAppendsSavesAndClears_data()
{
    // Steps, one character each: a append, r remove the top entry, s save
    // (mark saved what was appended so far), o a save that began before the
    // last append, c clear, b mark saved a serial from before the last clear.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("unsaved");

    QTest::newRow("new list") << "" << false;
    QTest::newRow("appended") << "a" << true;
    QTest::newRow("saved") << "aas" << false;
    QTest::newRow("appended after a save") << "asa" << true;
    QTest::newRow("save begun before the last append") << "aao" << true;
    QTest::newRow("removed after a save") << "aasr" << false;
    QTest::newRow("appended then removed") << "ar" << true;
    QTest::newRow("cleared") << "aac" << false;
    QTest::newRow("appended after a clear") << "aca" << true;
    QTest::newRow("an older save does not undo a clear") << "acb" << false;
}

void TestProxyList::unsavedEntries_followAppendsSavesAndClears()
{
    QFETCH(QString, steps);
    QFETCH(bool, unsaved);

    ProxyList list;
    quint64 beforeLast = 0;
    quint64 beforeClear = 0;
    for (const QChar step : steps) {
        switch (step.unicode()) {
        case 'a':
            beforeLast = list.appendSerial();
            list.append(QStringLiteral("a:1"));
            break;
        case 'r':
            list.remove(0);
            break;
        case 's':
            list.markSavedUpTo(list.appendSerial());
            break;
        case 'o':
            list.markSavedUpTo(beforeLast);
            break;
        case 'c':
            beforeClear = list.appendSerial() - 1;
            list.clear();
            break;
        case 'b':
            list.markSavedUpTo(beforeClear);
            break;
        }
    }
    QCOMPARE(list.hasUnsavedEntries(), unsaved);
}

void TestProxyList::notes_stayWithTheirEntries()
{
    ProxyList list;
    EntryStore loaded;
    loaded.append(u"l:1");
    loaded.append(u"l:2");
    list.appendStore(std::move(loaded)); // loaded entries have no note
    list.append(QStringLiteral("a:1"));
    list.noteLast(QStringLiteral("Lag: 1 s"));
    list.append(QStringLiteral("b:2"));
    // Made at run time, as a check makes them.
    list.append(QStringLiteral("c:3"));
    list.noteLast(QString::fromLatin1("Connection refused"));
    list.append(QStringLiteral("d:4"));
    list.noteLast(QString::fromLatin1("Connection refused"));
    const auto notes = [&list] {
        QStringList all;
        for (qsizetype i = 0; i < list.count(); ++i)
            all.append(list.item(i) + u'=' + list.note(i));
        return all;
    };
    QCOMPARE(notes(),
        (QStringList{"l:1=", "l:2=", "a:1=Lag: 1 s", "b:2=", "c:3=Connection refused", "d:4=Connection refused"}));
    QCOMPARE(list.noteCount(), 3);
    QVERIFY(list.note(4).isSharedWith(list.note(5))); // a run's repeated notes take their room once
    QVERIFY(list.memoryBytes() > list.snapshot().capacityBytes());

    list.remove(0); // as a check leaves the top
    list.remove(3); // c:3, from the middle
    QCOMPARE(notes(), (QStringList{"l:2=", "a:1=Lag: 1 s", "b:2=", "d:4=Connection refused"}));
    list.remove(1);
    list.remove(0);
    list.remove(0);
    QCOMPARE(notes(), QStringList{"d:4=Connection refused"});
    QCOMPARE(list.snapshot().at(0), QStringLiteral("d:4")); // the entry's text as it was filed
    QCOMPARE(list.note(7), QString());

    list.clear();
    QCOMPARE(list.noteCount(), 0);
    list.append(QStringLiteral("e:5"));
    QCOMPARE(notes(), QStringList{"e:5="});
    // A note as long as a reply's first block is kept cut.
    list.append(QStringLiteral("long:1"));
    list.noteLast(QString(64 * 1024, u's'));
    QCOMPARE(list.note(list.count() - 1).size(), EntryNotes::kLongestNote);
}

void TestProxyList::snapshot_readOnAnotherThreadWhileListChanges()
{
    // A save reads its snapshot on a thread of its own while the run goes
    // on taking the top entry, appending results, and the user clears. The
    // snapshot reads back whole every time (and the sanitizer builds see any
    // race).
    ProxyList list;
    QStringList expected;
    for (int i = 0; i < 3 * int(EntryStore::kSegmentEntries); ++i) {
        expected.append(QStringLiteral("10.0.%1.1:80").arg(i));
        list.append(expected.last());
    }
    const EntryStore snapshot = list.snapshot();
    std::atomic<bool> done = false;
    std::atomic<int> wholeReads = 0;
    std::atomic<bool> broken = false;
    std::thread reader([&] {
        while (!done && !broken) {
            QStringList read;
            snapshot.forEachUtf8([&](QByteArrayView utf8) { read.append(QString::fromUtf8(utf8)); });
            broken = read != expected;
            ++wholeReads;
        }
    });
    for (int round = 0; round < 200; ++round) {
        list.remove(0);
        list.append(QStringLiteral("new%1:1").arg(round));
        if (round % 50 == 49)
            list.clear();
        for (int i = 0; i < 100; ++i)
            list.append(QStringLiteral("more%1:2").arg(i));
    }
    QTRY_VERIFY(wholeReads > 3);
    done = true;
    reader.join();
    QVERIFY(!broken);
    QCOMPARE(snapshot.count(), expected.size());
}

QTEST_GUILESS_MAIN(TestProxyList)
#include "tst_proxylist.moc"
