// SPDX-License-Identifier: MIT
#include "buttonlabel.h"
#include "closequestion.h"
#include "entries.h"
#include "fakedesktopsignals.h"
#include "fakeproxyserver.h"
#include "filefixtures.h"
#include "frmlink.h"
#include "frmproxy.h"
#include "listbox.h"
#include "listfileactions.h"
#include "look.h"
#include "pendingevents.h"
#include "pixels.h"
#include "recordingmessagebox.h"
#include "runstatus.h"
#include "scriptedfiledialog.h"
#include "themes.h"
#include "titlebarlabel.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

using Behaviour = FakeProxyServer::Behaviour;

namespace {

// A picture, a list or a text box has no caption and gives an empty string, which is what
// controls_data() expects for those rows.
QString captionOf(QWidget *control)
{
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->text();
    if (auto *frame = qobject_cast<QGroupBox *>(control))
        return frame->title();
    return {};
}

void click(QWidget *label)
{
    QTest::mouseClick(label, Qt::LeftButton);
}

// Counts only visible dialogs, as a closed one may live on, hidden, until the event loop deletes
// it.
int shownLinkDialogs()
{
    int count = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        count += qobject_cast<frmlink *>(top) && top->isVisible() ? 1 : 0;
    return count;
}

// The question before closing, answered from the script.
class ScriptedCloseQuestion final : public CloseQuestion
{
public:
    bool closeAnyway() override
    {
        // Counted before whileOpen runs, so a test's hook already sees the question as asked.
        ++asked;
        // The hook is optional, and calling an empty std::function would throw. The answer is read
        // after the hook has run, so a hook may still change it.
        if (whileOpen)
            whileOpen();
        return answer;
    }

    int asked = 0;
    // False means Cancel: unless a test sets it, a window that asks stays open.
    bool answer = false;
    // Runs while the question is open, as events in its own loop would.
    std::function<void()> whileOpen;
};

// Gives a control's area in the coordinates of its window, which are those of a grabbed picture of
// the window. No local rectangle means the whole control. Frame1 stands at (8, 56), so its part
// (0, 0, 120, 12) becomes (8, 56, 120, 12).
QRect areaOf(QWidget *control, const QRect &local = {})
{
    const QRect area = local.isNull() ? control->rect() : local;
    return area.translated(control->mapTo(control->window(), QPoint()));
}

// Records the pages the window asks the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    // QDesktopServices calls this by its name, given as the string "open", so it has to stay a
    // slot that takes one QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// Lets a test table hold functions as a column type, as look_data() does. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(std::function<QVariant(frmproxy &)>)

class TestFrmProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void controls_data();
    void controls();
    void stacking_followsTable();
    void look_data();
    void look();
    void viewSwitching_data();
    void viewSwitching();
    void hiddenBoxes_lieOutsideClientArea();
    void endToEnd_loadAddUrlStartSaveReload();
    void addUrl_pastedUrl_reachesProxyWhole_data();
    void addUrl_pastedUrl_reachesProxyWhole();
    void start_onEmptyQueue_showsMessage();
    void lostResults_toldOnceWithTheirCount();
    void startDuringLoad_beginsWithFirstEntryThatLands_data();
    void startDuringLoad_beginsWithFirstEntryThatLands();
    void startDuringLoad_afterClear_letsTheCheckUnderWayFinish();
    void stopDuringSilentProxy_thenStart_checksSameEntry();
    void replyTimeout_filesSilentProxyAndGoesOn();
    void clearDuringRun_letsCheckFinish();
    void fastRun_logBoxFollowsWithoutRefillingEveryLine();
    void doubleClickInQueue_removesSelectedEntry_data();
    void doubleClickInQueue_removesSelectedEntry();
    void addUrlTwice_leavesOneDialog();
    void titleBar_anyButton_movesWindow_data();
    void titleBar_anyButton_movesWindow();
    void minimiseLabel_minimises();
    void websiteLabel_opensProductPage();
    void close_withDialogOpen_leavesNoWindow();
    void close_duringLoad_stopsLoad();
    void longEntry_loadPaintAndCheck_keepEveryCharacter();
    void startPressedManyTimes_duringRun_leavesOneConnection();
    void colours_readableOnEveryTheme_data();
    void colours_readableOnEveryTheme();
    void colours_backToTheLightTheme_samePixels();
    void colours_restoredWhenAThemeReplacesEveryPalette();
    void tab_followsReadingOrder_data();
    void tab_followsReadingOrder();
    void keys_clickLikeTheMouse_data();
    void keys_clickLikeTheMouse();
    void focusMark_onlyForTheKeyboardFocus();
    void deleteInQueue_removesSelectedEntry();
    void close_asksOnlyWithUnsavedResults_data();
    void close_asksOnlyWithUnsavedResults();
    void close_cancelled_runGoesOn();
    void close_byTheProgram_neverAsks();
    void run_launcherAndTooltipsFollowIt_captionStays_endTold_data();
    void run_launcherAndTooltipsFollowIt_captionStays_endTold();
    void stop_endsTheRunQuietly();
    void checkedEntries_showTheirNoteAsTooltip();
    void shortcuts_actLikeTheirLabels_data();
    void shortcuts_actLikeTheirLabels();
    void keyboardFocus_shownFromTheStart_spaceSelects();
    void linkDialog_belongsToTheWindow();
    void clearThenCtrlZ_putsTheResultsBackWhole();
    void drop_loadsListFilesInOrder_refusesTheRest_data();
    void drop_loadsListFilesInOrder_refusesTheRest();

private:
    // One folder for the whole run, removed with the test object. Several tests write "list.txt"
    // here, each before it loads it, so no test may count on what another left behind.
    QTemporaryDir m_dir;
    QPalette m_systemPalette;
    // These five are made by init() and deleted by cleanup() around every row, so no entry,
    // message or count of questions passes from one row to the next. They are not valid while a
    // _data slot runs.
    ScriptedFileDialog *m_dialog = nullptr;
    RecordingMessageBox *m_messages = nullptr;
    ScriptedCloseQuestion *m_question = nullptr;
    FakeDesktopSignals *m_desktop = nullptr;
    frmproxy *m_window = nullptr;
};

void TestFrmProxy::initTestCase()
{
    m_systemPalette = QApplication::palette();
}

// Runs before every row. If the window does not appear, the check fails here and Qt Test skips the
// row's test function but still calls cleanup().
void TestFrmProxy::init()
{
    m_dialog = new ScriptedFileDialog;
    m_messages = new RecordingMessageBox;
    m_question = new ScriptedCloseQuestion;
    m_desktop = new FakeDesktopSignals;
    m_window = new frmproxy(m_dialog, m_messages, m_question, m_desktop);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestFrmProxy::cleanup()
{
    // The window goes first: it was given the four helpers below and may still turn to them while
    // it is taken down.
    delete m_window;
    delete m_desktop;
    delete m_question;
    delete m_messages;
    delete m_dialog;
    QApplication::setPalette(m_systemPalette);
}

// Positions and sizes are in twips, 15 to the pixel, and those inside a frame count from the
// frame's corner. lblstart at 2520, 1080 with 1095 by 255 is therefore at (168, 72) in Frame1 and
// 73 by 17 pixels in size.
void TestFrmProxy::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("caption");

    const struct
    {
        const char *name;
        QRect twips;
        const char *caption;
    } rows[] = {
        {"Picture1", {120, 3720, 3705, 1065}, ""},
        {"Text2", {2640, 5400, 2415, 285}, ""},
        {"Text1", {240, 6120, 5295, 2325}, ""},
        {"Frame2", {120, 840, 3735, 2750}, "Working Proxies"},
        {"List2", {120, 240, 2295, 2370}, ""},
        {"lblsavew", {2520, 960, 1095, 255}, "Save"},
        {"lblclearw", {2520, 1560, 1095, 255}, "Clear"},
        {"Frame3", {120, 840, 3735, 2750}, "Non Working Proxies"},
        {"List3", {120, 240, 2295, 2370}, ""},
        {"lblsavenw", {2520, 960, 1095, 255}, "Save"},
        {"lblclearnw", {2520, 1560, 1095, 255}, "Clear"},
        {"Frame1", {120, 840, 3735, 2745}, "Proxies"},
        {"List1", {120, 240, 2295, 2370}, ""},
        {"Label1", {2520, 360, 1095, 255}, "Add URL"},
        {"lblload", {2520, 720, 1095, 255}, "Load"},
        {"lblstart", {2520, 1080, 1095, 255}, "Start"},
        {"lblstop", {2520, 1440, 1095, 255}, "Stop"},
        {"lblclear", {2520, 1800, 1095, 255}, "Clear"},
        {"Label2", {2520, 2160, 1095, 255}, "Website"},
        {"Shape1", {0, 240, 3975, 4695}, ""},
        {"lblexit", {3720, 0, 255, 255}, "X"},
        {"lblmin", {3360, 0, 255, 255}, "-"},
        {"lblbar", {0, 0, 3975, 255}, "Gatelark ver. 1.8"},
        {"Label4", {2760, 480, 1095, 255}, "NonWorking"},
        {"Label3", {1440, 480, 1095, 255}, "Working"},
        {"lblproxy", {120, 480, 1095, 255}, "Main"},
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.twips << QString::fromLatin1(row.caption);
}

// A control by the name the window's design gives it.
static QWidget *controlNamed(frmproxy *window, const QString &name)
{
    // Searches the frames too and not just the window's direct children. An unknown name gives
    // null, which controls() checks before it uses the result.
    return window->findChild<QWidget *>(name);
}

void TestFrmProxy::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);

    QWidget *control = controlNamed(m_window, name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), Look::twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    QCOMPARE(captionOf(control), caption);
}

