// SPDX-License-Identifier: MIT
// What a screen reader learns of the main window, read through the same
// interfaces Qt's AT-SPI bridge reads.
#include "buttonlabel.h"
#include "fakedesktopsignals.h"
#include "filefixtures.h"
#include "frmlink.h"
#include "frmproxy.h"
#include "listbox.h"
#include "listfileactions.h"
#include "recordingmessagebox.h"
#include "runstatus.h"
#include "scriptedfiledialog.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The events the window sends while a test listens, as the bridge would get
// them.
struct Told
{
    QAccessible::Event type;
    QObject *object; // the widget, or for a row its list box
    QString name;
    int child; // the row an event about a row names, else -1
    QAccessible::Role role;
};
QList<Told> s_told;

// Update handler that copies each event into s_told as it comes, because the event and its
// interface need not outlive the call. Without an interface the name is empty and the role is
// NoRole.
void listen(QAccessibleEvent *event)
{
    QAccessibleInterface *iface = event->accessibleInterface();
    QObject *object = event->object();
    // A row has an interface but no QObject of its own, so the event is booked under the parent's
    // object, the list box.
    if (iface && !object && iface->parent())
        object = iface->parent()->object();
    s_told.append({event->type(), object, iface ? iface->text(QAccessible::Name) : QString(), event->child(),
        iface ? iface->role() : QAccessible::NoRole});
}

// Counts how often anything asks for a list box's interface.
int s_listBoxQueries = 0;
QAccessibleInterface *countListBoxQueries(const QString &className, QObject *)
{
    if (className == QLatin1String("ListBox"))
        ++s_listBoxQueries;
    // Null tells Qt that this factory has nothing to offer, so the lookup goes on and the count
    // changes no result.
    return nullptr;
}

QAccessibleInterface *of(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

// Each test gets a new window, dialog script and message recorder from init(), while m_dir and
// m_desktop are shared by all of them. Most tests read the window through of(), and those about
// events also install listen(), which works only while accessibility is active.
class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void labels_arePushButtons_data();
    void labels_arePushButtons();
    void press_runsTheClickHandler();
    void window_isAFrameNamedByItsCaption();
    void logo_hasAName();
    void hiddenBoxes_invisibleAndOutOfTheTabChain();
    void queue_entriesAreListItems_rightAfterALoad();
    void results_countRightAfterACheck();
    void window_childrenInReadingOrder();
    void checkedRows_describedByTheirNote();
    void runEnd_announced();
    void linkDialog_namedForWhatItAsks();
    void changes_toldOnceARefresh();
    void inactive_costsNothing();

private:
    QTemporaryDir m_dir;
    ScriptedFileDialog *m_dialog = nullptr;
    RecordingMessageBox *m_messages = nullptr;
    FakeDesktopSignals m_desktop;
    frmproxy *m_window = nullptr;
};

void TestAccessibility::init()
{
    m_dialog = new ScriptedFileDialog;
    m_messages = new RecordingMessageBox;
    m_window = new frmproxy(m_dialog, m_messages, nullptr, &m_desktop);
    m_window->show();
    // Visibility is part of what the tests read, so none starts before the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

// Runs after a failed test too, so no handler or recorded event carries over into the next one.
void TestAccessibility::cleanup()
{
    // The handler goes first, so that deleting the window adds nothing to s_told.
    QAccessible::installUpdateHandler(nullptr);
    s_told.clear();
    // The window was given pointers to the other two, so it is deleted before them.
    delete m_window;
    delete m_messages;
    delete m_dialog;
}

// One row per button, looked up by object name. The counts in the descriptions are 0 because a new
// window has empty lists. The four rows with shown false sit in Frame2 and Frame3, which are not
// the view the window starts with.
void TestAccessibility::labels_arePushButtons_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("shown");

    const struct
    {
        const char *label;
        const char *name;
        const char *description;
        bool shown;
    } rows[] = {
        {"lblproxy", "Main", "Proxies: 0", true},
        {"Label3", "Working", "Working Proxies: 0", true},
        {"Label4", "NonWorking", "Non Working Proxies: 0", true},
        {"Label1", "Add URL", "", true},
        {"lblload", "Load", "", true},
        {"lblstart", "Start", "", true},
        {"lblstop", "Stop", "", true},
        {"lblclear", "Clear", "Clear the queue", true},
        {"Label2", "Website", "", true},
        {"lblsavew", "Save", "Save the working list", false},
        {"lblclearw", "Clear", "Clear the working list", false},
        {"lblsavenw", "Save", "Save the not working list", false},
        {"lblclearnw", "Clear", "Clear the not working list", false},
        {"lblmin", "Minimise", "", true},
        {"lblexit", "Close", "", true},
    };
    for (const auto &row : rows)
        QTest::newRow(row.label) << QString::fromLatin1(row.label) << QString::fromLatin1(row.name)
                                 << QString::fromLatin1(row.description) << row.shown;
}

