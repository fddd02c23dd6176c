// SPDX-License-Identifier: MIT
#include "listbox.h"
#include "look.h"
#include "proxylist.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

class TestListBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void click_selectsRowUnderMouse();
    void clickBelowLastRow_keepsSelection();
    void doubleClick_data();
    void doubleClick();
    void note_shownAsFarAsAnEntry();
    void keys_moveSelectionAndScroll();
    void deleteKey_isReported_data();
    void deleteKey_isReported();
    void scrollRange_followsListInBatches();
    void listSelection_isWhatIsHighlighted();
    void fastChanges_repaintAtMostOnceAFrame();

private:
    // In viewport coordinates, so the clicks made with it have to go to m_box->viewport() and not
    // to m_box, whose frame would shift them.
    QPoint centreOf(qsizetype row) const { return m_box->rowRect(row).center(); }

    ProxyList *m_list = nullptr;
    ListBox *m_box = nullptr;
};

void TestListBox::init()
{
    // No selection is set here, and keys_moveSelectionAndScroll() counts on that: its first Down
    // key lands on row 0.
    m_list = new ProxyList;
    for (int i = 0; i < 20; ++i)
        m_list->append(QStringLiteral("10.0.0.%1:80").arg(i));
    m_box = new ListBox;
    m_box->setList(m_list);
    // Tall enough for more than six rows, so doubleClick() has blank space below row 5, and too
    // short for twenty, so the End key has something to scroll.
    m_box->resize(153, 158);
    m_box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_box));
}

void TestListBox::cleanup()
{
    // The box goes first, while the list it was given is still alive.
    delete m_box;
    delete m_list;
}

void TestListBox::click_selectsRowUnderMouse()
{
    QTest::mouseClick(m_box->viewport(), Qt::LeftButton, {}, centreOf(2));
    QCOMPARE(m_list->selection(), 2);
    // The right button on row 4 must leave the selection on row 2.
    QTest::mouseClick(m_box->viewport(), Qt::RightButton, {}, centreOf(4));
    QCOMPARE(m_list->selection(), 2);
}

void TestListBox::clickBelowLastRow_keepsSelection()
{
    m_list->clear();
    m_list->append(QStringLiteral("only:1"));
    m_list->setSelection(0);
    // Two pixels above the viewport's lower edge, far below the single row; rowAt() answers -1 for
    // such a point.
    QTest::mouseClick(m_box->viewport(), Qt::LeftButton, {}, QPoint(10, m_box->viewport()->height() - 2));
    QCOMPARE(m_list->selection(), 0);
    QCOMPARE(m_box->rowAt(QPoint(10, m_box->viewport()->height() - 2)), -1);
}

void TestListBox::doubleClick_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<qsizetype>("selected"); // after the double-click, from row 5
    QTest::newRow("on a row: it is selected") << "row 3" << qsizetype(3);
    QTest::newRow("below the rows: the selection stays") << "below" << qsizetype(5);
    QTest::newRow("on the border: the selection stays") << "border" << qsizetype(5);
}

void TestListBox::doubleClick()
{
    QFETCH(QString, where);
    QFETCH(qsizetype, selected);
    // Twenty rows would fill the viewport and the click meant for "below" would hit one of them,
    // so the list is cut to six.
    m_list->clear();
    for (int i = 0; i < 6; ++i) // fewer than the box shows
        m_list->append(QStringLiteral("10.0.0.%1:80").arg(i));
    m_list->setSelection(5);
    QSignalSpy doubled(m_box, &ListBox::doubleClicked);
    // Sent to the box itself: its lowest line of pixels belongs to the frame, outside the
    // viewport.
    if (where == QLatin1String("border"))
        QTest::mouseDClick(m_box, Qt::LeftButton, {}, QPoint(m_box->width() / 2, m_box->height() - 1));
    else if (where == QLatin1String("below"))
        QTest::mouseDClick(m_box->viewport(), Qt::LeftButton, {}, QPoint(10, m_box->viewport()->height() - 2));
    else
        QTest::mouseDClick(m_box->viewport(), Qt::LeftButton, {}, centreOf(3));
    // The signal comes once in all three cases, even where no row is hit; what differs is the
    // selection.
    QCOMPARE(doubled.count(), 1);
    QCOMPARE(m_list->selection(), selected);
    QTest::mouseDClick(m_box->viewport(), Qt::RightButton, {}, centreOf(1));
    QCOMPARE(doubled.count(), 1); // the left button's alone
}

void TestListBox::note_shownAsFarAsAnEntry()
{
    // A status token can be most of a reply's first block; the list keeps
    // its first few thousand characters, the box shows as much as of an
    // entry.
    const QString note = QStringLiteral("Status: ") + QString(10'000, u'v');
    m_list->noteLast(note);
    const qsizetype last = m_list->count() - 1;
    // The note is 8 + 10,000 characters long and is cut twice: the list keeps kLongestNote of
    // them, the box shows kShownChars.
    QCOMPARE(m_list->note(last), note.left(EntryNotes::kLongestNote));
    QCOMPARE(m_box->shownNote(last), note.left(Look::kShownChars));
    QCOMPARE(m_box->shownNote(0), QString());
    // Row 19 starts out of sight, and the tooltip is looked up by position, so the row must be
    // scrolled into the viewport first.
    m_box->scrollToRow(last);
    const QPoint at = m_box->rowRect(last).center();
    QHelpEvent help(QEvent::ToolTip, at, m_box->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(m_box->viewport(), &help);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), note.left(Look::kShownChars));
    QToolTip::hideText();
    // A screen reader is told the same.
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(m_box)->child(int(last));
    QVERIFY(row);
    QCOMPARE(row->text(QAccessible::Description), note.left(Look::kShownChars));
}

