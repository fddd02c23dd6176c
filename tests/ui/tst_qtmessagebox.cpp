// SPDX-License-Identifier: MIT
#include "listfileactions.h"
#include "proxylist.h"
#include "qtmessagebox.h"
#include "scriptedfiledialog.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// What the message box showed, read while it is up; it is then closed.
struct SeenBox
{
    Qt::TextFormat format = Qt::TextFormat(-1);
    QString text;
    Qt::TextFormat labelFormat = Qt::TextFormat(-1);
    QString labelText;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

SeenBox *whenBoxOpens()
{
    auto *seen = new SeenBox;
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, seen] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            poll->deleteLater();
            poll->stop();
            *seen = {box->textFormat(), box->text(), {}, {}, box->windowTitle(), box->icon()};
            if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                seen->labelFormat = label->textFormat();
                seen->labelText = label->text();
            }
            box->accept();
        }
    });
    poll->start();
    return seen;
}

} // namespace

class TestQtMessageBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listFileMessages_showNamesAsPlainText_data();
    void listFileMessages_showNamesAsPlainText();
    void parentGoneWhileOpen_returnsSafely();
};

void TestQtMessageBox::listFileMessages_showNamesAsPlainText_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("name");

    for (const bool save : {false, true}) {
        const char *action = save ? "save" : "load";
        QTest::addRow("%s, markup", action) << save
                                            << QStringLiteral("<font size=7 color=red>ALL PROXIES DEAD<br>visit "
                                                              "www.evil.example<!--.txt");
        QTest::addRow("%s, tag in a name", action) << save << QStringLiteral("a<b>c.txt");
        QTest::addRow("%s, entity", action) << save << QStringLiteral("&lt;b&gt; &amp;.txt");
    }
}

// A file that cannot be loaded or saved names itself in the warning exactly
// as it is called, however much the name looks like markup.
void TestQtMessageBox::listFileMessages_showNamesAsPlainText()
{
    QFETCH(bool, save);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Neither the file nor, for the save, its folder is there.
    const QString path = dir.filePath(save ? QStringLiteral("missing/") + name : name);
    QWidget window;
    QtMessageBox messages(&window);
    ScriptedFileDialog CMD1;
    CMD1.answers = QStringList{path};
    ProxyList queue;
    ListFileActions actions(CMD1, messages, queue);

    std::unique_ptr<SeenBox> seen(whenBoxOpens());
    save ? actions.SavePx(queue) : actions.LoadPx();
    QTRY_VERIFY(!seen->text.isEmpty()); // the file is tried on a thread of its own

    const QString lead = save ? QStringLiteral("Could not save the proxy list to \"%1\": ").arg(path)
                              : QStringLiteral("Could not load the proxy list file \"%1\": ").arg(path);
    QVERIFY2(seen->text.startsWith(lead), qPrintable(seen->text));
    QCOMPARE(seen->format, Qt::PlainText);
    QCOMPARE(seen->labelFormat, Qt::PlainText);
    QCOMPARE(seen->labelText, seen->text);
    QCOMPARE(seen->caption, QStringLiteral("Gatelark"));
    QCOMPARE(seen->icon, QMessageBox::Warning);
}

void TestQtMessageBox::parentGoneWhileOpen_returnsSafely()
{
    // The window closes under its open box, which goes with it: the box is
    // not destroyed twice.
    auto *window = new QWidget;
    window->show();
    QtMessageBox messages(window);
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            poll.stop();
            delete window;
        }
    });
    poll.start();
    messages.show(QStringLiteral("text"), QStringLiteral("caption"), MessageBox::Icon::Warning);
    QVERIFY(!poll.isActive()); // returned once the box went, not before it opened
    QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(TestQtMessageBox)
#include "tst_qtmessagebox.moc"
