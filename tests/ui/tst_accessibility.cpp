// SPDX-License-Identifier: MIT
// What a screen reader learns of the main window, read through the same
// interfaces Qt's AT-SPI bridge reads.
#include "buttonlabel.h"
#include "fakes.h"
#include "filefixtures.h"
#include "frmproxy.h"
#include "listbox.h"
#include "listfileactions.h"
#include "scriptedfiledialog.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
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
};
QList<Told> s_told;

void listen(QAccessibleEvent *event)
{
    QAccessibleInterface *iface = event->accessibleInterface();
    QObject *object = event->object();
    if (iface && !object && iface->parent())
        object = iface->parent()->object();
    s_told.append({event->type(), object, iface ? iface->text(QAccessible::Name) : QString()});
}

// Counts how often anything asks for a list box's interface.
int s_listBoxQueries = 0;
QAccessibleInterface *countListBoxQueries(const QString &className, QObject *)
{
    if (className == QLatin1String("ListBox"))
        ++s_listBoxQueries;
    return nullptr;
}

QAccessibleInterface *of(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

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
    void changes_toldOnceARefresh();
    void inactive_costsNothing();

private:
    QTemporaryDir m_dir;
    ScriptedFileDialog *m_dialog = nullptr;
    RecordingMessageBox *m_messages = nullptr;
    frmproxy *m_window = nullptr;
};

void TestAccessibility::init()
{
    m_dialog = new ScriptedFileDialog;
    m_messages = new RecordingMessageBox;
    m_window = new frmproxy(m_dialog, m_messages);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestAccessibility::cleanup()
{
    QAccessible::installUpdateHandler(nullptr);
    s_told.clear();
    delete m_window;
    delete m_messages;
    delete m_dialog;
}

void TestAccessibility::labels_arePushButtons_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shown");

    const struct
    {
        const char *label;
        const char *name;
        bool shown;
    } rows[] = {
        {"lblproxy", "Main", true},
        {"Label3", "Working", true},
        {"Label4", "NonWorking", true},
        {"Label1", "Add URL", true},
        {"lblload", "Load", true},
        {"lblstart", "Start", true},
        {"lblstop", "Stop", true},
        {"lblclear", "Clear", true},
        {"Label2", "Website", true},
        {"lblsavew", "Save", false},
        {"lblclearw", "Clear", false},
        {"lblsavenw", "Save", false},
        {"lblclearnw", "Clear", false},
        {"lblmin", "Minimise", true},
        {"lblexit", "Close", true},
    };
    for (const auto &row : rows)
        QTest::newRow(row.label) << QString::fromLatin1(row.label) << QString::fromLatin1(row.name) << row.shown;
}

void TestAccessibility::labels_arePushButtons()
{
    QFETCH(QString, label);
    QFETCH(QString, name);
    QFETCH(bool, shown);

    auto *button = m_window->findChild<ButtonLabel *>(label);
    QVERIFY(button);
    QAccessibleInterface *iface = of(button);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->state().focusable, true);
    QCOMPARE(iface->state().invisible, !shown);
    QVERIFY(iface->actionInterface());
    QCOMPARE(iface->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());

    // The press goes through the click, as the handlers' own tests do.
    button->disconnect(m_window);
    QSignalSpy clicked(button, &ButtonLabel::clicked);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(clicked.count(), 1);
}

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
        const QAccessible::State state = of(box)->state();
        QVERIFY(state.invisible);
        QVERIFY(!state.focusable);
        QCOMPARE(box->focusPolicy(), Qt::NoFocus);
    }
}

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
    connect(&m_window->lists().List1, &ProxyList::countChanged, this, [&](qsizetype count) {
        seen.append({count, queue->childCount()});
    });
    m_window->lblload_Click();
    QTRY_VERIFY(!m_window->listFiles().isLoading());
    QCOMPARE(queue->childCount(), 3);
    QVERIFY(!seen.isEmpty());
    for (const auto &[count, children] : seen)
        QCOMPARE(children, int(count));
    const QStringList entries = {"10.0.0.1:80", "10.0.0.2:8080", "10.0.0.3:3128"};
    m_window->lists().List1.setSelection(1);
    for (int row = 0; row < 3; ++row) {
        QAccessibleInterface *item = queue->child(row);
        QVERIFY(item);
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->text(QAccessible::Name), entries[row]);
        QCOMPARE(item->state().selected, row == 1);
        QCOMPARE(queue->indexOfChild(item), row);
        QCOMPARE(item->parent(), queue);
    }
    QVERIFY(!queue->child(3));

    // Rows are positions: after a removal the second row is the third entry.
    QTest::mouseDClick(m_window->List1->viewport(), Qt::LeftButton, {}, m_window->List1->rowRect(0).center());
    QCOMPARE(queue->childCount(), 2);
    QCOMPARE(queue->child(1)->text(QAccessible::Name), entries[2]);
    QVERIFY(!queue->child(2));
}

void TestAccessibility::results_countRightAfterACheck()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    for (int i = 0; i < 3; ++i)
        m_window->lists().List1.append(QStringLiteral("127.0.0.1:%1").arg(port));

    QAccessibleInterface *failed = of(m_window->List3);
    QList<QPair<qsizetype, int>> seen;
    connect(&m_window->lists().List3, &ProxyList::countChanged, this, [&](qsizetype count) {
        seen.append({count, failed->childCount()});
    });
    m_window->lblstart_Click();
    QTRY_COMPARE(m_window->lists().List3.count(), 3);
    QCOMPARE(seen, (QList<QPair<qsizetype, int>>{{1, 1}, {2, 2}, {3, 3}}));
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
    m_window->List1->setFocus();
    s_told.clear();

    const auto toldOfQueue = [this](QAccessible::Event type) {
        return std::count_if(s_told.cbegin(), s_told.cend(),
            [&](const Told &told) { return told.type == type && told.object == m_window->List1; });
    };
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 2000; ++i) {
        queue.append(QStringLiteral("10.3.0.%1:80").arg(i));
        QCoreApplication::processEvents();
    }
    const qint64 elapsedMs = clock.elapsed();
    QTRY_VERIFY(toldOfQueue(QAccessible::TableModelChanged) > 0);
    QTRY_VERIFY(!m_window->List1->isRefreshPending());
    const auto resets = toldOfQueue(QAccessible::TableModelChanged);
    QVERIFY2(resets <= elapsedMs / ListBox::kRefreshMs + 3,
        qPrintable(QStringLiteral("%1 changes told in %2 ms").arg(resets).arg(elapsedMs)));

    // The entry the keyboard selects is announced as the focus.
    s_told.clear();
    QTest::keyClick(m_window->List1, Qt::Key_End);
    QTRY_VERIFY(toldOfQueue(QAccessible::Focus) > 0);
    const auto focus = std::find_if(s_told.cbegin(), s_told.cend(), [](const Told &told) {
        return told.type == QAccessible::Focus && told.name == QLatin1String("10.3.0.1999:80");
    });
    QVERIFY(focus != s_told.cend());
}

void TestAccessibility::inactive_costsNothing()
{
    if (QAccessible::isActive())
        QSKIP("an accessibility bridge is active");
    QAccessible::installFactory(countListBoxQueries);
    s_listBoxQueries = 0;
    for (int i = 0; i < 500; ++i) {
        m_window->lists().List1.append(QStringLiteral("10.4.0.%1:80").arg(i));
        m_window->lists().List1.setSelection(i);
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY(!m_window->List1->isRefreshPending());
    QAccessible::removeFactory(countListBoxQueries);
    QCOMPARE(s_listBoxQueries, 0);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