void TestFrmProxy::stacking_followsTable()
{
    // Among siblings, a widget later in children() is drawn on top.
    const QList<QWidget *> windowLevel = {m_window->Picture1, m_window->Text2, m_window->Text1, m_window->Frame2,
        m_window->Frame3, m_window->Frame1, m_window->Shape1, m_window->lblexit, m_window->lblmin, m_window->lblbar,
        m_window->Label4, m_window->Label3, m_window->lblproxy};
    const QObjectList order = m_window->children();
    // The list runs from the topmost control down, while children() runs from the bottom up, so
    // each control needs a higher index than the one after it: Picture1 has to come later in
    // children() than Text2.
    for (qsizetype i = 1; i < windowLevel.size(); ++i)
        QVERIFY2(order.indexOf(windowLevel[i - 1]) > order.indexOf(windowLevel[i]),
            qPrintable(QStringLiteral("control %1 of the table is not above the next").arg(i - 1)));
}

void TestFrmProxy::look_data()
{
    // Each a row of its own, so that every one that differs is told.
    QTest::addColumn<std::function<QVariant(frmproxy &)>>("actual");
    QTest::addColumn<QVariant>("expected");
    using Read = std::function<QVariant(frmproxy &)>;
    // A row holds a function that reads the window and not the value itself, because the table is
    // filled before init() has made the window for the row. Both sides end up as QVariant, so
    // pointer shapes are cast to int to have the same type.
    const auto row
        = [](const char *name, Read actual, QVariant expected) { QTest::newRow(name) << actual << expected; };
    row(
        "window size", [](frmproxy &w) { return QVariant(w.size()); }, QSize(265, 330));
    row(
        "borderless", [](frmproxy &w) { return QVariant(bool(w.windowFlags() & Qt::FramelessWindowHint)); }, true);
    row(
        "caption", [](frmproxy &w) { return QVariant(w.windowTitle()); }, QStringLiteral("Gatelark - By Marrowby"));
    row(
        "window colour", [](frmproxy &w) { return QVariant(w.palette().color(QPalette::Window)); },
        QColor(255, 192, 128));
    row(
        "Start label colour", [](frmproxy &w) { return QVariant(w.lblstart->palette().color(QPalette::Window)); },
        QColor(255, 128, 0));
    row(
        "X label colour", [](frmproxy &w) { return QVariant(w.lblexit->palette().color(QPalette::Window)); },
        QColor(255, 128, 0));
    row(
        "title bar colour", [](frmproxy &w) { return QVariant(w.lblbar->palette().color(QPalette::Window)); },
        QColor(255, 128, 0));
    // The number is captured by value: the function runs long after this loop has ended.
    for (const int list : {1, 2, 3}) {
        row(
            qPrintable(QStringLiteral("List%1 colour").arg(list)),
            [list](frmproxy &w) {
                ListBox *box = list == 1 ? w.List1 : list == 2 ? w.List2 : w.List3;
                return QVariant(box->palette().color(QPalette::Base));
            },
            QColor(255, 224, 192));
    }
    row(
        "Working in black", [](frmproxy &w) { return QVariant(w.Label3->palette().color(QPalette::WindowText)); },
        QColor(0, 0, 0));
    row(
        "label font size", [](frmproxy &w) { return QVariant(w.lblstart->font().pointSizeF()); }, 8.25);
    row(
        "minimise font size", [](frmproxy &w) { return QVariant(w.lblmin->font().pointSizeF()); }, 12.0);
    row(
        "font family",
        [](frmproxy &w) {
            const QString family = QFontInfo(w.List1->font()).family();
            return QVariant(family == QLatin1String("Verdana") || family == QLatin1String("DejaVu Sans"));
        },
        true);
    row(
        "window icon", [](frmproxy &w) { return QVariant(!w.windowIcon().isNull()); }, true);
    row(
        "banner", [](frmproxy &w) { return QVariant(!w.Picture1->pixmap().isNull()); }, true);
    // Picture1 is 3705 by 1065 twips, which is 247 by 71 pixels; a border of one pixel on each
    // side leaves 245 by 69 for the picture.
    row(
        "banner size", [](frmproxy &w) { return QVariant(w.Picture1->contentsRect().size()); }, QSize(245, 69));
    row(
        "label pointer", [](frmproxy &w) { return QVariant(int(w.lblstart->cursor().shape())); },
        int(Qt::UpArrowCursor));
    row(
        "window pointer", [](frmproxy &w) { return QVariant(int(w.cursor().shape())); }, int(Qt::BitmapCursor));
    row(
        "window pointer's hot spot", [](frmproxy &w) { return QVariant(w.cursor().hotSpot()); }, QPoint(0, 0));
    row(
        "title bar pointer", [](frmproxy &w) { return QVariant(int(w.lblbar->cursor().shape())); },
        int(Qt::BitmapCursor));
}

void TestFrmProxy::look()
{
    QFETCH(std::function<QVariant(frmproxy &)>, actual);
    QFETCH(QVariant, expected);
    QCOMPARE(actual(*m_window), expected);
}

void TestFrmProxy::viewSwitching_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Working") << "Label3"
                             << "Frame2";
    QTest::newRow("NonWorking") << "Label4"
                                << "Frame3";
    QTest::newRow("Main") << "lblproxy"
                          << "Frame1";
}

// The numbers of labels and frames do not match: Label3 shows Frame2, Label4 shows Frame3 and
// lblproxy shows Frame1. Exactly the named frame may be visible after the click.
void TestFrmProxy::viewSwitching()
{
    QFETCH(QString, label);
    QFETCH(QString, shown);

    QVERIFY(m_window->Frame1->isVisible()); // the queue view when the window opens
    QVERIFY(!m_window->Frame2->isVisible() && !m_window->Frame3->isVisible());
    // An entry in the queue shows that changing the view only changes what is seen and leaves the
    // lists alone.
    m_window->lists().List1.append(QStringLiteral("a:1"));
    click(controlNamed(m_window, label));
    for (const char *frame : {"Frame1", "Frame2", "Frame3"})
        QCOMPARE(controlNamed(m_window, QLatin1String(frame))->isVisible(), shown == QLatin1String(frame));
    QCOMPARE(m_window->lists().List1.count(), 1);
}

// The two boxes hold the target URL and the log for the program without ever being seen. By their
// table rows they start at y 360 and y 408, below a window that is 330 pixels high.
void TestFrmProxy::hiddenBoxes_lieOutsideClientArea()
{
    for (QWidget *box : {static_cast<QWidget *>(m_window->Text1), static_cast<QWidget *>(m_window->Text2)}) {
        QVERIFY(!box->isVisible());
        QVERIFY(box->y() >= m_window->height());
    }
    QVERIFY(m_window->Text2->text().isEmpty());
    QVERIFY(m_window->Text1->toPlainText().isEmpty());
}

// Goes the whole way through the window with the mouse, and with real connections to proxies on
// this machine: load a list, set the URL, run, save both results and load one of them again. The
// steps build on each other, so the first failure ends the test.
void TestFrmProxy::endToEnd_loadAddUrlStartSaveReload()
{
    FakeProxyServer working1(Behaviour::Reply, "HTTP/1.0 200 OK\r\n\r\n");
    FakeProxyServer refusing(Behaviour::Reply, "HTTP/1.1 403 Forbidden\r\n\r\n");
    FakeProxyServer working2(Behaviour::Reply, "HTTP/1.1 200 Connection established\r\n\r\n");
    QVERIFY(working1.listen() && refusing.listen() && working2.listen());
    const quint16 closedPort = refusedPort();
    const QString w1 = QStringLiteral("127.0.0.1:%1").arg(working1.port());
    const QString nw = QStringLiteral("127.0.0.1:%1").arg(refusing.port());
    const QString rf = QStringLiteral("127.0.0.1:%1").arg(closedPort);
    const QString w2 = QStringLiteral("127.0.0.1:%1").arg(working2.port());
    const QString list = m_dir.filePath(QStringLiteral("fleet.txt"));
    // The file covers what loading has to cope with: spaces around host and port are dropped, a
    // comma separates two entries on one line, and an entry without a port is kept. The port with
    // a leading zero stays as written in the queue.
    QVERIFY(writeFileBytes(list,
        (QStringLiteral(" 127.0.0.1 : %1 \r\n%2\r\n%3, no-port-here\r\n127.0.0.1:0%4\r\n")
                .arg(working1.port())
                .arg(nw, rf)
                .arg(working2.port()))
            .toLatin1()));

    m_dialog->answers = {list};
    click(m_window->lblload);
    // The entries arrive through the event loop after the click, so the comparison is tried until
    // they are there.
    QTRY_COMPARE(entriesOf(m_window->lists().List1),
        (QStringList{w1, nw, rf, "no-port-here", QStringLiteral("127.0.0.1:0%1").arg(working2.port())}));

    click(m_window->Label1);
    frmlink *link = m_window->shownLinkDialog();
    QVERIFY(link);
    QTest::keyClicks(link->Text1, QStringLiteral("example.com/check"));
    click(link->Label1);
    QTRY_VERIFY(!m_window->shownLinkDialog());
    QCOMPARE(m_window->Text2->text(), QStringLiteral("http://example.com/check"));

    click(m_window->lblstart);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->lists().List1.count(), 0, 10'000);
    // Both lists keep the order of the queue. The last entry went in with a leading zero before
    // its port and is filed without it, as it equals w2 here.
    QCOMPARE(entriesOf(m_window->lists().List2), (QStringList{w1, w2}));
    QCOMPARE(entriesOf(m_window->lists().List3), (QStringList{nw, rf, "no-port-here"}));
    const QByteArray request = "GET http://example.com/check HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n\r\n";
    // Each proxy got exactly one request, with the full URL in the request line, as a client sends
    // it to a proxy.
    QCOMPARE(working1.requests(), QList<QByteArray>{request});
    QCOMPARE(working2.requests(), QList<QByteArray>{request});
    QString shownLog = m_window->log().text();
    // The log ends its lines with CR LF, while the text box gives its content back with LF alone,
    // so one side has to be converted before they can be compared.
    shownLog.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The box follows the log with a delay, so it may need a moment to catch up.
    QTRY_COMPARE(m_window->Text1->toPlainText(), shownLog);
    // The entry with the leading zero is the last in the file and so the last to be checked. Its
    // lines therefore end the log, again with the plain port number.
    QVERIFY(m_window->log().text().endsWith(
        QStringLiteral("127.0.0.1 port %1 working...\r\nProxy lag: 0 seconds...\r\nDisconnected...\r\n")
            .arg(working2.port())));

    const QString savedWorking = m_dir.filePath(QStringLiteral("working.pxy"));
    const QString savedFailing = m_dir.filePath(QStringLiteral("failing.txt"));
    // The two answers are used in order, the first by the save of the working list and the second
    // by the other. The second save is started without waiting for the first.
    m_dialog->answers = {savedWorking, savedFailing};
    click(m_window->Label3);
    click(m_window->lblsavew);
    click(m_window->Label4);
    click(m_window->lblsavenw);
    QTRY_VERIFY(!m_window->listFiles().isSaving());
    // Every entry ends with CR LF, the last one too, so the file can be read back line by line.
    QCOMPARE(fileBytes(savedWorking), (w1 + QLatin1String("\r\n") + w2 + QLatin1String("\r\n")).toLatin1());
    QCOMPARE(
        fileBytes(savedFailing), (nw + QLatin1String("\r\n") + rf + QLatin1String("\r\nno-port-here\r\n")).toLatin1());
    QVERIFY(m_messages->shown.isEmpty());

    m_dialog->answers = {savedWorking};
    click(m_window->lblproxy);
    click(m_window->lblload);
    // The run emptied the queue, so after the load it holds just what was saved, and it must equal
    // the working list entry by entry.
    QTRY_COMPARE(entriesOf(m_window->lists().List1), entriesOf(m_window->lists().List2));
}