void TestAccessibility::labels_arePushButtons()
{
    QFETCH(QString, label);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(bool, shown);

    auto *button = m_window->findChild<ButtonLabel *>(label);
    QVERIFY(button);
    QAccessibleInterface *iface = of(button);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Description), description);
    QCOMPARE(iface->state().focusable, true);
    // Invisible is expected for buttons in a view that is not on top, yet they must still be
    // focusable and offer the press action.
    QCOMPARE(iface->state().invisible, !shown);
    QVERIFY(iface->actionInterface());
    QCOMPARE(iface->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());

    // The press goes through the click, as the handlers' own tests do.
    button->disconnect(m_window);
    // With the window disconnected, every row can be pressed, Close and Minimise included, and
    // only the spy notices.
    QSignalSpy clicked(button, &ButtonLabel::clicked);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Waits, so the click may come from the event loop as well as from inside doAction().
    QTRY_COMPARE(clicked.count(), 1);
}

// Keeps the connections that labels_arePushButtons() cuts, so a press on Label3 must really swap
// Frame1 for Frame2.
void TestAccessibility::press_runsTheClickHandler()
{
    of(m_window->Label3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(m_window->Frame2->isVisible());
    QVERIFY(!m_window->Frame1->isVisible());
}

void TestAccessibility::window_isAFrameNamedByItsCaption()
{
    QAccessibleInterface *iface = of(m_window);
    QCOMPARE(iface->role(), QAccessible::Window);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Gatelark - By Marrowby"));
}

void TestAccessibility::logo_hasAName()
{
    QAccessibleInterface *iface = of(m_window->Picture1);
    QCOMPARE(iface->role(), QAccessible::Graphic);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Gatelark logo"));
}

void TestAccessibility::hiddenBoxes_invisibleAndOutOfTheTabChain()
{
    for (QWidget *box : {static_cast<QWidget *>(m_window->Text1), static_cast<QWidget *>(m_window->Text2)}) {
        // The accessible state and the focus policy are checked apart: the first is what a screen
        // reader is told, the second is what keeps Tab from reaching the box.
        const QAccessible::State state = of(box)->state();
        QVERIFY(state.invisible);
        QVERIFY(!state.focusable);
        QCOMPARE(box->focusPolicy(), Qt::NoFocus);
    }
}

// Compares the list box's children with the list's own count at three moments: inside each
// countChanged signal, after the load and after a removal.
void TestAccessibility::queue_entriesAreListItems_rightAfterALoad()
{
    const QString path = m_dir.filePath(QStringLiteral("list.txt"));
    QVERIFY(writeFileBytes(path, "10.0.0.1:80\r\n10.0.0.2:8080\r\n10.0.0.3:3128\r\n"));
    m_dialog->answers = {path};

    QAccessibleInterface *queue = of(m_window->List1);
    QCOMPARE(queue->role(), QAccessible::List);
    QCOMPARE(queue->text(QAccessible::Name), QStringLiteral("Proxies"));
    QCOMPARE(queue->childCount(), 0);
    // Each entry counts the moment it lands, before any refresh of the box.
    QList<QPair<qsizetype, int>> seen;
    // Runs inside the signal, so it catches a child count that lags behind: a signal that carries
    // 2 must find two children already there.
    connect(&m_window->lists().List1, &ProxyList::countChanged, this, [&](qsizetype count) {
        seen.append({count, queue->childCount()});
    });
    m_window->lblload_Click();
    QTRY_VERIFY(!m_window->listFiles().isLoading());
    QCOMPARE(queue->childCount(), 3);
    // Without this the loop below would pass on an empty record and prove nothing.
    QVERIFY(!seen.isEmpty());
    for (const auto &[count, children] : seen)
        QCOMPARE(children, int(count));
    const QStringList entries = {"10.0.0.1:80", "10.0.0.2:8080", "10.0.0.3:3128"};
    // Selects the middle entry, so that the loop sees both a selected row and unselected ones on
    // either side.
    m_window->lists().List1.setSelection(1);
    for (int row = 0; row < 3; ++row) {
        QAccessibleInterface *item = queue->child(row);
        QVERIFY(item);
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->text(QAccessible::Name), entries[row]);
        QCOMPARE(item->state().selected, row == 1);
        // child() and indexOfChild() must be each other's inverse, or a reader that walks up from
        // a row would lose its place.
        QCOMPARE(queue->indexOfChild(item), row);
        QCOMPARE(item->parent(), queue);
    }
    // With three rows, 3 is the first index past the end, and it must give null rather than an
    // empty item.
    QVERIFY(!queue->child(3));

    // Rows are positions: after a removal the second row is the third entry.
    QTest::mouseDClick(m_window->List1->viewport(), Qt::LeftButton, {}, m_window->List1->rowRect(0).center());
    QCOMPARE(queue->childCount(), 2);
    QCOMPARE(queue->child(1)->text(QAccessible::Name), entries[2]);
    QVERIFY(!queue->child(2));
}

