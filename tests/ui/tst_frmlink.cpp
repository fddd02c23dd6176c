// SPDX-License-Identifier: MIT
#include "buttonlabel.h"
#include "frmlink.h"
#include "look.h"
#include "pixels.h"
#include "recordingmessagebox.h"
#include "themes.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFrame>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QValidator>

#include <limits>

namespace {

// A dialog opened the way the main window opens it, writing into a stand-in
// for the main window's target URL box.
struct Rig
{
    // Members are initialised in the order they are declared, so target and messages already exist
    // when Show receives them. Moving dialog above them in the struct would hand Show two objects
    // that are not constructed yet.
    explicit Rig(QWidget *owner = nullptr, int maxEntryLength = frmlink::kMaxEntryLength)
        : dialog(frmlink::Show(&target, messages, owner, maxEntryLength))
    {
        target.setMaxLength(std::numeric_limits<int>::max()); // as the main window's
    }
    // The body runs before the members are destroyed, so the dialog goes while the box and the
    // recorder it was given still exist. If it has already deleted itself the QPointer is null,
    // and deleting null does nothing.
    ~Rig() { delete dialog; }

    QLineEdit target;
    RecordingMessageBox messages;
    // Turns null by itself when the dialog is deleted. The tests read that to see that closing has
    // really ended the dialog, and the destructor relies on it to avoid a second delete.
    QPointer<frmlink> dialog;
};

// Finds the dialogs through the application rather than through a Rig, so a second one opened by
// mistake shows up too. A closed dialog still waiting for its deletion is hidden and does not
// count.
QList<frmlink *> openDialogs()
{
    QList<frmlink *> open;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<frmlink *>(window); dialog && dialog->isVisible())
            open.append(dialog);
    }
    return open;
}

// The limit the entry rows give the box: what shows at the real one shows at
// this, at a twentieth of the time and memory, and it is still beyond the
// 32767 a line edit takes by default.
constexpr int kEntryLimit = 50'000;

} // namespace

// Qt Test runs the private slots: a slot ending in _data fills the table for the slot of the same
// name, which then runs once per row. Each test makes a Rig of its own as a local, so the dialog
// goes even when a failed check returns early. Show hands back a dialog that is still open, so one
// left behind would turn up in the next test.
class TestFrmlink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void ok_data();
    void ok();
    void entry_data();
    void entry();
    void entry_pasteWithControls_leavesCursorAfterIt();
    void entry_takesAMillionCharactersAndNoMore();
    void show_whileOpen_bringsBackTheSameDialog();
    void show_afterClose_opensFreshEmptyDialog();
    void show_focusesEntry_andLeavesOwnerUsable();
    void show_centresOnOwnerOrScreen_data();
    void show_centresOnOwnerOrScreen();
    void layout_data();
    void layout();
    void pointer_data();
    void pointer();
    void pixels_data();
    void pixels();
    void prompt_showsOnlyItsFirstLine();
    void window_isBorderlessToolCalledForm2();
    void texts_useVerdanaOrDejaVuSans();
    void escape_closesAndKeepsTargetUrl_data();
    void escape_closesAndKeepsTargetUrl();
    void colours_readableOnEveryTheme_data();
    void colours_readableOnEveryTheme();
    void colours_restoredWhenAThemeReplacesEveryPalette();

private:
    // Read once before the first test and set again by cleanup() after every row, failed or not,
    // so an application palette changed by one row cannot colour the pixels the next one reads.
    QPalette m_systemPalette;
};

void TestFrmlink::initTestCase()
{
    m_systemPalette = QApplication::palette();
    // A caret that does not blink is always drawn.
    QApplication::setCursorFlashTime(0);
}

void TestFrmlink::cleanup()
{
    QApplication::setPalette(m_systemPalette);
}