void TestFrmProxy::addUrl_pastedUrl_reachesProxyWhole_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("url"); // the target URL box
    QTest::addColumn<QByteArray>("target"); // as the request line carries it

    // Each part of the URL goes out in its own form: the host as Punycode, the path letter U+044F
    // as its UTF-8 bytes %D1%8F, and U+00E9 in the query as the single byte E9. The pasted line
    // end is dropped.
    const QString idn = QString::fromUtf16(u"\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444/\u044f?q=\u00e9");
    QTest::newRow("line end and IDN") << idn + QStringLiteral("\r\n") << QStringLiteral("http://") + idn
                                      << QByteArray("http://xn--e1afmkfd.xn--p1ai/%D1%8F?q=\xe9");
    const QByteArray longest(frmlink::kMaxEntryLength, 'x');
    QTest::newRow("the longest") << QString::fromLatin1(longest) << QString::fromLatin1("http://" + longest)
                                 << "http://" + longest;
}

void TestFrmProxy::addUrl_pastedUrl_reachesProxyWhole()
{
    QFETCH(QString, pasted);
    QFETCH(QString, url);
    QFETCH(QByteArray, target);
    FakeProxyServer proxy(Behaviour::Reply, "HTTP/1.0 200 OK\r\n\r\n");
    QVERIFY(proxy.listen());
    m_window->lists().List1.append(QStringLiteral("127.0.0.1:%1").arg(proxy.port()));

    click(m_window->Label1);
    frmlink *link = m_window->shownLinkDialog();
    QVERIFY(link);
    QApplication::clipboard()->setText(pasted);
    link->Text1->paste();
    click(link->Label1);
    QTRY_VERIFY(!m_window->shownLinkDialog());
    // Compared by length first, so that a cut URL shows up as two numbers and not as two very long
    // strings.
    QCOMPARE(m_window->Text2->text().size(), url.size());
    QCOMPARE(m_window->Text2->text(), url);

    click(m_window->lblstart);
    QTRY_COMPARE(m_window->lists().List2.count(), 1);
    // The whole request is compared, so a line end that got through in the URL would show as an
    // extra header line.
    QCOMPARE(
        proxy.requests(), QList<QByteArray>{"GET " + target + " HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n\r\n"});
    QVERIFY(m_messages->shown.isEmpty());
}

void TestFrmProxy::startDuringLoad_beginsWithFirstEntryThatLands_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("stopBeforeLanding");
    QTest::addColumn<int>("checked");
    QTest::addColumn<int>("emptyQueueMessages");
    // The placeholder stays in the table, since the port is found only when the test runs. There
    // it is replaced in all three lines at once.
    const QByteArray three = QByteArray("127.0.0.1:%1\r\n").repeated(3);
    QTest::newRow("entries land") << three << false << 3 << 0;
    // Nothing ever lands: Start says so once the load is over.
    QTest::newRow("empty file") << QByteArray() << false << 0 << 1;
    QTest::newRow("stopped before they land") << three << true << 0 << 0;
}

// Start is pressed while the load is under way and the queue still empty. The press has to be
// remembered: the run begins when the first entry lands, the message comes if none does, and a
// Stop in between cancels it.
void TestFrmProxy::startDuringLoad_beginsWithFirstEntryThatLands()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, stopBeforeLanding);
    QFETCH(int, checked);
    QFETCH(int, emptyQueueMessages);
    const QString path = m_dir.filePath(QStringLiteral("list.txt"));
    QVERIFY(writeFileBytes(path, file.replace("%1", QByteArray::number(refusedPort()))));
    m_dialog->answers = {path};
    click(m_window->lblload);
    // Nothing lands outside the event loop: the queue is still empty here.
    QVERIFY(m_window->listFiles().isLoading());
    QCOMPARE(m_window->lists().List1.count(), 0);
    click(m_window->lblstart);
    if (stopBeforeLanding)
        click(m_window->lblstop);
    // No message yet: as long as the load runs, an empty queue is no reason to complain.
    QVERIFY(m_messages->shown.isEmpty());
    QTRY_VERIFY(!m_window->listFiles().isLoading());
    QTRY_COMPARE(m_window->lists().List3.count(), checked);
    // In the rows that expect no check the count is right from the start, so the wait above
    // returns at once. Delivering what is queued gives an unwanted check the time to show itself
    // before the count is read again.
    deliverPendingEvents();
    QCOMPARE(m_window->lists().List3.count(), checked);
    // What was not checked has to remain in the queue: 3 - 3 = 0 in the first row, 3 - 0 = 3 in
    // the stopped one, and nothing for the empty file.
    QCOMPARE(m_window->lists().List1.count(), file.count("\r\n") - checked);
    QCOMPARE(m_messages->shown.size(), emptyQueueMessages);
    if (emptyQueueMessages)
        QCOMPARE(m_messages->shown[0].text, QStringLiteral("Enter atleast one proxy server to check"));
}

void TestFrmProxy::startDuringLoad_afterClear_letsTheCheckUnderWayFinish()
{
    // The queue cleared during its only check, which goes on; Start pressed
    // while a load is under way waits for it. Its entries land before the
    // proxy answers: the check is not begun again, its entry is filed, and
    // the run goes on with what landed.
    FakeProxyServer slow(Behaviour::ReplyWhenTold, "HTTP/1.0 200 OK\r\n\r\n");
    QVERIFY(slow.listen());
    const QString entry = QStringLiteral("127.0.0.1:%1").arg(slow.port());
    m_window->lists().List1.append(entry);
    click(m_window->lblstart);
    QTRY_COMPARE(slow.waitingCount(), 1);
    click(m_window->lblclear);
    const QString path = m_dir.filePath(QStringLiteral("list.txt"));
    QVERIFY(writeFileBytes(
        path, QByteArray("127.0.0.1:%1\r\n").repeated(3).replace("%1", QByteArray::number(refusedPort()))));
    m_dialog->answers = {path};
    click(m_window->lblload);
    QCOMPARE(m_window->lists().List1.count(), 0);
    click(m_window->lblstart);
    QTRY_VERIFY(!m_window->listFiles().isLoading());
    deliverPendingEvents();
    QCOMPARE(slow.connectionCount(), 1);
    QCOMPARE(slow.openConnectionCount(), 1); // not cut
    QCOMPARE(m_window->lists().List1.count(), 3);

    slow.answerWaiting();
    QTRY_COMPARE(m_window->lists().List3.count(), 3);
    QCOMPARE(entriesOf(m_window->lists().List2), QStringList{entry});
    QCOMPARE(m_window->lists().List1.count(), 0);
    QCOMPARE(slow.connectionCount(), 1);
    QVERIFY(m_messages->shown.isEmpty());
}

// With no load under way there is nothing to wait for, so the message is up by the time the click
// returns, unlike in the test above.
void TestFrmProxy::start_onEmptyQueue_showsMessage()
{
    click(m_window->lblstart);
    QCOMPARE(m_messages->shown.size(), 1);
    QCOMPARE(m_messages->shown[0].text, QStringLiteral("Enter atleast one proxy server to check"));
    QCOMPARE(m_messages->shown[0].caption, QStringLiteral("Error"));
    QCOMPARE(m_messages->shown[0].icon, MessageBox::Icon::Critical);
}

void TestFrmProxy::lostResults_toldOnceWithTheirCount()
{
    // As the run reports results it could not keep for want of memory: one
    // box from the event loop for all reported before it shows, one more
    // for those reported while it is up.
    CheckEngine &engine = m_window->engine();
    m_messages->whileShown = [&] {
        if (m_messages->shown.size() == 1)
            Q_EMIT engine.resultsLost(2);
    };
    for (int i = 0; i < 3; ++i)
        Q_EMIT engine.resultsLost(1);
    QVERIFY(m_messages->shown.isEmpty());
    QTRY_COMPARE(m_messages->shown.size(), 2);
    deliverPendingEvents();
    QCOMPARE(m_messages->shown.size(), 2);
    const auto told = [](int lost) {
        return QStringLiteral("Not enough memory to keep every result: %1 of the checked proxies are in neither "
                              "result list.")
            .arg(lost);
    };
    QCOMPARE(m_messages->shown[0].text, told(3));
    QCOMPARE(m_messages->shown[1].text, told(2));
    QCOMPARE(m_messages->shown[0].caption, QStringLiteral("Gatelark"));
    QCOMPARE(m_messages->shown[0].icon, MessageBox::Icon::Warning);
    QCOMPARE(m_messages->mostOpenAtOnce, 1);
}