void TestAccessibility::results_countRightAfterACheck()
{
    // Listening and closing again yields a port number that was free a moment ago and that nobody
    // now answers on, so each check is refused quickly and without a network.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    // The three entries are equal on purpose or not, but each must be kept as a result of its own:
    // the test waits for a count of 3.
    for (int i = 0; i < 3; ++i)
        m_window->lists().List1.append(QStringLiteral("127.0.0.1:%1").arg(port));

    QAccessibleInterface *failed = of(m_window->List3);
    QList<QPair<qsizetype, int>> seen;
    connect(&m_window->lists().List3, &ProxyList::countChanged, this, [&](qsizetype count) {
        seen.append({count, failed->childCount()});
    });
    m_window->lblstart_Click();
    QTRY_COMPARE(m_window->lists().List3.count(), 3);
    // Each result must be signalled by itself with the child count already in step; two results
    // under one signal would leave a pair out and fail here.
    QCOMPARE(seen, (QList<QPair<qsizetype, int>>{{1, 1}, {2, 2}, {3, 3}}));
}

// Walks the accessible tree one level at a time, first the window's children and then those of
// each frame, and compares object names in order.
void TestAccessibility::window_childrenInReadingOrder()
{
    QAccessibleInterface *window = of(m_window);
    QStringList children;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface *child = window->child(i);
        QVERIFY(child);
        // Index and parent must agree with the walk down, since a reader moves in both directions.
        QCOMPARE(window->indexOfChild(child), i);
        QCOMPARE(child->parent(), window);
        // A child without a QObject is listed by its role number in brackets; the notification at
        // the end of the expected list is written the same way.
        children.append(child->object() ? child->object()->objectName() : QStringLiteral("(%1)").arg(child->role()));
    }
    // Top to bottom, left to right; the outline and the hidden boxes are not there.
    QCOMPARE(children,
        (QStringList{"lblbar", "lblmin", "lblexit", "lblproxy", "Label3", "Label4", "Frame1", "Frame2", "Frame3",
            "Picture1", QStringLiteral("(%1)").arg(QAccessible::Notification)}));
    for (QGroupBox *frame : {m_window->Frame1, m_window->Frame2, m_window->Frame3}) {
        QAccessibleInterface *view = of(frame);
        QStringList inView;
        for (int i = 0; i < view->childCount(); ++i)
            inView.append(view->child(i)->object()->objectName());
        const QStringList expected = frame == m_window->Frame1
            ? QStringList{"List1", "Label1", "lblload", "lblstart", "lblstop", "lblclear", "Label2"}
            : frame == m_window->Frame2 ? QStringList{"List2", "lblsavew", "lblclearw"}
                                        : QStringList{"List3", "lblsavenw", "lblclearnw"};
        QCOMPARE(inView, expected);
    }
}

