// SPDX-License-Identifier: MIT
#include "listfile.h"
#include "qtfiledialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <type_traits>

namespace {

// Acts on the modal dialog as soon as it is up, as the user would.
template <typename Dialog = QFileDialog> void whenDialogOpens(std::type_identity_t<std::function<void(Dialog &)>> act)
{
    // Polls because the dialog is opened by a blocking call made after this function returns. The
    // timer has no parent and frees itself once it has found its dialog.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget())) {
            poll->deleteLater();
            // Stopped before acting, because act may run a nested event loop, as the overwrite
            // question does, and another tick there would act twice. The deferred deletion waits
            // until control is back in the outer loop, so the captured act outlives its own call.
            poll->stop();
            act(*dialog);
        }
    });
    poll->start();
}

} // namespace

class TestQtFileDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nameFilters_data();
    void nameFilters();
    void show_chosenPath_thenEmptyOnCancel_data();
    void show_chosenPath_thenEmptyOnCancel();
    void save_overExistingFile_asksWithPlainName_data();
    void save_overExistingFile_asksWithPlainName();
};

void TestQtFileDialog::nameFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("qt");

    QTest::newRow("list files") << ListFile::kFilter << QStringLiteral("All Supported Types (*.pxy *.txt)");
    // Four fields make two pairs of description and patterns; each becomes "description
    // (patterns)" and the pairs are joined by ";;".
    QTest::newRow("two choices, no closing bar")
        << QStringLiteral("Lists|*.pxy|All|*.*") << QStringLiteral("Lists (*.pxy);;All (*.*)");
    // The third field has no patterns to go with it, so it is dropped and only the first pair
    // remains.
    QTest::newRow("description without patterns")
        << QStringLiteral("Lists|*.pxy|Other") << QStringLiteral("Lists (*.pxy)");
    QTest::newRow("empty") << QString() << QString();
}

void TestQtFileDialog::nameFilters()
{
    QFETCH(QString, filter);
    QFETCH(QString, qt);
    QCOMPARE(QtFileDialog::nameFilters(filter), qt);
}

void TestQtFileDialog::show_chosenPath_thenEmptyOnCancel_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("name"); // as typed
    QTest::addColumn<QString>("chosen"); // the file it names
    QTest::newRow("open") << false << QStringLiteral("list.pxy") << QStringLiteral("list.pxy");
    // The typed name has no extension, so the dialog's default suffix completes it; the next row
    // has one of its own and stays as it is.
    QTest::newRow("save, .pxy added") << true << QStringLiteral("new list") << QStringLiteral("new list.pxy");
    QTest::newRow("save, the extension typed kept")
        << true << QStringLiteral("new list.txt") << QStringLiteral("new list.txt");
}

void TestQtFileDialog::show_chosenPath_thenEmptyOnCancel()
{
    QFETCH(bool, save);
    QFETCH(QString, name);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(chosen);
    // An open needs an existing file to pick. For a save the file is left out, so that no
    // overwrite question interrupts the dialog.
    if (!save) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QWidget window;
    window.show();
    QtFileDialog CMD1(&window);
    CMD1.setDialogTitle(QStringLiteral("Pick a list"));
    CMD1.setFilter(ListFile::kFilter);

    struct Seen
    {
        QString title;
        QStringList filters;
        QFileDialog::AcceptMode mode;
        QString suffix;
        bool modal;
    };
    // Stays empty if no dialog appeared. The values are copied out because the dialog is looked at
    // only while the blocking call runs.
    std::optional<Seen> seen;
    whenDialogOpens([&](QFileDialog &dialog) {
        seen = Seen{
            dialog.windowTitle(), dialog.nameFilters(), dialog.acceptMode(), dialog.defaultSuffix(), dialog.isModal()};
        // Typed as the user would: selectFile() leaves a focused name box alone.
        dialog.setDirectory(dir.path());
        if (auto *nameBox = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            nameBox->setText(name);
        // QFileDialog makes accept() protected while QDialog has it public; the cast gets past
        // that, and the virtual call still runs the file dialog's own version.
        static_cast<QDialog &>(dialog).accept();
        if (dialog.isVisible()) // the dialog refused the name; fail, don't hang
            dialog.reject();
    });
    save ? CMD1.ShowSave() : CMD1.ShowOpen();
    QVERIFY(seen);
    QCOMPARE(seen->title, QStringLiteral("Pick a list"));
    QCOMPARE(seen->filters, QStringList{"All Supported Types (*.pxy *.txt)"});
    QCOMPARE(seen->mode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    QCOMPARE(seen->suffix, save ? QStringLiteral("pxy") : QString());
    QVERIFY(seen->modal);
    QCOMPARE(CMD1.FileName(), path);

    // The same object is shown again after a successful pick, so this also proves that a cancel
    // clears the earlier path.
    whenDialogOpens([](QFileDialog &dialog) { dialog.reject(); });
    save ? CMD1.ShowSave() : CMD1.ShowOpen();
    QCOMPARE(CMD1.FileName(), QString());

    // The window closing under an open dialog ends it as a cancel.
    auto *parent = new QWidget;
    parent->show();
    QtFileDialog orphaned(parent);
    // Deleting the window while the Show call is still on the stack. The parent is on the heap for
    // this reason, and orphaned must still answer FileName() afterwards.
    whenDialogOpens([parent](QFileDialog &) { delete parent; });
    save ? orphaned.ShowSave() : orphaned.ShowOpen();
    QCOMPARE(orphaned.FileName(), QString());
}

void TestQtFileDialog::save_overExistingFile_asksWithPlainName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("markup") << QStringLiteral("<font size=7 color=red>ALL PROXIES DEAD<br>x<!--.txt");
    QTest::newRow("tag in a name") << QStringLiteral("a<b>c.txt");
}

void TestQtFileDialog::save_overExistingFile_asksWithPlainName()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    // The file has to be there already, or the save would go through without a question.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QtFileDialog CMD1;
    CMD1.setDialogTitle(QStringLiteral("Save"));

    auto format = Qt::TextFormat(-1); // none: no question came
    QString question;
    QString shown;
    whenDialogOpens([&](QFileDialog &dialog) {
        // Set up before accept() below, which blocks in the question's own event loop. This poll
        // looks for a QMessageBox, so the file dialog, still open underneath, does not set it off.
        whenDialogOpens<QMessageBox>([&](QMessageBox &box) {
            format = box.textFormat();
            question = box.text();
            // The box's text() is what was set, the label is what the user sees. If the label were
            // not plain text, shown would stay empty and the comparison with the question would
            // fail.
            if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
                shown = label->textFormat() == Qt::PlainText ? label->text() : QString();
            // Agreeing to overwrite lets the outer accept() finish, so the chosen path is returned
            // at the end.
            box.button(QMessageBox::Yes)->click();
        });
        dialog.setDirectory(dir.path());
        if (auto *nameBox = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            nameBox->setText(name);
        static_cast<QDialog &>(dialog).accept();
        if (dialog.isVisible())
            dialog.reject();
    });
    CMD1.ShowSave();
    QCOMPARE(format, Qt::PlainText);
    // The question starts with the bare file name, without its folder and with its angle brackets
    // unescaped.
    QVERIFY2(question.startsWith(name + QStringLiteral(" already exists.")), qPrintable(question));
    QCOMPARE(shown, question);
    QCOMPARE(CMD1.FileName(), path);
}

QTEST_MAIN(TestQtFileDialog)
#include "tst_qtfiledialog.moc"