void TestFrmProxy::stopDuringSilentProxy_thenStart_checksSameEntry()
{
    FakeProxyServer silent(Behaviour::Silent);
    QVERIFY(silent.listen());
    const QString entry = QStringLiteral("127.0.0.1:%1").arg(silent.port());
    m_window->lists().List1.append(entry);
    click(m_window->lblstart);
    QTRY_COMPARE(silent.requests().size(), 1);
    // Waits until the proxy has read something of the request, so that Stop falls in the middle of
    // a check and not before it has begun.
    QTRY_VERIFY(!silent.requests().constFirst().isEmpty());
    click(m_window->lblstop);
    click(m_window->lblstart);
    QTRY_COMPARE(silent.connectionCount(), 2);
    // An entry leaves the queue only when its check ends. A stopped check files it nowhere, so the
    // second Start finds the same entry on top.
    QCOMPARE(entriesOf(m_window->lists().List1), QStringList{entry});
    QCOMPARE(m_window->log().text().count(QLatin1String("Connecting to 127.0.0.1")), 2);
    QCOMPARE(m_window->lists().List2.count() + m_window->lists().List3.count(), 0);
    // The proxy is a local and goes before cleanup() deletes the window, so the check still
    // waiting for it is ended first.
    click(m_window->lblstop);
}

void TestFrmProxy::replyTimeout_filesSilentProxyAndGoesOn()
{
    // As gatelark --reply-timeout 0.2 sets it: the silent proxy is given up,
    // through the real client, and the run goes on to the next entry.
    FakeProxyServer silent(Behaviour::Silent);
    FakeProxyServer working(Behaviour::Reply, "HTTP/1.0 200 OK\r\n\r\n");
    QVERIFY(silent.listen() && working.listen());
    const QString silentEntry = QStringLiteral("127.0.0.1:%1").arg(silent.port());
    const QString workingEntry = QStringLiteral("127.0.0.1:%1").arg(working.port());
    // 200 is the time in milliseconds that a proxy has to reply, 0.2 seconds. The second part of
    // the rule stays empty.
    m_window->setReplyRule({200, {}});
    m_window->lists().List1.append(silentEntry);
    m_window->lists().List1.append(workingEntry);
    click(m_window->lblstart);
    QTRY_COMPARE(entriesOf(m_window->lists().List2), QStringList{workingEntry});
    // Needs no wait of its own: entries are checked in order, so the silent one was filed before
    // the working one could be.
    QCOMPARE(entriesOf(m_window->lists().List3), QStringList{silentEntry});
    // Giving up on a reply must also close the connection, or every silent proxy in a long list
    // would keep one open.
    QTRY_COMPARE(silent.openConnectionCount(), 0);
}

void TestFrmProxy::clearDuringRun_letsCheckFinish()
{
    FakeProxyServer slow(Behaviour::DelayedReply, "HTTP/1.0 200 OK\r\n\r\n");
    // Long enough for the Clear below to fall between the request and its reply.
    slow.setDelayMs(300);
    QVERIFY(slow.listen());
    const QString entry = QStringLiteral("127.0.0.1:%1").arg(slow.port());
    for (int i = 0; i < 3; ++i)
        m_window->lists().List1.append(entry);
    click(m_window->lblstart);
    QTRY_COMPARE(slow.requests().size(), 1);
    // Clear empties the queue, the entry under check included. That check still runs to its end
    // and is filed, but there is no next entry for the run to go on with.
    click(m_window->lblclear);
    QCOMPARE(m_window->lists().List1.count(), 0);
    QTRY_COMPARE(m_window->lists().List2.count(), 1);
    deliverPendingEvents(); // a next check would have connected by now
    QCOMPARE(slow.connectionCount(), 1);
    QVERIFY(m_window->log().text().endsWith(QLatin1String("Disconnected...\r\n")));
}

void TestFrmProxy::fastRun_logBoxFollowsWithoutRefillingEveryLine()
{
    // Refused at once, so the checks follow each other as fast as they can.
    const QString entry = QStringLiteral("127.0.0.1:%1").arg(refusedPort());
    constexpr int checks = 300;
    for (int i = 0; i < checks; ++i)
        m_window->lists().List1.append(entry);
    // Each refill of the log box emits textChanged, so the spy counts how often the box was
    // written during the run.
    QSignalSpy refills(m_window->Text1, &QPlainTextEdit::textChanged);
    QElapsedTimer clock;
    clock.start();
    click(m_window->lblstart);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->lists().List3.count(), checks, 20'000);
    const qint64 elapsedMs = clock.elapsed();
    // Allows one refill per interval of kLogMirrorMs and two on top, as the division drops the
    // part interval and the first and last refill need not fit into it. With an interval of 100
    // ms, a run of 950 ms could have 9 + 2 = 11, far fewer than the 300 checks.
    QVERIFY2(refills.count() <= elapsedMs / frmproxy::kLogMirrorMs + 2,
        qPrintable(QStringLiteral("%1 refills in %2 ms").arg(refills.count()).arg(elapsedMs)));
    QString shownLog = m_window->log().text();
    shownLog.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QVERIFY(shownLog.endsWith(QLatin1String("Disconnected...\n")));
    // The last lines may still wait for their refill when the final entry is filed. They have to
    // reach the box in the end.
    QTRY_COMPARE(m_window->Text1->toPlainText(), shownLog);
}

void TestFrmProxy::doubleClickInQueue_removesSelectedEntry_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<qsizetype>("selected"); // before the double-click
    QTest::addColumn<QStringList>("left");
    QTest::newRow("on an entry") << "row 1" << qsizetype(-1) << QStringList{"a:1", "c:3"};
    QTest::newRow("on another entry than the selected") << "row 1" << qsizetype(2) << QStringList{"a:1", "c:3"};
    QTest::newRow("below the entries") << "below" << qsizetype(0) << QStringList{"b:2", "c:3"};
    QTest::newRow("on the border") << "border" << qsizetype(2) << QStringList{"a:1", "b:2"};
    QTest::newRow("below, nothing selected") << "below" << qsizetype(-1) << QStringList{"a:1", "b:2", "c:3"};
}

void TestFrmProxy::doubleClickInQueue_removesSelectedEntry()
{
    QFETCH(QString, where);
    QFETCH(qsizetype, selected);
    QFETCH(QStringList, left);
    for (const char *entry : {"a:1", "b:2", "c:3"})
        m_window->lists().List1.append(QString::fromLatin1(entry));
    m_window->lists().List1.setSelection(selected);
    ListBox *queue = m_window->List1;
    if (where == QLatin1String("border"))
        QTest::mouseDClick(queue, Qt::LeftButton, {}, QPoint(queue->width() / 2, queue->height() - 1));
    else if (where == QLatin1String("below"))
        QTest::mouseDClick(queue->viewport(), Qt::LeftButton, {}, QPoint(10, queue->viewport()->height() - 2));
    else
        QTest::mouseDClick(queue->viewport(), Qt::LeftButton, {}, queue->rowRect(1).center());
    QCOMPARE(entriesOf(m_window->lists().List1), left);
    const qsizetype count = m_window->lists().List1.count();
    m_window->List1_DblClick(); // nothing selected now
    QCOMPARE(m_window->lists().List1.count(), count);
}

void TestFrmProxy::addUrlTwice_leavesOneDialog()
{
    click(m_window->Label1);
    click(m_window->Label1);
    QCOMPARE(shownLinkDialogs(), 1);
    QVERIFY(m_window->isEnabled()); // modeless: the window stays usable
    // The dialog is still open at this point, and the window behind it has to react to the click.
    click(m_window->Label3);
    QVERIFY(m_window->Frame2->isVisible());
}

void TestFrmProxy::titleBar_anyButton_movesWindow_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("left") << Qt::LeftButton << Qt::KeyboardModifiers();
    QTest::newRow("right") << Qt::RightButton << Qt::KeyboardModifiers();
    QTest::newRow("middle with shift") << Qt::MiddleButton << Qt::KeyboardModifiers(Qt::ShiftModifier);
}

void TestFrmProxy::titleBar_anyButton_movesWindow()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    const QPoint before = m_window->pos();
    QTest::mousePress(m_window->lblbar, button, modifiers, QPoint(50, 8));
    QTest::mouseMove(m_window->lblbar, QPoint(80, 28));
    QTest::mouseRelease(m_window->lblbar, button, modifiers, QPoint(80, 28));
    // The window moves by as much as the pointer did since the press: from (50, 8) to (80, 28) is
    // 30 to the right and 20 down. The position is waited for, as the window system may carry out
    // the move later.
    QTRY_COMPARE(m_window->pos(), before + QPoint(30, 20));
}

void TestFrmProxy::minimiseLabel_minimises()
{
    click(m_window->lblmin);
    // The window state is a set of flags, so only the minimised bit is tested.
    QTRY_VERIFY(m_window->windowState() & Qt::WindowMinimized);
}

void TestFrmProxy::websiteLabel_opensProductPage()
{
    UrlRecorder recorder;
    // Takes over https addresses for the time of the click, so the page goes to the recorder and
    // no browser opens.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    click(m_window->Label2);
    // Taken back before the comparison, which returns from the test when it fails. A handler left
    // in place would point to a recorder that no longer exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl(frmproxy::kProductPageUrl)});
}

void TestFrmProxy::close_withDialogOpen_leavesNoWindow()
{
    click(m_window->Label1);
    QCOMPARE(shownLinkDialogs(), 1);
    // There are no results, so the X label closes without a question. The dialog opened from the
    // window has to go with it.
    click(m_window->lblexit);
    QVERIFY(!m_window->isVisible());
    // With no window left shown, the application's last-window rule ends it.
    // Both iterators must come from one list: each topLevelWidgets() call
    // returns a new one.
    QTRY_VERIFY([] {
        const QWidgetList tops = QApplication::topLevelWidgets();
        return std::none_of(tops.cbegin(), tops.cend(), [](QWidget *top) { return top->isVisible(); });
    }());
}