// Six entries by three ways to press OK make 18 rows, with names such as "Return, empty". The
// target column is what the box must hold afterwards, even where OK refuses the entry.
void TestFrmlink::ok_data()
{
    QTest::addColumn<int>("key"); // 0: a click on OK
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message"); // empty: none shown, the dialog closes

    const QString scheme = QStringLiteral("Please enter the URL without http://. Thank you.");
    const struct
    {
        const char *name;
        QString entry;
        QString target;
        QString message;
    } cases[] = {
        {"scheme upper case", QStringLiteral("HTTP://x"), QString(), scheme},
        {"scheme mixed case", QStringLiteral("hTtP://x"), QString(), scheme},
        {"scheme further on", QStringLiteral("example.com/?to=http://y"), QString(), scheme},
        {"https kept whole", QStringLiteral("https://x"), QStringLiteral("http://https://x"), QString()},
        {"empty", QString(), QStringLiteral("http://"), QStringLiteral("Please Enter The URL")},
        {"spaces and case kept", QStringLiteral(" Example.com/a b"), QStringLiteral("http:// Example.com/a b"),
            QString()},
    };
    const struct
    {
        const char *name;
        int key;
    } triggers[] = {{"click", 0}, {"Return", Qt::Key_Return}, {"keypad Enter", Qt::Key_Enter}};

    for (const auto &trigger : triggers) {
        for (const auto &c : cases)
            QTest::addRow("%s, %s", trigger.name, c.name) << trigger.key << c.entry << c.target << c.message;
    }
}

// Types the entry, presses OK in the row's way and checks the target at once, because OK writes it
// within the click or key press. A row without a message must close the dialog; a row with one
// must leave it open with the entry unchanged.
void TestFrmlink::ok()
{
    QFETCH(int, key);
    QFETCH(QString, entry);
    QFETCH(QString, target);
    QFETCH(QString, message);

    Rig rig;
    // An earlier URL makes the change visible: a row that expects an empty target would pass
    // without OK doing anything if the box began empty.
    rig.target.setText("http://previous.example/");
    QTest::keyClicks(rig.dialog->Text1, entry);
    QCOMPARE(rig.dialog->Text1->text(), entry);

    // The key is sent to the entry box, yet the line edit must not announce it: a count of 0 later
    // shows that Return and Enter press OK without passing through the box's own returnPressed
    // signal.
    QSignalSpy boxTookEnter(rig.dialog->Text1, &QLineEdit::returnPressed);
    // Enter on the keypad arrives with the keypad modifier set, so a check for a key without
    // modifiers would miss it. The event carries the modifier to cover that.
    if (key == Qt::Key_Enter)
        QTest::keyClick(rig.dialog->Text1, Qt::Key_Enter, Qt::KeypadModifier);
    else if (key)
        QTest::keyClick(rig.dialog->Text1, Qt::Key(key));
    else
        QTest::mouseClick(rig.dialog->Label1, Qt::LeftButton);

    QCOMPARE(rig.target.text(), target);
    QCOMPARE(boxTookEnter.count(), 0);
    if (message.isEmpty()) {
        QCOMPARE(rig.messages.shown.size(), 0);
        // The dialog is deleted from the event loop and not inside the click, so the null pointer
        // has to be waited for.
        QTRY_VERIFY(rig.dialog.isNull());
        QVERIFY(openDialogs().isEmpty());
    } else {
        QCOMPARE(rig.messages.shown.size(), 1);
        QCOMPARE(rig.messages.shown[0].text, message);
        QCOMPARE(rig.messages.shown[0].caption, QString("Gatelark"));
        QCOMPARE(rig.messages.shown[0].icon, MessageBox::Icon::None);
        // Carries out any deletion already asked for. Without it a dialog that had closed by
        // mistake could still exist at the next check and pass as open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(rig.dialog);
        QVERIFY(rig.dialog->isVisible());
        QCOMPARE(rig.dialog->Text1->text(), entry);
    }
}