void TestListBox::keys_moveSelectionAndScroll()
{
    m_box->setFocus();
    QTest::keyClick(m_box, Qt::Key_Down);
    QCOMPARE(m_list->selection(), 0);
    QTest::keyClick(m_box, Qt::Key_End);
    QCOMPARE(m_list->selection(), 19);
    QVERIFY(m_box->firstVisibleRow() > 0);
    // The bottom of a QRect is its last line of pixels, so this holds only when the whole of row
    // 19 is in view.
    QVERIFY(m_box->rowRect(19).bottom() < m_box->viewport()->height());
    QTest::keyClick(m_box, Qt::Key_Home);
    QCOMPARE(m_list->selection(), 0);
    QCOMPARE(m_box->firstVisibleRow(), 0);
    // Up on the first row stays there; the selection does not wrap round to row 19.
    QTest::keyClick(m_box, Qt::Key_Up);
    QCOMPARE(m_list->selection(), 0);
}

void TestListBox::deleteKey_isReported_data()
{
    QTest::addColumn<qsizetype>("selection");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("reports");
    QTest::newRow("an entry selected") << qsizetype(3) << 0 << 1;
    QTest::newRow("none selected") << qsizetype(-1) << 0 << 1; // the handler decides
    QTest::newRow("keypad Delete") << qsizetype(3) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("Shift+Delete is not ours") << qsizetype(3) << int(Qt::ShiftModifier) << 0;
}

void TestListBox::deleteKey_isReported()
{
    QFETCH(qsizetype, selection);
    QFETCH(int, modifiers);
    QFETCH(int, reports);

    m_list->setSelection(selection);
    QSignalSpy deleted(m_box, &ListBox::deletePressed);
    QTest::keyClick(m_box, Qt::Key_Delete, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(deleted.count(), reports);
    QCOMPARE(m_list->count(), 20); // the box itself removes nothing
    QCOMPARE(m_list->selection(), selection);
}

void TestListBox::scrollRange_followsListInBatches()
{
    const int inSight = m_box->viewport()->height() / m_box->rowHeight();
    for (int i = 0; i < 100'000; ++i)
        m_list->append(QStringLiteral("x"));
    // The 100,000 new rows and init()'s 20, less those that fit. The bar counts in rows and
    // follows appends from the event loop, hence the wait; after clear() it must be right at once.
    QTRY_COMPARE(m_box->verticalScrollBar()->maximum(), 100'020 - inSight);
    m_list->clear();
    QCOMPARE(m_box->verticalScrollBar()->maximum(), 0);
    QCOMPARE(m_box->rowAt(QPoint(5, 5)), -1);
}

void TestListBox::listSelection_isWhatIsHighlighted()
{
    m_list->setSelection(1);
    const QImage shot = m_box->viewport()->grab().toImage();
    const QColor highlight = m_box->palette().color(QPalette::Highlight);
    // Taken three pixels from the right edge, clear of the short text. The height is scaled
    // because a grab is in device pixels: at a ratio of 2, y 20 of 150 becomes 40 of 300.
    QCOMPARE(
        shot.pixelColor(shot.width() - 3, centreOf(1).y() * shot.height() / m_box->viewport()->height()), highlight);
    QVERIFY(
        shot.pixelColor(shot.width() - 3, centreOf(5).y() * shot.height() / m_box->viewport()->height()) != highlight);
}

void TestListBox::fastChanges_repaintAtMostOnceAFrame()
{
    // As a run does it: the top row goes and the next is selected, with the
    // event loop turning in between.
    for (int i = 0; i < 2000; ++i)
        m_list->append(QStringLiteral("10.1.0.%1:80").arg(i));
    const int inSight = m_box->viewport()->height() / m_box->rowHeight();
    // Waits until the box has taken in the new rows, so that their painting is not counted below.
    QTRY_COMPARE(m_box->verticalScrollBar()->maximum(), 2020 - inSight);

    struct PaintCounter : QObject
    {
        int paints = 0;
        // Returns false so that the paint still reaches the viewport; the filter only counts.
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    m_box->viewport()->installEventFilter(&counter);
    QElapsedTimer clock;
    clock.start();
    // Runs 2019 times and leaves one row. With a repaint for each change the count would come near
    // that number.
    while (m_list->count() > 1) {
        m_list->remove(0);
        m_list->setSelection(0);
        QCoreApplication::processEvents();
    }
    const qint64 elapsedMs = clock.elapsed();
    // One paint for each whole refresh interval that passed, and two more for the intervals cut
    // off at either end.
    QVERIFY2(counter.paints <= elapsedMs / ListBox::kRefreshMs + 2,
        qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.paints).arg(elapsedMs)));
    m_box->viewport()->removeEventFilter(&counter);
    // Once the changes stop, the box takes in the list as it is.
    QTRY_COMPARE(m_box->verticalScrollBar()->maximum(), 0);
}

QTEST_MAIN(TestListBox)
#include "tst_listbox.moc"