void TestFrmProxy::close_duringLoad_stopsLoad()
{
    const QString path = m_dir.filePath(QStringLiteral("list.txt"));
    const QString after = m_dir.filePath(QStringLiteral("after.txt"));
    QVERIFY(writeFileBytes(path, "10.0.0.1:80\r\n10.0.0.2:80\r\n"));
    QVERIFY(writeFileBytes(after, "10.0.0.3:80\r\n"));
    m_dialog->answers = {path, after};
    click(m_window->lblload);
    QVERIFY(m_window->listFiles().isLoading());
    m_window->close();
    QVERIFY(!m_window->listFiles().isLoading());
    // The loader reads in order and hands back in order: once a load asked
    // for after the close has landed, what the first one read has reached
    // the window too, and was dropped.
    m_window->lblload_Click();
    QTRY_VERIFY(!m_window->listFiles().isLoading());
    QCOMPARE(entriesOf(m_window->lists().List1), QStringList{"10.0.0.3:80"});
}

void TestFrmProxy::longEntry_loadPaintAndCheck_keepEveryCharacter()
{
    // A list file with no line end is one entry of the whole file. The list
    // box paints the first characters of a row and the hidden log box the
    // first of a line, as many as any control shows; the list and the log
    // keep them all.
    constexpr qsizetype size = 10'000;
    const QString path = m_dir.filePath(QStringLiteral("one-line.txt"));
    QVERIFY(writeFileBytes(path, QByteArray(size, '7')));
    m_dialog->answers = {path};
    click(m_window->lblload);
    QTRY_COMPARE(m_window->lists().List1.count(), 1);
    QVERIFY(!m_window->List1->grab().isNull());

    click(m_window->lblstart);
    QTRY_COMPARE(m_window->lists().List3.count(), 1);
    QTRY_VERIFY(m_window->Text1->toPlainText().contains(QLatin1String("Disconnected...")));
    // Without a colon the whole entry counts as the host and the port stays empty, so the entry's
    // length is added to the line written here with its gap. That makes 25 + 10,000 + 42 + 17 =
    // 10,084 characters, line ends included.
    QCOMPARE(m_window->log().text().size(),
        QStringLiteral("Connecting to  port ...\r\n").size() + size
            + QStringLiteral("Error: Missing ':' between host and port\r\nDisconnected...\r\n").size());
    // In the box the first line is cut to kShownChars, its opening words included, and 1 is added
    // for its line end. The two short lines after it are shown whole, with one character per line
    // end instead of two.
    QCOMPARE(m_window->Text1->toPlainText().size(),
        Look::kShownChars + 1 + QStringLiteral("Error: Missing ':' between host and port\nDisconnected...\n").size());
    QCOMPARE(m_window->lists().List3.item(0), QString(size, u'7'));
}

void TestFrmProxy::startPressedManyTimes_duringRun_leavesOneConnection()
{
    // Answers only when told: nothing is filed while Start is pressed.
    FakeProxyServer slow(Behaviour::ReplyWhenTold, "HTTP/1.0 200 OK\r\n\r\n");
    QVERIFY(slow.listen());
    const QString entry = QStringLiteral("127.0.0.1:%1").arg(slow.port());
    m_window->lists().List1.append(entry);
    m_window->lists().List1.append(QStringLiteral("127.0.0.1:%1").arg(refusedPort()));
    click(m_window->lblstart);
    QTRY_COMPARE(slow.requests().size(), 1);

    // Each press starts the top entry's check again and drops the attempt
    // before; some presses come faster than any event.
    for (int press = 0; press < 60; ++press) {
        click(m_window->lblstart);
        // Only after every second press do events get through. A press without them replaces an
        // attempt that has not got anywhere yet, the other kind one that may have connected.
        if (press % 2)
            QCoreApplication::processEvents();
    }
    QTRY_COMPARE(slow.openConnectionCount(), 1);
    // At most one connection per press: the first Start and the 60 in the loop. Attempts dropped
    // early may never have reached the proxy, so there can be fewer.
    QVERIFY(slow.connectionCount() <= 61);
    QCOMPARE(m_window->lists().List2.count() + m_window->lists().List3.count(), 0);

    // The one left gets the reply (the requests of those dropped may still
    // be on their way to the proxy, so it answers each as it comes); then
    // the run goes on as if Start had been pressed once.
    QTRY_VERIFY_WITH_TIMEOUT((slow.answerWaiting(), m_window->lists().List1.count() == 0), 10'000);
    QCOMPARE(entriesOf(m_window->lists().List2), QStringList{entry});
    QCOMPARE(m_window->lists().List3.count(), 1);
    deliverPendingEvents();
    // Two entries went in and two results came out: none of the dropped attempts may have filed
    // its entry as well.
    QCOMPARE(m_window->lists().List2.count() + m_window->lists().List3.count(), 2);
    QCOMPARE(slow.openConnectionCount(), 0);
}

void TestFrmProxy::colours_readableOnEveryTheme_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QColor>("drawn"); // the text's or the line's colour
    QTest::addColumn<QColor>("background"); // invalid: the element's fixed background

    const char *const elements[] = {
        "Load", "Main", "-", "title bar", "frame", "Shape1", "logo border", "queue entry", "queue border", "selection"};
    for (const Theme &theme : themes()) {
        for (const char *element : elements) {
            // Only the selection is drawn in colours of the theme on both sides. The other
            // elements stand on one of the window's fixed colours, which the test looks up by
            // name.
            const bool selection = qstrcmp(element, "selection") == 0;
            QTest::addRow("%s, %s", qPrintable(theme.name), element)
                << theme.palette << QString::fromLatin1(element) << (selection ? theme.selectionText : theme.text)
                << (selection ? theme.selection : QColor());
        }
        // "Working" is black on every theme.
        QTest::addRow("%s, Working", qPrintable(theme.name))
            << theme.palette << "Working" << QColor(Qt::black) << QColor();
    }
}

// Draws the window once per row and lets drawnIn examine the area of a single element, so a
// failure names both the theme and the element that cannot be read.
void TestFrmProxy::colours_readableOnEveryTheme()
{
    QFETCH(QPalette, palette);
    QFETCH(QString, element);
    QFETCH(QColor, drawn);
    QFETCH(QColor, background);

    for (int i = 0; i < 20; ++i)
        m_window->lists().List1.append(QStringLiteral("10.20.30.%1:8080").arg(i));
    // Row 1 is selected and row 0 is not, so one picture holds both a plain entry and the
    // highlighted one.
    m_window->lists().List1.setSelection(1);
    switchTheme(m_window, palette);

    ListBox *queue = m_window->List1;
    const QRect row0 = areaOf(queue->viewport(), queue->rowRect(0));
    const QRect row1 = areaOf(queue->viewport(), queue->rowRect(1));
    // The areas are chosen so that only one thing is drawn in each: the borders are read as a
    // column one pixel wide, and the frame as a strip with its caption and the line it sits on.
    // The selection has no fixed background, because its row brings one.
    const struct
    {
        const char *name;
        QRect area;
        QColor background;
    } elements[] = {
        {"Load", areaOf(m_window->lblload), Look::kButtonColour},
        {"Main", areaOf(m_window->lblproxy), Look::kButtonColour},
        {"-", areaOf(m_window->lblmin), Look::kButtonColour},
        {"Working", areaOf(m_window->Label3), Look::kButtonColour},
        {"title bar", areaOf(m_window->lblbar), Look::kButtonColour},
        // The caption "Proxies" and the border it sits on.
        {"frame", areaOf(m_window->Frame1, QRect(0, 0, 120, 12)), Look::kWindowColour},
        {"Shape1", QRect(0, 20, 1, 300), Look::kWindowColour},
        {"logo border", areaOf(m_window->Picture1, QRect(0, 0, 1, 60)), Look::kWindowColour},
        {"queue entry", row0, Look::kListColour},
        {"queue border", areaOf(queue, QRect(0, 10, 1, 100)), Look::kListColour},
        {"selection", row1, QColor()},
    };
    const auto chosen = std::find_if(
        std::begin(elements), std::end(elements), [&](const auto &e) { return element == QLatin1String(e.name); });
    // Ends the test if the table names an element that is not in the list above, before the
    // iterator is used.
    QVERIFY(chosen != std::end(elements));

    const qreal ratio = m_window->devicePixelRatioF();
    const QImage shot = m_window->grab().toImage();
    // The areas are logical and the picture is in device pixels, so position and size are both
    // scaled.
    const QRect area = QRectF(QPointF(chosen->area.topLeft()) * ratio, QSizeF(chosen->area.size()) * ratio).toRect();
    QString why;
    QVERIFY2(drawnIn(shot, area, background.isValid() ? background : chosen->background, drawn, &why), qPrintable(why));
}

void TestFrmProxy::colours_backToTheLightTheme_samePixels()
{
    m_window->lists().List1.append(QStringLiteral("10.20.30.40:8080"));
    // Taken before any theme is set, under the palette the tests were started with. The last
    // comparison therefore needs the first of the themes to draw the window just as that palette
    // does.
    const QImage light = m_window->grab().toImage();
    const QList<Theme> all = themes();
    switchTheme(m_window, all[3].palette); // navy text
    // Makes sure that the other theme does change the picture, as the way back would prove nothing
    // otherwise.
    QVERIFY(m_window->grab().toImage() != light);
    switchTheme(m_window, all[0].palette);
    QCOMPARE(m_window->grab().toImage(), light);
}

void TestFrmProxy::colours_restoredWhenAThemeReplacesEveryPalette()
{
    // qt6ct switching schemes while the program runs leaves every control
    // with the new scheme's whole palette; the window puts its look back.
    const Theme dark = themes()[1];
    switchTheme(m_window, dark.palette);
    m_window->lists().List1.append(QStringLiteral("10.20.30.40:8080"));
    const QImage expected = m_window->grab().toImage();
    // Overrides the colours that the controls have set for themselves. The check below that the
    // picture differs shows that this had an effect.
    for (QWidget *control : m_window->findChildren<QWidget *>())
        control->setPalette(dark.palette);
    m_window->setPalette(dark.palette);
    QVERIFY(m_window->grab().toImage() != expected);
    // The theme is the one already in use, so the window has to put its colours back even though
    // the scheme has not changed.
    switchTheme(m_window, dark.palette);
    QCOMPARE(m_window->grab().toImage(), expected);
}