// Three texts in each of four ways make twelve rows, and six more cover typing and the length
// limit. Except for typing, the expected text starts with the "a" already in the box.
void TestFrmlink::entry_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // the entry after; the target URL is "http://" and it
    QTest::addColumn<bool>("tooLong");

    // The box holds "a" when the text arrives, but for typing into it.
    const QString control = QStringLiteral("a\tb\x01"
                                           "c\x1b"
                                           "d\x7f"
                                           "e")
        + QChar(0) + QChar(0x85) + u'f';
    // One short of the limit, 49,999 characters: with the "a" in the box it comes to exactly
    // 50,000, and one more character is too many.
    const QString longest(kEntryLimit - 1, u'x');
    for (const char *way : {"paste", "input method", "drop", "setText"}) {
        QTest::addRow("%s, line end", way) << way << "example.com/page\r\n"
                                           << "aexample.com/page" << false;
        // Only the line ends go and the spaces stay, so "HTTP/1.0" runs straight into
        // "X-Injected". A line end that stayed would begin a header line of its own in the request
        // that carries the URL.
        QTest::addRow("%s, header lines", way) << way << "x HTTP/1.0\r\nX-Injected: yes\r\n\r\n"
                                               << "ax HTTP/1.0X-Injected: yes" << false;
        // Of the twelve characters in the text, tab, 0x01, 0x1B, 0x7F, 0 and 0x85 go and the six
        // letters stay. After the "a" in the box that gives "aabcdef".
        QTest::addRow("%s, other controls", way) << way << control << "aabcdef" << false;
    }
    QTest::newRow("typed, controls") << "typed"
                                     << "example.com/\x01\x7f"
                                        "a"
                                     << "example.com/a" << false;
    QTest::newRow("paste, beyond the old 32767")
        << "paste" << QString(40'000, u'x') << QStringLiteral("a") + QString(40'000, u'x') << false;
    QTest::newRow("paste, up to the longest") << "paste" << longest << QStringLiteral("a") + longest << false;
    // 1 + 50,000 characters are one over the limit. The paste is refused as a whole rather than
    // cut to fit, so the box keeps its "a".
    QTest::newRow("paste, beyond the longest") << "paste" << longest + u'x' << "a" << true;
    // The raw text would make 50,001 characters, but its line end does not count: the length has
    // to be judged after the controls are gone, which leaves exactly 50,000.
    QTest::newRow("paste, controls make it fit")
        << "paste" << longest + u'\n' << QStringLiteral("a") + longest << false;
    // The way starts with "paste" and ends with "typed", so entry() pastes the text first, which
    // fills the box, and then presses one key that has to be refused.
    QTest::newRow("typed, beyond the longest")
        << "paste, then typed" << longest << QStringLiteral("a") + longest << true;
}

