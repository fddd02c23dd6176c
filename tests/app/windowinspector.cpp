// SPDX-License-Identifier: MIT
// Loaded into the real program with LD_PRELOAD, this reports what a user
// sees once it has started, to the file named by GATELARK_INSPECTOR_REPORT,
// one line each:
//
//   message owned|unowned TEXT
//                      a message box, answered with OK as soon as it
//                      shows; owned when the shown main window owns it
//   window ltr|rtl     the main window is shown, in that layout direction
//   entry TEXT         an entry of the queue, in order
//
// The window and the queue are written once the loads asked for at start
// are done, and the window is then closed as a user closes it. With
// GATELARK_INSPECTOR_CLOSE_WHILE_LOADING=1 it is closed as soon as it shows
// with a load under way instead.
//
// It calls no function of the program: it finds the main window among the
// top-level widgets by its class name and reads it through the inline
// accessors and the virtual functions its headers declare, so it links to
// Qt alone (-Wl,--no-undefined keeps it so).
#include "frmproxy.h"
#include "listfileactions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

namespace {

class Inspector : public QObject
{
public:
    Inspector(const QString &reportPath, bool closeWhileLoading, QObject *parent)
        : QObject(parent)
        , m_report(reportPath)
        , m_closeWhileLoading(closeWhileLoading)
    {
        // A zero timer would keep the event loop from ever waiting; the
        // program must run as it runs for a user.
        connect(&m_poll, &QTimer::timeout, this, &Inspector::look);
        m_poll.start(5);
    }

private:
    void write(const QString &line)
    {
        if (!m_report.isOpen() && !m_report.open(QIODevice::WriteOnly | QIODevice::Append))
            qFatal("window inspector: cannot write %s", qPrintable(m_report.fileName()));
        m_report.write(line.toUtf8() + '\n');
        m_report.flush();
    }

    static frmproxy *mainWindow()
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (qstrcmp(top->metaObject()->className(), "frmproxy") == 0)
                return static_cast<frmproxy *>(top);
        }
        return nullptr;
    }

    void look()
    {
        frmproxy *window = mainWindow();
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            const bool owned = window && box->parentWidget() == window && window->isVisible();
            write(QLatin1String(owned ? "message owned " : "message unowned ") + box->text());
            box->button(QMessageBox::Ok)->click();
            return;
        }
        if (m_closed || !window || !window->isVisible())
            return;
        const EntryList &queue = window->lists().List1;
        if (window->listFiles().isLoading() != m_closeWhileLoading)
            return;
        write(QStringLiteral("window ") + QLatin1String(window->isRightToLeft() ? "rtl" : "ltr"));
        for (qsizetype i = 0; i < queue.count(); ++i)
            write(QStringLiteral("entry ") + queue.item(i));
        m_closed = true;
        // Messages that show after the close are still reported.
        window->close();
    }

    QFile m_report;
    const bool m_closeWhileLoading;
    QTimer m_poll;
    bool m_closed = false;
};

void startInspector()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return; // a command line answered without a window
    const QString report = qEnvironmentVariable("GATELARK_INSPECTOR_REPORT");
    if (report.isEmpty())
        return;
    const bool closeWhileLoading = qEnvironmentVariableIntValue("GATELARK_INSPECTOR_CLOSE_WHILE_LOADING") == 1;
    // Posted now, while the application object is being made, so it runs
    // before whatever main() posts before it enters the event loop; and the
    // first look comes after all of that has run.
    QMetaObject::invokeMethod(
        qApp, [report, closeWhileLoading] { new Inspector(report, closeWhileLoading, qApp); }, Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startInspector)