// Each view has its own order: the three view labels, then the list and the labels of the frame
// shown, then minimise and exit. Controls in the two hidden frames must not be stops.
void TestFrmProxy::tab_followsReadingOrder_data()
{
    QTest::addColumn<QString>("view"); // the label that shows it
    QTest::addColumn<QStringList>("order");

    const QStringList top = {"lblproxy", "Label3", "Label4"};
    const QStringList end = {"lblmin", "lblexit"};
    QTest::newRow("queue view") << "lblproxy"
                                << top
            + QStringList{"List1", "Label1", "lblload", "lblstart", "lblstop", "lblclear", "Label2"} + end;
    QTest::newRow("working view") << "Label3" << top + QStringList{"List2", "lblsavew", "lblclearw"} + end;
    QTest::newRow("not-working view") << "Label4" << top + QStringList{"List3", "lblsavenw", "lblclearnw"} + end;
}

void TestFrmProxy::tab_followsReadingOrder()
{
    QFETCH(QString, view);
    QFETCH(QStringList, order);

    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QCOMPARE(QApplication::focusWidget(), m_window->List1); // where the keyboard starts, as before
    QTest::mouseClick(controlNamed(m_window, view), Qt::LeftButton);
    // A widget that is not in the list of names is told by its class, so a failure says where the
    // focus went. Text1 and Text2 are listed although no order has them, to name them should Tab
    // ever reach the hidden boxes.
    const auto nameOf = [this](QWidget *widget) {
        for (const char *name : {"lblproxy", "Label3", "Label4", "List1", "Label1", "lblload", "lblstart", "lblstop",
                 "lblclear", "Label2", "List2", "lblsavew", "lblclearw", "List3", "lblsavenw", "lblclearnw", "lblmin",
                 "lblexit", "Text1", "Text2"}) {
            if (controlNamed(m_window, QLatin1String(name)) == widget)
                return QString::fromLatin1(name);
        }
        return widget ? QString::fromLatin1(widget->metaObject()->className()) : QStringLiteral("nothing");
    };

    controlNamed(m_window, order.constFirst())->setFocus(Qt::TabFocusReason);
    QStringList forward{nameOf(QApplication::focusWidget())};
    // As many steps as there are stops give one name more than the order has, and the last has to
    // be the first again. The queue view has 12 stops, so 13 names are collected.
    for (qsizetype i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward.append(nameOf(QApplication::focusWidget()));
    }
    QCOMPARE(forward, order + QStringList{order.constFirst()}); // and round again

    QStringList backward{nameOf(QApplication::focusWidget())};
    for (qsizetype i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        // Going back visits the stops in reverse. Putting each name in front turns them round, so
        // the result can be compared with the same list as before.
        backward.prepend(nameOf(QApplication::focusWidget()));
    }
    QCOMPARE(backward, order + QStringList{order.constFirst()});
}

// Three keys for each of 15 labels and two rows that must not click make 47 rows. Return with Ctrl
// held and a plain letter are refused, so shortcuts and typing cannot press a label.
void TestFrmProxy::keys_clickLikeTheMouse_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");

    const char *const labels[] = {"lblproxy", "Label3", "Label4", "Label1", "lblload", "lblstart", "lblstop",
        "lblclear", "Label2", "lblsavew", "lblclearw", "lblsavenw", "lblclearnw", "lblmin", "lblexit"};
    for (const char *label : labels) {
        QTest::addRow("%s, Space", label) << label << int(Qt::Key_Space) << 0 << 1;
        QTest::addRow("%s, Return", label) << label << int(Qt::Key_Return) << 0 << 1;
        QTest::addRow("%s, keypad Enter", label) << label << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    }
    QTest::newRow("Ctrl+Return is not a click") << "lblstart" << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
    QTest::newRow("a letter is not a click") << "lblstart" << int(Qt::Key_S) << 0 << 0;
}

void TestFrmProxy::keys_clickLikeTheMouse()
{
    QFETCH(QString, label);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);

    // The cast also shows that the label is a ButtonLabel, whose clicked signal is counted below.
    auto *button = qobject_cast<ButtonLabel *>(controlNamed(m_window, label));
    QVERIFY(button);
    // The handlers themselves are tested through the mouse; here only that
    // the key makes the same click.
    button->disconnect(m_window);
    QSignalSpy clicked(button, &ButtonLabel::clicked);
    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked.count(), clicks);
}

void TestFrmProxy::focusMark_onlyForTheKeyboardFocus()
{
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    const auto markShown = [](ButtonLabel *label) {
        // The dotted line runs two pixels inside the border, over the face.
        const QImage face = label->grab().toImage();
        // Two logical pixels down, as a row of the picture: 2 at a ratio of 1, and 3 at a ratio of
        // 1.5.
        const int y = qRound(2 * label->devicePixelRatioF());
        // Only the middle half of the row is read, which keeps clear of the borders at both sides.
        // One pixel that differs from the face is enough, as a dotted line leaves gaps.
        for (int x = face.width() / 4; x < face.width() * 3 / 4; ++x) {
            if (face.pixelColor(x, y) != Look::kButtonColour)
                return true;
        }
        return false;
    };

    // The mouse leaves the focus where it is and shows no mark.
    QTest::mouseClick(m_window->Label3, Qt::LeftButton);
    QVERIFY(m_window->Frame2->isVisible());
    // The click hid the queue that had the focus, and the focus moved to the list of the view now
    // shown and not to the label that was clicked.
    QCOMPARE(QApplication::focusWidget(), m_window->List2);
    QVERIFY(!markShown(m_window->Label3));

    // Going back from the list leads to the last of the three view labels, which is Label4 and not
    // the label of the view on show.
    QTest::keyClick(m_window->List2, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), m_window->Label4);
    QVERIFY(markShown(m_window->Label4));
    QTest::keyClick(m_window->Label4, Qt::Key_Space); // the not-working view, focus stays on its label
    QVERIFY(m_window->Frame3->isVisible());
    QCOMPARE(QApplication::focusWidget(), m_window->Label4);
    QTest::keyClick(m_window->Label4, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_window->List3);
    QVERIFY(!markShown(m_window->Label4));
}

void TestFrmProxy::deleteInQueue_removesSelectedEntry()
{
    for (const char *entry : {"a:1", "b:2", "c:3"})
        m_window->lists().List1.append(QString::fromLatin1(entry));
    m_window->lists().List2.append(QStringLiteral("w:1"));
    m_window->lists().List2.setSelection(0);

    // With nothing selected the first Down selects row 0 and the second row 1, so Delete removes
    // "b:2".
    QTest::keyClick(m_window->List1, Qt::Key_Down);
    QTest::keyClick(m_window->List1, Qt::Key_Down);
    QTest::keyClick(m_window->List1, Qt::Key_Delete);
    QCOMPARE(entriesOf(m_window->lists().List1), (QStringList{"a:1", "c:3"}));
    QTest::keyClick(m_window->List1, Qt::Key_Delete); // nothing selected now
    QCOMPARE(entriesOf(m_window->lists().List1), (QStringList{"a:1", "c:3"}));
    // The working list has its only entry selected, so Delete would have something to remove if
    // that list listened to the key.
    QTest::keyClick(m_window->List2, Qt::Key_Delete); // only the queue takes it
    QCOMPARE(entriesOf(m_window->lists().List2), QStringList{"w:1"});
}

void TestFrmProxy::close_asksOnlyWithUnsavedResults_data()
{
    // Steps, one character each: q a queue entry, w a working result,
    // n a not-working result, W save the working list, N save the
    // not-working list, c clear the working list, C clear the not-working
    // list, z Ctrl+Z.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("asks");

    QTest::newRow("nothing unsaved") << "qq" << false;
    QTest::newRow("unsaved working") << "qw" << true;
    QTest::newRow("unsaved not working") << "n" << true;
    QTest::newRow("both saved") << "wnWN" << false;
    QTest::newRow("saved, then new results") << "wWw" << true;
    QTest::newRow("saved working, unsaved not working") << "wnW" << true;
    QTest::newRow("cleared") << "wncC" << false;
    QTest::newRow("cleared, then new results") << "ncn" << true;
    QTest::newRow("cleared, taken back") << "wcz" << true;
    QTest::newRow("saved and cleared: nothing to take back") << "wWcz" << false;
    QTest::newRow("the last clear taken back") << "wnCcz" << true;
    // An entry that lands in the queue after the clear ends the chance to take it back: Ctrl+Z
    // restores nothing, no result is left unsaved, and the window closes without asking.
    QTest::newRow("cleared, then a load: nothing to take back") << "wcqz" << false;
    // The new result is saved by N, so only a working result that Ctrl+Z brought back could still
    // make the window ask.
    QTest::newRow("cleared, then a check filed: nothing to take back") << "wcnNz" << false;
}

// Plays the steps one after the other and then closes by the X label. In the row "wcz", w adds an
// unsaved result, c clears it and z brings it back, still unsaved, so the window has to ask.
void TestFrmProxy::close_asksOnlyWithUnsavedResults()
{
    QFETCH(QString, steps);
    QFETCH(bool, asks);

    ProxyLists &lists = m_window->lists();
    for (const QChar step : steps) {
        switch (step.unicode()) {
        case 'q':
            lists.List1.append(QStringLiteral("10.0.0.1:80"));
            break;
        case 'w':
            lists.List2.append(QStringLiteral("10.0.0.2:80"));
            break;
        case 'n':
            lists.List3.append(QStringLiteral("10.0.0.3:80"));
            break;
        case 'W':
        case 'N':
            m_dialog->answers = {m_dir.filePath(QStringLiteral("saved.txt"))};
            // The handlers are called directly, because the Save labels sit in frames that this
            // test never brings to the front.
            step == u'W' ? m_window->lblsavew_Click() : m_window->lblsavenw_Click();
            // A list counts as saved only once the file has been written, so the next step has to
            // wait for that.
            QTRY_VERIFY(!m_window->listFiles().isSaving());
            QVERIFY(m_messages->shown.isEmpty());
            break;
        case 'c':
            QTest::mouseClick(m_window->lblclearw, Qt::LeftButton);
            break;
        case 'C':
            QTest::mouseClick(m_window->lblclearnw, Qt::LeftButton);
            break;
        case 'z':
            // A key shortcut works only in the active window; without the wait Ctrl+Z could be
            // lost and the row would fail for the wrong reason.
            QVERIFY(QTest::qWaitForWindowActive(m_window));
            QTest::keyClick(m_window, Qt::Key_Z, Qt::ControlModifier);
            break;
        }
    }

    m_question->answer = false; // Cancel
    QTest::mouseClick(m_window->lblexit, Qt::LeftButton);
    QCOMPARE(m_question->asked, asks ? 1 : 0);
    // If the window asked, Cancel has kept it open; if it had no reason to ask, it is closed
    // already and there is nothing more to try.
    QCOMPARE(m_window->isVisible(), asks);
    if (!asks)
        return;
    m_question->answer = true; // Close
    // The second attempt uses the keyboard and is answered with Close. The window has to ask
    // again, as Cancel does not settle the question for later.
    QTest::keyClick(m_window->lblexit, Qt::Key_Space);
    QCOMPARE(m_question->asked, 2);
    QVERIFY(!m_window->isVisible());
}