// Whichever way text arrives in the entry box, it keeps no control character
// and none of it is cut; what it shows is what OK writes.
void TestFrmlink::entry()
{
    QFETCH(QString, way);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(bool, tooLong);

    Rig rig(nullptr, kEntryLimit);
    QLineEdit *box = rig.dialog->Text1;
    box->setText(QStringLiteral("a"));
    if (way.startsWith(QLatin1String("paste"))) {
        QApplication::clipboard()->setText(text);
        box->paste();
        if (way.endsWith(QLatin1String("typed"))) // the box is full: one key more
            QTest::keyClick(box, Qt::Key_X);
    } else if (way == QLatin1String("typed")) {
        // Typing starts from an empty box, which is why the expected text of the typed row has no
        // extra "a" in front.
        box->clear();
        for (const QChar c : text) {
            // The event carries the character as its text and no known key code, so 0x01 and 0x7F
            // reach the box as typed text and not as editing keys.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(box, &press);
        }
    } else if (way == QLatin1String("input method")) {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(box, &commit);
    } else if (way == QLatin1String("drop")) {
        QMimeData data;
        data.setText(text);
        // Two pixels from the right edge, well past the single "a", so the dropped text lands
        // behind it as in the other ways.
        const QPointF end(box->width() - 2, box->height() / 2);
        QDragEnterEvent enter(end.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // QApplication passes a drop only to the widget that accepted the drag before it, so the
        // enter event has to come first.
        QApplication::sendEvent(box, &enter);
        QDropEvent drop(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &drop);
    } else {
        // setText replaces the whole content, so the "a" is put in front by hand to give the same
        // result as the ways that insert.
        box->setText(QStringLiteral("a") + text);
    }

    // The lengths go first: with up to 50,000 characters a failure is easier to read as two
    // numbers than as two strings.
    QCOMPARE(box->text().size(), shown.size());
    QCOMPARE(box->text(), shown);
    if (tooLong) {
        // The message need not be up yet when the edit returns, so the check waits for it in the
        // event loop.
        QTRY_COMPARE(rig.messages.shown.size(), 1);
        QCOMPARE(rig.messages.shown[0].text,
            QStringLiteral("The URL can be at most 50,000 characters long. What would have made it longer was "
                           "not added."));
        QCOMPARE(rig.messages.shown[0].caption, QStringLiteral("Gatelark"));
        QCOMPARE(rig.messages.shown[0].icon, MessageBox::Icon::Warning);
        // Emptied so that the last check of this test sees only what comes after this point:
        // neither OK nor a late event may show a second message.
        rig.messages.shown.clear();
    }
    QTest::mouseClick(rig.dialog->Label1, Qt::LeftButton);
    QCOMPARE(rig.target.text().size(), shown.size() + 7);
    QCOMPARE(rig.target.text(), QStringLiteral("http://") + shown);
    // Lets anything still queued arrive before the check that no message was shown; without it
    // that check could come too early to notice one.
    QCoreApplication::processEvents();
    QVERIFY(rig.messages.shown.isEmpty());
}

// The limit of the dialog the main window opens, without laying out a
// million characters: the box hands the validator an edit one longer.
void TestFrmlink::entry_takesAMillionCharactersAndNoMore()
{
    Rig rig;
    QLineEdit *box = rig.dialog->Text1;
    // One more than the limit. A line edit cuts what goes beyond maxLength, so it has to let one
    // extra character through for the validator to refuse the edit as a whole.
    QCOMPARE(box->maxLength(), 1'000'001);
    QString text(1'000'000, u'x');
    int pos = 0;
    QCOMPARE(box->validator()->validate(text, pos), QValidator::Acceptable);
    text += u'x';
    QCOMPARE(box->validator()->validate(text, pos), QValidator::Invalid);
    // What the box then says, as it says it when it refuses an edit.
    Q_EMIT box->inputRejected();
    QTRY_COMPARE(rig.messages.shown.size(), 1);
    QCOMPARE(rig.messages.shown[0].text,
        QStringLiteral("The URL can be at most 1,000,000 characters long. What would have made it longer was "
                       "not added."));
}

void TestFrmlink::entry_pasteWithControls_leavesCursorAfterIt()
{
    Rig rig;
    QLineEdit *box = rig.dialog->Text1;
    QTest::keyClicks(box, "example.com/");
    // Position 7 is just behind "example". The paste holds seven characters of which four, ".org",
    // stay, so the cursor belongs at 7 + 4 = 11. Counting the dropped controls too would put it at
    // 14.
    box->setCursorPosition(7);
    QApplication::clipboard()->setText(QStringLiteral("\r\n.org\n"));
    box->paste();
    QCOMPARE(box->text(), QStringLiteral("example.org.com/"));
    QCOMPARE(box->cursorPosition(), 11);
    // Typing one more letter shows that the box really inserts at that position, and does not
    // merely report it.
    QTest::keyClicks(box, "x");
    QCOMPARE(box->text(), QStringLiteral("example.orgx.com/"));
}

// The second call names another target box and another recorder, yet it has to return the open
// dialog with its text untouched and leave no second one on the screen.
void TestFrmlink::show_whileOpen_bringsBackTheSameDialog()
{
    Rig rig;
    QTest::keyClicks(rig.dialog->Text1, "example.com");

    QLineEdit otherBox;
    RecordingMessageBox otherMessages;
    QCOMPARE(frmlink::Show(&otherBox, otherMessages), rig.dialog.data());
    QCOMPARE(openDialogs(), QList<frmlink *>{rig.dialog});
    QCOMPARE(rig.dialog->Text1->text(), QString("example.com"));

    // A hidden one is shown again rather than replaced.
    rig.dialog->hide();
    QCOMPARE(frmlink::Show(&otherBox, otherMessages), rig.dialog.data());
    QVERIFY(rig.dialog->isVisible());
}

// Checks both sides of the deletion: first the closed dialog is gone before the next Show, then it
// still exists, hidden, when Show is called. In both cases the new dialog has to start empty.
void TestFrmlink::show_afterClose_opensFreshEmptyDialog()
{
    Rig rig;
    QTest::keyClicks(rig.dialog->Text1, "example.com");
    QTest::mouseClick(rig.dialog->Label1, Qt::LeftButton);
    QCOMPARE(rig.target.text(), QString("http://example.com"));
    QTRY_VERIFY(rig.dialog.isNull());

    // Storing the new dialog in the Rig also hands it to the Rig's destructor, which would
    // otherwise hold only a null pointer and leave this one open.
    rig.dialog = frmlink::Show(&rig.target, rig.messages);
    QCOMPARE(rig.dialog->Text1->text(), QString());

    // Closed and opened again in one go, before the closed one is deleted.
    QTest::keyClicks(rig.dialog->Text1, "example.org");
    // Keeps an eye on the old dialog after the Rig's pointer moves on, so that its deletion can be
    // waited for while the new one is checked to survive it.
    const QPointer<frmlink> closed = rig.dialog;
    rig.dialog->close();
    rig.dialog = frmlink::Show(&rig.target, rig.messages);
    QVERIFY(rig.dialog != closed);
    QCOMPARE(rig.dialog->Text1->text(), QString());
    QTRY_VERIFY(closed.isNull());
    QCOMPARE(openDialogs(), QList<frmlink *>{rig.dialog});
}

void TestFrmlink::show_focusesEntry_andLeavesOwnerUsable()
{
    // Declared before the Rig, so it is destroyed after it: the dialog is deleted by the Rig and
    // not a second time through its owner.
    QWidget owner;
    auto *button = new QPushButton("Start", &owner);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    Rig rig(&owner);
    // A tool window counts as active while its owner is, so wait for the focus.
    QTRY_COMPARE(QApplication::focusWidget(), rig.dialog->Text1);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(rig.dialog->isVisible());

    // Opened again from the owner, the open one takes the keyboard back.
    owner.activateWindow();
    // The button must hold the focus first. If the entry box had kept it, the last check would
    // pass even if Show did nothing.
    QTRY_COMPARE(QApplication::focusWidget(), button);
    QCOMPARE(frmlink::Show(&rig.target, rig.messages, &owner), rig.dialog.data());
    QTRY_COMPARE(QApplication::focusWidget(), rig.dialog->Text1);
}

void TestFrmlink::show_centresOnOwnerOrScreen_data()
{
    QTest::addColumn<bool>("withOwner");
    QTest::newRow("owner") << true;
    QTest::newRow("no owner") << false;
}

// The owner stands at (40, 60) with 265 by 330 pixels, which puts its centre at (172, 224), away
// from the centre of a usual screen. It is shown in both rows, so the row without an owner also
// shows that a merely visible window is not used.
void TestFrmlink::show_centresOnOwnerOrScreen()
{
    QFETCH(bool, withOwner);

    QWidget owner;
    owner.setGeometry(40, 60, 265, 330);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    Rig rig(withOwner ? &owner : nullptr);
    // Read only after the owner is on the screen, since a window manager may move it or put a
    // frame around it.
    const QRect area = withOwner ? owner.frameGeometry() : QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(rig.dialog->frameGeometry().center(), area.center());
}

void TestFrmlink::layout_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("geometry");

    // Twips, 15 to the pixel, rounded to the nearest pixel.
    QTest::newRow("Text1") << "Text1" << QRect(32, 24, 193, 19);
    // Label3 reaches down to y 32 while Text1 starts at y 24, and Label2 reaches to x 40 while
    // Text1 starts at x 32. The box therefore overlaps both labels, and pointer() checks that it
    // lies on top there.
    QTest::newRow("Label3") << "Label3" << QRect(72, 8, 153, 25);
    QTest::newRow("Shape1") << "Shape1" << QRect(0, 0, 297, 49);
    QTest::newRow("Label2") << "Label2" << QRect(0, 24, 41, 17);
    QTest::newRow("Label1") << "Label1" << QRect(232, 24, 57, 17);
}

