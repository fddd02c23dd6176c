// SPDX-License-Identifier: MIT
#include "qtclosequestion.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Checks the question a window asks before closing over unsaved work: its wording, its buttons and
// what each answer returns. Each data row pairs an answer with the result closeAnyway() must give
// for it. That call blocks while the box is open, so the test first queues the code that inspects
// and answers the box, then makes the call.
class TestQtCloseQuestion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closeAnyway_asksAndAnswers_data();
    void closeAnyway_asksAndAnswers();
};

void TestQtCloseQuestion::closeAnyway_asksAndAnswers_data()
{
    QTest::addColumn<QString>("answer"); // a button's text, or a key
    QTest::addColumn<bool>("closes");
    QTest::newRow("Close") << "Close" << true;
    QTest::newRow("Cancel") << "Cancel" << false;
    QTest::newRow("Escape") << "Escape" << false;
    QTest::newRow("Enter takes the default") << "Return" << false;
}

void TestQtCloseQuestion::closeAnyway_asksAndAnswers()
{
    QFETCH(QString, answer);
    QFETCH(bool, closes);

    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool seen = false;
    // Fires from the event loop the box itself runs, when the box is already the active modal
    // widget; code placed after closeAnyway() would come too late.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        seen = true;
        QCOMPARE(box->windowTitle(), QStringLiteral("Gatelark"));
        QCOMPARE(box->text(), QStringLiteral("Some checked proxies have not been saved. Close Gatelark anyway?"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->standardButtons(), QMessageBox::Close | QMessageBox::Cancel);
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
        QCOMPARE(box->button(QMessageBox::Close)->text(), QStringLiteral("Close"));
        QCOMPARE(box->button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));
        if (answer == QLatin1String("Escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else if (answer == QLatin1String("Return"))
            QTest::keyClick(box, Qt::Key_Return);
        else
            box->button(answer == QLatin1String("Close") ? QMessageBox::Close : QMessageBox::Cancel)->click();
    });
    QtCloseQuestion question(&window);
    QCOMPARE(question.closeAnyway(), closes);
    // Proves a box really came up: in the rows that expect false, the returned value alone could
    // not show it.
    QVERIFY(seen);
}

QTEST_MAIN(TestQtCloseQuestion)
#include "tst_qtclosequestion.moc"