void TestFrmProxy::close_cancelled_runGoesOn()
{
    FakeProxyServer slow(Behaviour::DelayedReply, "HTTP/1.0 200 OK\r\n\r\n");
    slow.setDelayMs(200);
    QVERIFY(slow.listen());
    const QString entry = QStringLiteral("127.0.0.1:%1").arg(slow.port());
    for (int i = 0; i < 3; ++i)
        m_window->lists().List1.append(entry);
    m_window->Text2->setText(QStringLiteral("http://example.com/"));
    QTest::mouseClick(m_window->lblstart, Qt::LeftButton);
    // By now there is one unsaved result, so the X label will ask, and two more entries keep the
    // run going.
    QTRY_COMPARE(m_window->lists().List2.count(), 1);

    // While the question is up the run goes on, and after Cancel too.
    m_question->whileOpen = [this] { QTRY_COMPARE(m_window->lists().List2.count(), 2); };
    // The click returns only after the question is answered, and the hook set above holds it open
    // until the second result is filed. The count of 1 below shows that the question was asked
    // just once.
    QTest::mouseClick(m_window->lblexit, Qt::LeftButton);
    QCOMPARE(m_question->asked, 1);
    QVERIFY(m_window->isVisible());
    QTRY_COMPARE(m_window->lists().List2.count(), 3);
    QCOMPARE(m_window->lists().List1.count(), 0);
}

void TestFrmProxy::close_byTheProgram_neverAsks()
{
    // Quitting, and a session that ends, close the windows through the
    // program rather than through the window system: no question holds them.
    m_window->lists().List2.append(QStringLiteral("10.0.0.2:80"));
    // The unsaved result added above would make the X label ask. This way of closing has to do
    // without the question.
    QApplication::closeAllWindows();
    QCOMPARE(m_question->asked, 0);
    QVERIFY(!m_window->isVisible());
}

void TestFrmProxy::run_launcherAndTooltipsFollowIt_captionStays_endTold_data()
{
    QTest::addColumn<bool>("active"); // the window is the active one when the run ends
    QTest::newRow("window active") << true;
    QTest::newRow("another window active") << false;
}

void TestFrmProxy::run_launcherAndTooltipsFollowIt_captionStays_endTold()
{
    QFETCH(bool, active);
    // Answers when told, once the launcher entry has shown the second check.
    FakeProxyServer slow(Behaviour::ReplyWhenTold, "HTTP/1.0 200 OK\r\n\r\n");
    QVERIFY(slow.listen());
    ProxyLists &lists = m_window->lists();
    lists.List1.append(QStringLiteral("127.0.0.1:%1").arg(refusedPort()));
    lists.List1.append(QStringLiteral("127.0.0.1:%1").arg(slow.port()));
    lists.List3.append(QStringLiteral("10.0.0.3:80")); // from an earlier run
    QTRY_COMPARE(m_window->lblproxy->toolTip(), QStringLiteral("Proxies: 2"));
    const QString caption = QStringLiteral("Gatelark - By Marrowby");
    QCOMPARE(m_window->windowTitle(), caption);
    QSignalSpy captions(m_window, &QWidget::windowTitleChanged);
    QWidget other;
    if (!active) {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }

    click(m_window->lblstart);
    QVERIFY(m_desktop->progressVisible);
    QCOMPARE(m_desktop->progressShown.constFirst().progress, 0.0);
    QCOMPARE(m_desktop->progressShown.constFirst().count, 2);
    QCOMPARE(m_window->windowTitle(), caption);
    QTRY_COMPARE(m_desktop->progressShown.constLast().count, 1);
    QCOMPARE(m_desktop->progressShown.constLast().progress, 0.5);
    QCOMPARE(m_window->lblproxy->toolTip(), QStringLiteral("Proxies: 1"));
    QCOMPARE(m_window->windowTitle(), caption);
    QTRY_COMPARE(slow.waitingCount(), 1);
    slow.answerWaiting();

    QTRY_VERIFY(!m_window->runStatus().isRunning());
    QVERIFY(!m_desktop->progressVisible);
    for (const FakeDesktopSignals::Progress &shown : m_desktop->progressShown) // never an entry counted twice
        QCOMPARE(shown.progress * 2 + double(shown.count), 2.0);
    QCOMPARE(m_desktop->notified,
        active ? QStringList() : QStringList{QStringLiteral("Gatelark finished: 1 working, 2 not working")});
    QTRY_COMPARE(m_window->Label3->toolTip(), QStringLiteral("Working Proxies: 1"));
    QCOMPARE(m_window->Label4->toolTip(), QStringLiteral("Non Working Proxies: 2"));
    QCOMPARE(m_window->lblproxy->toolTip(), QStringLiteral("Proxies: 0"));
    // The caption as designed all along.
    QCOMPARE(m_window->windowTitle(), caption);
    QCOMPARE(captions.count(), 0);
}

void TestFrmProxy::stop_endsTheRunQuietly()
{
    FakeProxyServer silent(Behaviour::Silent);
    QVERIFY(silent.listen());
    for (int i = 0; i < 1234; ++i)
        m_window->lists().List1.append(QStringLiteral("127.0.0.1:%1").arg(silent.port()));

    // Escape stops the run as Stop does.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    m_window->lblstart_Click();
    QVERIFY(m_window->runStatus().isRunning());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!m_window->runStatus().isRunning());
    QTRY_COMPARE(silent.openConnectionCount(), 0);

    QWidget other; // a notification would be due now
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    m_window->lists().List2.append(QStringLiteral("10.0.0.2:80"));
    m_window->lblstart_Click();
    QCOMPARE(m_desktop->progressShown.constLast().count, 1234);
    QTRY_COMPARE(m_window->Label3->toolTip(), QStringLiteral("Working Proxies: 1"));
    m_window->lblclearw_Click(); // while the check waits
    QTRY_COMPARE(m_window->Label3->toolTip(), QStringLiteral("Working Proxies: 0"));
    QTRY_COMPARE(silent.connectionCount(), 2);
    m_window->lblstop_Click();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Gatelark - By Marrowby"));
    QVERIFY(!m_desktop->progressVisible);
    deliverPendingEvents();
    QCOMPARE(m_desktop->notified, QStringList());
}