void TestFrmlink::layout()
{
    QFETCH(QString, control);
    QFETCH(QRect, geometry);

    Rig rig;
    // The window is one pixel wider than the outline Shape1, so the column at x 297 shows plain
    // background; pixels() reads it.
    QCOMPARE(rig.dialog->size(), QSize(298, 49));
    auto *widget = rig.dialog->findChild<QWidget *>(control);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
}

void TestFrmlink::pointer_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("under"); // empty: the window's background
    QTest::addColumn<int>("shape"); // -1: the custom pointer

    // This point and the next lie within the rectangle of Shape1, yet childAt must find no child
    // there: the outline has to let the pointer through to the window.
    QTest::newRow("background") << QPoint(150, 46) << "" << -1;
    QTest::newRow("outline") << QPoint(0, 10) << "" << -1;
    QTest::newRow("prompt") << QPoint(100, 12) << "Label3" << int(Qt::ArrowCursor);
    QTest::newRow("entry over prompt") << QPoint(100, 30) << "Text1" << int(Qt::IBeamCursor);
    QTest::newRow("field label") << QPoint(10, 30) << "Label2" << int(Qt::ArrowCursor);
    QTest::newRow("entry over field label") << QPoint(36, 30) << "Text1" << int(Qt::IBeamCursor);
    QTest::newRow("OK") << QPoint(260, 30) << "Label1" << int(Qt::ArrowCursor);
}

