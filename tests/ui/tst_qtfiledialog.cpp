// SPDX-License-Identifier: MIT
#include "listfile.h"
#include "qtfiledialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

// Acts on the modal file dialog as soon as it is up, as the user would.
void whenDialogOpens(std::function<void(QFileDialog &)> act)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            poll->deleteLater();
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
};

void TestQtFileDialog::nameFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("qt");

    QTest::newRow("list files") << ListFile::kFilter << QStringLiteral("All Supported Types (*.pxy *.txt)");
    QTest::newRow("two choices, no closing bar")
        << QStringLiteral("Lists|*.pxy|All|*.*") << QStringLiteral("Lists (*.pxy);;All (*.*)");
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
    QTest::addColumn<QString>("name");
    QTest::newRow("open") << false << QStringLiteral("list.pxy");
    QTest::newRow("save, no extension added") << true << QStringLiteral("new list");
}

void TestQtFileDialog::show_chosenPath_thenEmptyOnCancel()
{
    QFETCH(bool, save);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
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
    std::optional<Seen> seen;
    whenDialogOpens([&](QFileDialog &dialog) {
        seen = Seen{
            dialog.windowTitle(), dialog.nameFilters(), dialog.acceptMode(), dialog.defaultSuffix(), dialog.isModal()};
        // Typed as the user would: selectFile() leaves a focused name box alone.
        dialog.setDirectory(dir.path());
        if (auto *nameBox = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            nameBox->setText(name);
        static_cast<QDialog &>(dialog).accept();
        if (dialog.isVisible()) // the dialog refused the name; fail, don't hang
            dialog.reject();
    });
    save ? CMD1.ShowSave() : CMD1.ShowOpen();
    QVERIFY(seen);
    QCOMPARE(seen->title, QStringLiteral("Pick a list"));
    QCOMPARE(seen->filters, QStringList{"All Supported Types (*.pxy *.txt)"});
    QCOMPARE(seen->mode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    QCOMPARE(seen->suffix, QString());
    QVERIFY(seen->modal);
    QCOMPARE(CMD1.FileName(), path);

    whenDialogOpens([](QFileDialog &dialog) { dialog.reject(); });
    save ? CMD1.ShowSave() : CMD1.ShowOpen();
    QCOMPARE(CMD1.FileName(), QString());

    // The window closing under an open dialog ends it as a cancel.
    auto *parent = new QWidget;
    parent->show();
    QtFileDialog orphaned(parent);
    whenDialogOpens([parent](QFileDialog &) { delete parent; });
    save ? orphaned.ShowSave() : orphaned.ShowOpen();
    QCOMPARE(orphaned.FileName(), QString());
}

QTEST_MAIN(TestQtFileDialog)
#include "tst_qtfiledialog.moc"