void TestFrmProxy::checkedEntries_showTheirNoteAsTooltip()
{
    FakeProxyServer working(Behaviour::Reply, "HTTP/1.0 200 OK\r\n\r\n");
    FakeProxyServer refusing(Behaviour::Reply, "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
    QVERIFY(working.listen() && refusing.listen());
    const QString list = m_dir.filePath(QStringLiteral("notes.txt"));
    // One proxy that works, one that refuses with status 407 and one entry without a port give the
    // three kinds of note looked at below.
    QVERIFY(writeFileBytes(list,
        QStringLiteral("127.0.0.1:%1\r\n127.0.0.1:%2\r\nno-port\r\n")
            .arg(working.port())
            .arg(refusing.port())
            .toLatin1()));
    m_dialog->answers = {list};
    click(m_window->lblload);
    QTRY_COMPARE(m_window->lists().List1.count(), 3);
    QCOMPARE(m_window->lists().List1.note(0), QString()); // loaded: nothing to tell
    click(m_window->lblstart);
    // The entry without a port is the last one, so with two entries in this list the whole run is
    // over and the working one is filed as well.
    QTRY_COMPARE(m_window->lists().List3.count(), 2);

    const auto tooltipOf = [](ListBox *box, qsizetype row) {
        QToolTip::hideText();
        // A tooltip from the row before could be taken for the new one. If it does not go away,
        // the text returned matches no expected note and the comparison fails with a telling
        // message.
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            return QStringLiteral("(an earlier tooltip stays)");
        QWidget *viewport = box->viewport();
        const QPoint at = box->rowRect(row).center();
        // Sends the request for a tooltip directly instead of resting the mouse on the row and
        // waiting for the delay.
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    click(m_window->Label3);
    QCOMPARE(tooltipOf(m_window->List2, 0), QStringLiteral("Lag: 0 s"));
    click(m_window->Label4);
    QCOMPARE(tooltipOf(m_window->List3, 0), QStringLiteral("Status: 407"));
    QCOMPARE(tooltipOf(m_window->List3, 1), QStringLiteral("Missing ':' between host and port"));
    QCOMPARE(tooltipOf(m_window->List3, 2), QString()); // below the last row
    QCOMPARE(entriesOf(m_window->lists().List3),
        (QStringList{QStringLiteral("127.0.0.1:%1").arg(refusing.port()), "no-port"}));
}

void TestFrmProxy::shortcuts_actLikeTheirLabels_data()
{
    QTest::addColumn<QString>("view"); // the label that shows the view first
    QTest::addColumn<QKeySequence>("keys");
    // What the keys must lead to: the kind of file dialog shown, for Save followed by the list it
    // belongs to; "asked" for the closing question; "started" for a run; the name of the frame
    // that is shown; or nothing at all.
    QTest::addColumn<QString>("outcome");

    QTest::newRow("Ctrl+O loads") << "lblproxy" << QKeySequence(QStringLiteral("Ctrl+O")) << "Open";
    QTest::newRow("Ctrl+S in Working") << "Label3" << QKeySequence(QStringLiteral("Ctrl+S")) << "Save List2";
    QTest::newRow("Ctrl+S in NonWorking") << "Label4" << QKeySequence(QStringLiteral("Ctrl+S")) << "Save List3";
    QTest::newRow("Ctrl+S in Main saves nothing") << "lblproxy" << QKeySequence(QStringLiteral("Ctrl+S")) << "";
    QTest::newRow("Ctrl+Q asks") << "lblproxy" << QKeySequence(QStringLiteral("Ctrl+Q")) << "asked";
    QTest::newRow("Ctrl+W asks") << "Label3" << QKeySequence(QStringLiteral("Ctrl+W")) << "asked";
    QTest::newRow("F5 starts") << "Label4" << QKeySequence(QStringLiteral("F5")) << "started";
    QTest::newRow("Escape with no run") << "lblproxy" << QKeySequence(QStringLiteral("Esc")) << "";
    QTest::newRow("Ctrl+1") << "Label3" << QKeySequence(QStringLiteral("Ctrl+1")) << "Frame1";
    QTest::newRow("Ctrl+2") << "lblproxy" << QKeySequence(QStringLiteral("Ctrl+2")) << "Frame2";
    QTest::newRow("Ctrl+3") << "lblproxy" << QKeySequence(QStringLiteral("Ctrl+3")) << "Frame3";
}

// Collects everything that happened after the keys and compares the whole list, so a shortcut that
// does something extra fails as well as one that does nothing.
void TestFrmProxy::shortcuts_actLikeTheirLabels()
{
    QFETCH(QString, view);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, outcome);

    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // Gives Ctrl+Q and Ctrl+W a reason to ask. The queue stays empty, so F5 can be told by the
    // message that Start shows then.
    m_window->lists().List3.append(QStringLiteral("10.0.0.3:80")); // unsaved
    click(controlNamed(m_window, view));
    // The frame on show before the keys are pressed decides which list Ctrl+S saves, so it is
    // noted first.
    QWidget *frame = m_window->Frame1->isVisible() ? m_window->Frame1
        : m_window->Frame2->isVisible()            ? m_window->Frame2
                                                   : m_window->Frame3;
    // Sent to the control that has the focus, as a real key would be, so a control that swallowed
    // the shortcut would be noticed. Without such a control the window itself gets it.
    QTest::keySequence(m_window->focusWidget() ? m_window->focusWidget() : m_window, keys);

    QStringList happened;
    for (const ScriptedFileDialog::Shown &shown : m_dialog->shown)
        happened.append(shown.kind);
    if (m_question->asked)
        happened.append(QStringLiteral("asked"));
    if (!m_messages->shown.isEmpty() && m_messages->shown[0].text.startsWith(QLatin1String("Enter atleast")))
        happened.append(QStringLiteral("started"));
    if (outcome.startsWith(QLatin1String("Save"))) {
        QCOMPARE(happened, QStringList{"Save"});
        // The part of the outcome after the space names the list, for example "List2". It has to
        // be the list inside the frame that was on show.
        QCOMPARE(frame->findChild<ListBox *>()->objectName(), outcome.section(u' ', 1));
    } else if (outcome.startsWith(QLatin1String("Frame"))) {
        QVERIFY(happened.isEmpty());
        QVERIFY(controlNamed(m_window, outcome)->isVisible());
    } else {
        QCOMPARE(happened, outcome.isEmpty() ? QStringList() : QStringList{outcome});
    }
    QVERIFY(m_window->isVisible()); // the question said Cancel
}

void TestFrmProxy::keyboardFocus_shownFromTheStart_spaceSelects()
{
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    ListBox *queue = m_window->List1;
    QCOMPARE(QApplication::focusWidget(), queue);
    // Looks for the focus frame along the top edge of the area. As the line is dotted, one pixel
    // in the text colour is enough.
    const auto dotted = [queue](const QRect &area) {
        const QImage shot = queue->viewport()->grab().toImage();
        const qreal ratio = queue->devicePixelRatioF();
        const QColor text = queue->palette().color(QPalette::Text);
        for (int x = qRound(area.left() * ratio); x < qRound(area.right() * ratio); ++x) {
            if (shot.pixelColor(x, qRound(area.top() * ratio)) == text)
                return true;
        }
        return false;
    };
    QVERIFY(dotted(queue->viewport()->rect())); // the empty list's frame

    for (const char *entry : {"a:1", "b:2", "c:3"})
        m_window->lists().List1.append(QString::fromLatin1(entry));
    // The rows are laid out with a delay, so the picture is taken only when no refresh is pending.
    QTRY_VERIFY(!queue->isRefreshPending());
    QVERIFY(dotted(queue->rowRect(0)));
    QTest::keyClick(queue, Qt::Key_Space);
    QCOMPARE(m_window->lists().List1.selection(), 0);
    QVERIFY(!dotted(queue->rowRect(1))); // the highlight shows the focus now
    QTest::keyClick(queue, Qt::Key_Space); // selects nothing else
    QCOMPARE(m_window->lists().List1.selection(), 0);

    queue->clearFocus();
    // Both the focus and the selection are removed, so neither a frame nor a highlight may be left
    // on the row.
    m_window->lists().List1.setSelection(-1);
    QTRY_VERIFY(!queue->isRefreshPending());
    QVERIFY(!dotted(queue->rowRect(0))); // no focus, no frame
}

void TestFrmProxy::linkDialog_belongsToTheWindow()
{
    click(m_window->Label1);
    frmlink *link = m_window->shownLinkDialog();
    QVERIFY(link);
    // The window handles compared below exist only once the dialog has really been shown.
    QVERIFY(QTest::qWaitForWindowExposed(link));
    QCOMPARE(link->parentWidget(), m_window);
    // The parent is what Qt knows; the transient parent is what the window system is told, so that
    // it keeps the dialog with its window.
    QCOMPARE(link->windowHandle()->transientParent(), m_window->windowHandle());
    QCOMPARE(link->frameGeometry().center(), m_window->frameGeometry().center());
}

void TestFrmProxy::clearThenCtrlZ_putsTheResultsBackWhole()
{
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    ProxyList &working = m_window->lists().List2;
    working.append(QStringLiteral("10.0.0.1:80"));
    // A note goes to the entry added last, so each has to follow its own entry directly.
    working.noteLast(QStringLiteral("Lag: 3 s"));
    working.append(QStringLiteral("10.0.0.2:80"));
    working.noteLast(QStringLiteral("Lag: 0 s"));
    click(m_window->Label3);
    click(m_window->lblclearw);
    QCOMPARE(working.count(), 0);
    QTest::keyClick(m_window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(entriesOf(working), (QStringList{"10.0.0.1:80", "10.0.0.2:80"}));
    // Taking back a clear has to restore the notes with their entries and not only the addresses,
    // each at its old place.
    QCOMPARE(working.note(0), QStringLiteral("Lag: 3 s"));
    QCOMPARE(working.note(1), QStringLiteral("Lag: 0 s"));
    // The results come back as unsaved, so closing the window has to ask about them again.
    QVERIFY(working.hasUnsavedEntries());
    QTest::keyClick(m_window, Qt::Key_Z, Qt::ControlModifier); // once only
    // A second Ctrl+Z must not add the entries once more, which would make four.
    QCOMPARE(working.count(), 2);
}

void TestFrmProxy::drop_loadsListFilesInOrder_refusesTheRest_data()
{
    QTest::addColumn<QStringList>("dropped"); // names in the test folder, or URLs
    QTest::addColumn<QStringList>("queue"); // empty: the drop is refused

    // Dropped with b before a, and the queue keeps that order: the files are neither sorted by
    // name nor mixed.
    QTest::newRow("two list files, in order")
        << QStringList{"b.txt", "a.pxy"} << QStringList{"198.51.100.7:3128", "192.0.2.1:80"};
    QTest::newRow("upper-case extension") << QStringList{"C.PXY"} << QStringList{"203.0.113.5:80"};
    QTest::newRow("an image") << QStringList{"picture.png"} << QStringList{};
    // One file of the wrong kind refuses the whole drop, so the list file beside it is not loaded
    // either.
    QTest::newRow("a list file and an image") << QStringList{"a.pxy", "picture.png"} << QStringList{};
    QTest::newRow("a web address") << QStringList{"http://example.com/list.pxy"} << QStringList{};
}

void TestFrmProxy::drop_loadsListFilesInOrder_refusesTheRest()
{
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, queue);
    QVERIFY(writeFileBytes(m_dir.filePath(QStringLiteral("a.pxy")), "192.0.2.1:80\r\n"));
    QVERIFY(writeFileBytes(m_dir.filePath(QStringLiteral("b.txt")), "198.51.100.7:3128\r\n"));
    QVERIFY(writeFileBytes(m_dir.filePath(QStringLiteral("C.PXY")), "203.0.113.5:80\r\n"));
    QVERIFY(writeFileBytes(m_dir.filePath(QStringLiteral("picture.png")), "10.0.0.9:80\r\n"));
    QList<QUrl> urls;
    // A name with a colon is a whole address; the others are files in the test folder.
    for (const QString &name : dropped)
        urls.append(name.contains(u':') ? QUrl(name) : QUrl::fromLocalFile(m_dir.filePath(name)));
    QMimeData data;
    data.setUrls(urls);

    const QPoint at = m_window->Picture1->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_window, &enter);
    // The answer is given when the drag enters, so the user sees before letting go whether the
    // drop will be taken.
    QCOMPARE(enter.isAccepted(), !queue.isEmpty());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The drop is sent in the refused rows too, and there the queue has to stay empty.
    QCoreApplication::sendEvent(m_window, &drop);
    QTRY_VERIFY(!m_window->listFiles().isLoading());
    QCOMPARE(entriesOf(m_window->lists().List1), queue);
    // A refused drop is only not accepted; no message box may come up for it.
    QVERIFY(m_messages->shown.isEmpty());
}

QTEST_MAIN(TestFrmProxy)
#include "tst_frmproxy.moc"