void TestFrmlink::pointer()
{
    QFETCH(QPoint, point);
    QFETCH(QString, under);
    QFETCH(int, shape);

    Rig rig;
    QWidget *hit = rig.dialog->childAt(point);
    QCOMPARE(hit ? hit->objectName() : QString(), under);
    const QCursor cursor = (hit ? hit : rig.dialog.data())->cursor();
    // A negative shape stands for the custom pointer. Its shape is asked from Look rather than
    // written down, because it need not be a bitmap; the hot spot is compared only when it is one.
    QCOMPARE(cursor.shape(), shape < 0 ? Look::customPointer().shape() : Qt::CursorShape(shape));
    if (shape < 0 && cursor.shape() == Qt::BitmapCursor)
        QCOMPARE(cursor.hotSpot(), QPoint(0, 0));
}

// The points are picked clear of text and caret: (200, 33) is far to the right of an empty box's
// caret, and (236, 27) is inside OK's border but close to its corner.
void TestFrmlink::pixels_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QColor>("colour"); // invalid: the window-text colour

    QTest::newRow("background") << QPoint(150, 46) << QColor(255, 192, 128);
    QTest::newRow("right of outline") << QPoint(297, 20) << QColor(255, 192, 128);
    QTest::newRow("outline top left") << QPoint(0, 0) << QColor();
    QTest::newRow("outline top") << QPoint(150, 0) << QColor();
    QTest::newRow("outline bottom right") << QPoint(296, 48) << QColor();
    QTest::newRow("outline under field label") << QPoint(0, 30) << QColor();
    QTest::newRow("entry") << QPoint(200, 33) << QColor(255, 224, 192);
    QTest::newRow("entry border") << QPoint(32, 33) << QColor();
    QTest::newRow("OK face") << QPoint(236, 27) << QColor(255, 128, 0);
    QTest::newRow("OK border") << QPoint(232, 33) << QColor();
}

void TestFrmlink::pixels()
{
    QFETCH(QPoint, point);
    QFETCH(QColor, colour);

    Rig rig;
    QVERIFY(QTest::qWaitForWindowExposed(rig.dialog));
    const QImage image = rig.dialog->grab().toImage();
    const qreal ratio = rig.dialog->devicePixelRatioF();
    QCOMPARE(image.size(), (QSizeF(298, 49) * ratio).toSize());

    const QColor expected = colour.isValid() ? colour : rig.dialog->palette().color(QPalette::WindowText);
    // The image is in device pixels and the table in logical ones. At a ratio of 2 the point (150,
    // 46) is read at (300, 92).
    QCOMPARE(image.pixelColor((QPointF(point) * ratio).toPoint()), expected);
}

void TestFrmlink::prompt_showsOnlyItsFirstLine()
{
    Rig rig;
    QVERIFY(QTest::qWaitForWindowExposed(rig.dialog));
    const QImage image = rig.dialog->grab().toImage();
    const qreal ratio = rig.dialog->devicePixelRatioF();

    // The two rows between the prompt's first line and the entry box.
    const QRect gap = QRectF(QPointF(72, 22) * ratio, QSizeF(153, 2) * ratio).toRect();
    for (int y = gap.top(); y <= gap.bottom(); ++y) {
        for (int x = gap.left(); x <= gap.right(); ++x)
            QCOMPARE(image.pixelColor(x, y), QColor(255, 192, 128));
    }
}

