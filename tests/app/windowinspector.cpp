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
//   working TEXT       an entry of the Working list, in order
//   notworking TEXT    an entry of the NonWorking list, in order
//
// The window and the queue are written once the loads asked for at start
// are done, and the window is then closed as a user closes it. With
// GATELARK_INSPECTOR_CLOSE_WHILE_LOADING=1 it is closed as soon as it shows
// with a load under way instead. With GATELARK_INSPECTOR_START_FREE=N, once
// the loads are done the program is left N more open files (the soft
// RLIMIT_NOFILE; the hard one too with GATELARK_INSPECTOR_HARD_LIMIT=1),
// Start is pressed (its F5 shortcut), and the queue and the result lists
// are written once no run goes.
//
// It calls no function of the program: it finds the main window among the
// top-level widgets by its class name and reads it through the inline
// accessors and the virtual functions its headers declare, so it links to
// Qt alone (-Wl,--no-undefined keeps it so).
#include "frmproxy.h"
#include "listfileactions.h"
#include "runstatus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>

namespace {

// Sets the open-file limit so that exactly free more descriptors can be
// opened: the number of the free-th unused descriptor, counting from 0.
void leaveFree(int free, bool hardToo)
{
    int seen = 0;
    int limit = 0;
    for (;; ++limit) {
        const bool open = ::fcntl(limit, F_GETFD) != -1 || errno != EBADF;
        if (!open && seen++ == free)
            break;
    }
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    now.rlim_cur = rlim_t(limit);
    if (hardToo)
        now.rlim_max = rlim_t(limit);
    if (::setrlimit(RLIMIT_NOFILE, &now) != 0)
        qFatal("window inspector: cannot set the open-file limit to %d", limit);
}

class Inspector : public QObject
{
public:
    Inspector(const QString &reportPath, bool closeWhileLoading, int startFree, bool hardLimit, QObject *parent)
        : QObject(parent)
        , m_report(reportPath)
        , m_closeWhileLoading(closeWhileLoading)
        , m_startFree(startFree)
        , m_hardLimit(hardLimit)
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
        if (window->listFiles().isLoading() != m_closeWhileLoading)
            return;
        if (m_startFree >= 0 && !m_started) {
            m_started = true;
            writeWindow(window); // the report is open before the limit falls
            leaveFree(m_startFree, m_hardLimit);
            // From an event of its own: the poll that answers a message box
            // the press shows cannot fire while this one runs.
            QMetaObject::invokeMethod(
                this,
                [window = QPointer<frmproxy>(window)] {
                    if (window)
                        pressStart(window);
                },
                Qt::QueuedConnection);
            return;
        }
        if (m_started && window->runStatus().isRunning())
            return;
        if (!m_started)
            writeWindow(window);
        writeList("entry ", window->lists().List1);
        if (m_started) {
            writeList("working ", window->lists().List2);
            writeList("notworking ", window->lists().List3);
        }
        m_closed = true;
        // Messages that show after the close are still reported.
        window->close();
    }

    void writeWindow(const frmproxy *window)
    {
        write(QStringLiteral("window ") + QLatin1String(window->isRightToLeft() ? "rtl" : "ltr"));
    }

    void writeList(const char *kind, const EntryList &list)
    {
        for (qsizetype i = 0; i < list.count(); ++i)
            write(QLatin1String(kind) + list.item(i));
    }

    static void pressStart(frmproxy *window)
    {
        for (QShortcut *shortcut : window->findChildren<QShortcut *>()) {
            if (shortcut->key() == QKeySequence(Qt::Key_F5))
                Q_EMIT shortcut->activated();
        }
    }

    QFile m_report;
    const bool m_closeWhileLoading;
    const int m_startFree; // below 0: Start is not pressed
    const bool m_hardLimit;
    bool m_started = false;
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
    bool startGiven = false;
    const int given = qEnvironmentVariableIntValue("GATELARK_INSPECTOR_START_FREE", &startGiven);
    const int startFree = startGiven ? given : -1;
    const bool hardLimit = qEnvironmentVariableIntValue("GATELARK_INSPECTOR_HARD_LIMIT") == 1;
    // Posted now, while the application object is being made, so it runs
    // before whatever main() posts before it enters the event loop; and the
    // first look comes after all of that has run.
    QMetaObject::invokeMethod(
        qApp, [=] { new Inspector(report, closeWhileLoading, startFree, hardLimit, qApp); }, Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startInspector)