void TestAccessibility::checkedRows_describedByTheirNote()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    m_window->lists().List1.append(QStringLiteral("127.0.0.1:%1").arg(port));
    // Has no colon, so it fails on its form alone, while the entry before it fails on the
    // connection. The two give different notes to compare.
    m_window->lists().List1.append(QStringLiteral("no-port"));
    // An entry still waiting in the queue has no note, so its description is empty.
    QCOMPARE(of(m_window->List1)->child(0)->text(QAccessible::Description), QString());
    m_window->lblstart_Click();
    QTRY_COMPARE(m_window->lists().List3.count(), 2);
    QAccessibleInterface *failed = of(m_window->List3);
    // Results are expected in queue order: row 0 is the refused port and row 1 is the malformed
    // entry.
    QCOMPARE(failed->child(0)->text(QAccessible::Description), QStringLiteral("Connection refused"));
    QCOMPARE(failed->child(1)->text(QAccessible::Description), QStringLiteral("Missing ':' between host and port"));
    QCOMPARE(failed->child(1)->text(QAccessible::Name), QStringLiteral("no-port"));
}

void TestAccessibility::runEnd_announced()
{
    // Installed before the run starts, so that the show event at its end is caught when there is a
    // bridge. The checks on the interface itself work either way.
    if (QAccessible::isActive())
        QAccessible::installUpdateHandler(listen);
    QAccessibleInterface *window = of(m_window);
    // The notification is the window's last child, as window_childrenInReadingOrder() also
    // expects.
    QAccessibleInterface *notification = window->child(window->childCount() - 1);
    QCOMPARE(notification->role(), QAccessible::Notification);
    QCOMPARE(notification->text(QAccessible::Name), QString());
    QVERIFY(notification->state().invisible); // nothing said yet

    m_window->lists().List1.append(QStringLiteral("no-port"));
    m_window->lblstart_Click();
    QTRY_VERIFY(!m_window->runStatus().isRunning());
    // The only entry has no port, so the run ends with 0 working and 1 not working.
    const QString said = QStringLiteral("Gatelark finished: 0 working, 1 not working");
    QCOMPARE(notification->text(QAccessible::Name), said);
    QVERIFY(!notification->state().invisible);
    if (!QAccessible::isActive())
        return; // the events go out only while a bridge listens (scripts/check-accessibility.sh)
    // Looks for a show event from a notification; its name was copied when the event came, so the
    // text must have been set by then.
    const auto shown = std::find_if(s_told.cbegin(), s_told.cend(), [&](const Told &told) {
        return told.type == QAccessible::ObjectShow && told.role == QAccessible::Notification;
    });
    QVERIFY(shown != s_told.cend());
    QCOMPARE(shown->name, said);
}

void TestAccessibility::linkDialog_namedForWhatItAsks()
{
    m_window->Label1_Click();
    frmlink *link = m_window->shownLinkDialog();
    QVERIFY(link);
    QAccessibleInterface *dialog = of(link);
    QCOMPARE(dialog->role(), QAccessible::Dialog);
    QCOMPARE(dialog->text(QAccessible::Name), QStringLiteral("Target URL"));
    QCOMPARE(link->windowTitle(), QStringLiteral("Form2")); // as designed, never seen
    QAccessibleInterface *entry = of(link->Text1);
    QCOMPARE(entry->role(), QAccessible::EditableText);
    QCOMPARE(entry->text(QAccessible::Name), QStringLiteral("URL"));
    // The prompt's second line lies under the entry box: its name is what shows.
    QCOMPARE(of(link->Label3)->text(QAccessible::Name), QStringLiteral("Please enter the URL"));
    link->close();
}