void TestFrmlink::window_isBorderlessToolCalledForm2()
{
    Rig rig;
    QVERIFY(rig.dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The value of Qt::Tool shares bits with other window types, so the whole type is compared
    // instead of testing one flag.
    QCOMPARE(rig.dialog->windowType(), Qt::Tool);
    QCOMPARE(rig.dialog->windowTitle(), QString("Form2"));
    QCOMPARE(rig.dialog->windowModality(), Qt::NonModal);
    QCOMPARE(rig.dialog->Label3->text(), QString("Please enter the URL \"http://\""));
    QCOMPARE(rig.dialog->Label3->text().size(), 30);
    QCOMPARE(rig.dialog->Label2->text(), QString("URL"));
    QCOMPARE(rig.dialog->Label1->text(), QString("OK"));
}

void TestFrmlink::texts_useVerdanaOrDejaVuSans()
{
    Rig rig;
    const QList<QWidget *> texts{rig.dialog->Text1, rig.dialog->Label1, rig.dialog->Label2, rig.dialog->Label3};
    for (QWidget *text : texts) {
        // QFontInfo tells the font that is really drawn after matching, while the widget's QFont
        // only repeats what was asked for. Which of the two families it is depends on the fonts
        // installed.
        const QFontInfo font(text->font());
        QVERIFY2(font.family() == "Verdana" || font.family() == "DejaVu Sans", qPrintable(font.family()));
        QCOMPARE(font.pointSizeF(), 8.25);
        QCOMPARE(font.bold(), false);
    }
}

void TestFrmlink::escape_closesAndKeepsTargetUrl_data()
{
    QTest::addColumn<bool>("onOk"); // the focus on OK rather than in the entry box
    QTest::newRow("in the entry box") << false;
    QTest::newRow("on OK") << true;
}

void TestFrmlink::escape_closesAndKeepsTargetUrl()
{
    QFETCH(bool, onOk);

    Rig rig;
    rig.target.setText("http://previous.example/");
    QTest::keyClicks(rig.dialog->Text1, "example.com");
    QWidget *focus = rig.dialog->Text1;
    // Tab leads from the box to OK. Escape is then sent to that label itself, so it has to work
    // from there as well as from the entry box.
    if (onOk) {
        QTest::keyClick(rig.dialog->Text1, Qt::Key_Tab);
        focus = rig.dialog->Label1;
    }
    QTest::keyClick(focus, Qt::Key_Escape);
    QTRY_VERIFY(rig.dialog.isNull());
    QCOMPARE(rig.target.text(), QString("http://previous.example/"));
    QVERIFY(rig.messages.shown.isEmpty());
}

// Only the selection brings a background from the theme; the other rows leave it invalid and the
// test picks the fixed colour. The caret's colour is the inverse of the list colour (255, 224,
// 192): 255 less each part gives 0, 31 and 63, written as 0x00, 0x1f and 0x3f.
void TestFrmlink::colours_readableOnEveryTheme_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QColor>("drawn");
    QTest::addColumn<QColor>("background"); // invalid: the element's fixed background

    for (const Theme &theme : themes()) {
        for (const char *element : {"outline", "prompt", "URL", "OK", "entry border", "entry text"})
            QTest::addRow("%s, %s", qPrintable(theme.name), element)
                << theme.palette << QString::fromLatin1(element) << theme.text << QColor();
        // Qt draws the caret as the inverse of what lies under it, so it
        // shows on the peach whatever the theme.
        QTest::addRow("%s, caret", qPrintable(theme.name))
            << theme.palette << "caret" << QColor(0x00, 0x1f, 0x3f) << QColor();
        QTest::addRow("%s, selection", qPrintable(theme.name))
            << theme.palette << "selection" << theme.selectionText << theme.selection;
    }
}

// Puts the dialog into the state the element needs, works out the area where only that element is
// drawn, and lets drawnIn compare the area with the two colours. The window has to be active and
// the box focused, or there would be no caret to find.
void TestFrmlink::colours_readableOnEveryTheme()
{
    QFETCH(QPalette, palette);
    QFETCH(QString, element);
    QFETCH(QColor, drawn);
    QFETCH(QColor, background);

    Rig rig;
    QVERIFY(QTest::qWaitForWindowActive(rig.dialog));
    QTRY_COMPARE(QApplication::focusWidget(), rig.dialog->Text1);
    switchTheme(rig.dialog, palette);
    QLineEdit *entry = rig.dialog->Text1;
    const QRect inside = entry->geometry().adjusted(1, 1, -1, -1);
    if (element == QLatin1String("entry text")) {
        QTest::keyClicks(entry, "example.com/page");
        QTest::keyClick(entry, Qt::Key_Tab); // the caret goes with the focus
    } else if (element == QLatin1String("selection")) {
        // Wide letters make a selection broad enough to leave something after its ends are trimmed
        // below.
        QTest::keyClicks(entry, "WWWWWWWW");
        entry->selectAll();
    }
    QRect area;
    QColor fixed = Look::kWindowColour;
    if (element == QLatin1String("outline")) {
        area = QRect(0, 0, 297, 1);
    } else if (element == QLatin1String("prompt")) {
        area = QRect(72, 8, 153, 14); // its first line
    } else if (element == QLatin1String("URL")) {
        // Starts at x 1 to leave out the outline in column 0 and ends at x 31, as the entry box
        // covers the rest of the label from x 32.
        area = QRect(1, 24, 31, 17); // up to the entry box
    } else if (element == QLatin1String("OK")) {
        area = rig.dialog->Label1->geometry();
        fixed = Look::kButtonColour;
    } else if (element == QLatin1String("entry border")) {
        area = QRect(entry->x(), entry->y(), 1, entry->height());
    } else if (element == QLatin1String("entry text") || element == QLatin1String("caret")) {
        area = inside; // the caret alone when the box is empty
        fixed = Look::kListColour;
    } else if (element == QLatin1String("selection")) {
        // The selected text's own box, a pixel in from its ends.
        entry->setCursorPosition(0);
        // The query answers in the box's own coordinates, so the box's position is added when the
        // area is put together.
        const int from = entry->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() + 2;
        entry->setCursorPosition(entry->text().size());
        const int to = entry->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() - 2;
        // Moving the cursor to measure the two ends has dropped the selection, so it is made again
        // before the picture is taken.
        entry->selectAll();
        area = QRect(entry->x() + from, inside.top() + 2, to - from, inside.height() - 4);
    }
    // A name in the table that matches no branch would leave the area empty; this stops the test
    // instead of examining nothing.
    QVERIFY(!area.isEmpty());

    const qreal ratio = rig.dialog->devicePixelRatioF();
    const QImage shot = rig.dialog->grab().toImage();
    const QRect device = QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toRect();
    QString why;
    QVERIFY2(drawnIn(shot, device, background.isValid() ? background : fixed, drawn, &why), qPrintable(why));
}

void TestFrmlink::colours_restoredWhenAThemeReplacesEveryPalette()
{
    // As qt6ct leaves it when it switches schemes while the program runs.
    const Theme dark = themes()[1];
    Rig rig;
    switchTheme(rig.dialog, dark.palette);
    const QImage expected = rig.dialog->grab().toImage();
    // Gives the children and then the dialog the plain palette of the theme, which overrides the
    // colours they had set themselves.
    for (QWidget *control : rig.dialog->findChildren<QWidget *>())
        control->setPalette(dark.palette);
    rig.dialog->setPalette(dark.palette);
    // Shows that the replaced palettes really change the picture. Otherwise the comparison at the
    // end would hold even if nothing were restored.
    QVERIFY(rig.dialog->grab().toImage() != expected);
    switchTheme(rig.dialog, dark.palette);
    QCOMPARE(rig.dialog->grab().toImage(), expected);
}

// The test class has Q_OBJECT and is defined in a .cpp, so the output of moc is included at the
// end, where the class is already known.
QTEST_MAIN(TestFrmlink)
#include "tst_frmlink.moc"