void TestAccessibility::changes_toldOnceARefresh()
{
    // Qt sends accessibility events only while a bridge listens: offscreen
    // there is none; scripts/check-accessibility.sh runs this test again under
    // AT-SPI in a real X server.
    if (!QAccessible::isActive())
        QSKIP("no accessibility bridge is active");
    QAccessible::installUpdateHandler(listen);
    ProxyList &queue = m_window->lists().List1;
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // Focus events need an active window and a focused list box; s_told is cleared afterwards so
    // that getting there is not counted.
    m_window->List1->setFocus();
    s_told.clear();

    // Matching on the object works for row events too, because listen() books them under the list
    // box.
    const auto toldOfQueue = [this](QAccessible::Event type) {
        return std::count_if(s_told.cbegin(), s_told.cend(),
            [&](const Told &told) { return told.type == type && told.object == m_window->List1; });
    };
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 2000; ++i) {
        queue.append(QStringLiteral("10.3.0.%1:80").arg(i));
        // Lets timers and paints run between the appends; without it the refreshes could not
        // happen during the loop and the limit would test little.
        QCoreApplication::processEvents();
    }
    const qint64 elapsedMs = clock.elapsed();
    QTRY_VERIFY(toldOfQueue(QAccessible::TableModelChanged) > 0);
    // Waits for the last refresh before counting, so that no late change is missed.
    QTRY_VERIFY(!m_window->List1->isRefreshPending());
    const auto resets = toldOfQueue(QAccessible::TableModelChanged);
    // Allows one change per refresh interval and three to spare, partly for refreshes after the
    // clock was read. If the loop took 500 ms and the interval were 50 ms, 13 would pass, far
    // below one for each of the 2000 appends.
    QVERIFY2(resets <= elapsedMs / ListBox::kRefreshMs + 3,
        qPrintable(QStringLiteral("%1 changes told in %2 ms").arg(resets).arg(elapsedMs)));

    // The entry the keyboard selects is announced as the focus.
    s_told.clear();
    // End goes to the last of 2000 rows, which is row 1999 counted from 0 and holds
    // 10.3.0.1999:80.
    QTest::keyClick(m_window->List1, Qt::Key_End);
    QTRY_VERIFY(toldOfQueue(QAccessible::Focus) > 0);
    const auto focus = std::find_if(s_told.cbegin(), s_told.cend(), [](const Told &told) {
        return told.type == QAccessible::Focus && told.name == QLatin1String("10.3.0.1999:80");
    });
    QVERIFY(focus != s_told.cend());
    QCOMPARE(focus->child, 1999); // the row it names
    QCOMPARE(focus->object, m_window->List1);
}

// The counterpart of changes_toldOnceARefresh(): with no bridge listening, 500 appends and
// selections must not make anything ask for the list box's interface, since building events for
// nobody would slow down long lists.
void TestAccessibility::inactive_costsNothing()
{
    if (QAccessible::isActive())
        QSKIP("an accessibility bridge is active");
    QAccessible::installFactory(countListBoxQueries);
    // The counter is a global, so it starts from 0 here whatever ran before.
    s_listBoxQueries = 0;
    for (int i = 0; i < 500; ++i) {
        m_window->lists().List1.append(QStringLiteral("10.4.0.%1:80").arg(i));
        m_window->lists().List1.setSelection(i);
        QCoreApplication::processEvents();
    }
    // A refresh that is still pending could also ask for the interface, so the factory stays in
    // place until it is done.
    QTRY_VERIFY(!m_window->List1->isRefreshPending());
    QAccessible::removeFactory(countListBoxQueries);
    QCOMPARE(s_listBoxQueries, 0);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
