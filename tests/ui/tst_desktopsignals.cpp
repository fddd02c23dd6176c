// SPDX-License-Identifier: MIT
// What the program tells the desktop over the session bus, received on a
// private bus of the test's own (dbus-daemon, reached through a socket in a
// temporary folder) by stand-ins for the notification server and a dock.
// Run with GATELARK_TEST_NO_BUS=1 and a session bus address that leads
// nowhere, it checks that nothing fails without a bus.
#include "dbusdesktopsignals.h"
#include "frmproxy.h"
#include "recordingmessagebox.h"
#include "runstatus.h"
#include "scriptedfiledialog.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Sends notifications and launcher progress over a real D-Bus connection and checks what arrives.
// initTestCase starts the daemon, puts its address in the environment before the session bus is
// first used, and opens a second connection that hosts the two receivers, which do no more than
// append to lists. The tests act through DBusDesktopSignals or a whole window and wait on those
// lists, which init empties before each test that runs. Without a bus the setup is skipped, and
// init lets only noBus_nothingSentNothingFails run.
const QString kAppId = QStringLiteral("example.gatelark.Gatelark");

// org.freedesktop.Notifications, as a desktop's notification server offers it.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The arguments of one Notify call. Notify fills it by position, so the members must stay in
    // the order of its parameters.
    struct Call
    {
        QString app;
        uint replaces;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    QList<Call> calls;

public Q_SLOTS:
    // The parameter types form the D-Bus signature susssasa{sv}i. A call is delivered only to a
    // slot whose types match, so changing one here makes the sender's call fail. The result is the
    // notification's id: the first call after init gets 1, the next 2.
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
        const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        calls.append({app, replaces, icon, summary, body, actions, hints, timeout});
        return uint(calls.size());
    }
};

// A dock following launcher entries.
class LauncherListener : public QObject
{
    Q_OBJECT

public:
    // One Update signal. The object path is not among the signal's arguments, so it is kept beside
    // them for the test to check.
    struct Update
    {
        QString path;
        QString appUri;
        QVariantMap properties;
    };
    QList<Update> updates;

public Q_SLOTS:
    // Qt fills a trailing QDBusMessage with the message itself and leaves it out of the signature
    // to match, which is how the path gets here.
    void update(const QString &appUri, const QVariantMap &properties, const QDBusMessage &message)
    {
        updates.append({message.path(), appUri, properties});
    }
};

} // namespace

class TestDesktopSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void notify_reachesTheNotificationServer();
    void progress_reachesTheLauncherEntry();
    void window_runEnd_toldOnTheBus_data();
    void window_runEnd_toldOnTheBus();
    void noBus_nothingSentNothingFails();

private:
    // Only the variable's presence counts: setting it to 0 also selects the mode without a bus.
    bool noBus() const { return qEnvironmentVariableIsSet("GATELARK_TEST_NO_BUS"); }

    // Holds the bus configuration and the daemon's socket. It is declared before m_daemon so that
    // it is destroyed after it.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    NotificationServer m_server;
    LauncherListener m_dock;
};

void TestDesktopSignals::initTestCase()
{
    if (noBus())
        return;
    QVERIFY(m_dir.isValid());
    // A bus of its own: no service activation, nobody else on it.
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // With unix:dir the daemon picks the socket's file name itself, so the address is known only
    // once the daemon prints it.
    file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                   .arg(m_dir.path())
                   .toUtf8());
    // Closing flushes the text to disk; the daemon must not start on an incomplete file.
    file.close();
    // With --nofork the daemon stays this process's own child, so that cleanupTestCase can kill
    // it.
    m_daemon.start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--nofork"), QStringLiteral("--print-address"), QStringLiteral("--config-file=") + config});
    QVERIFY2(m_daemon.waitForStarted(), "dbus-daemon did not start: scripts/setup.sh installs it");
    QTRY_VERIFY(m_daemon.canReadLine());
    const QByteArray address = m_daemon.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Read by the program's first use of the session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    // A connection of its own, apart from the shared session bus one, so that messages really pass
    // through the daemon. Qt keeps it open under its name after this variable is gone, until
    // cleanupTestCase disconnects it.
    QDBusConnection standIn = QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("stand-in"));
    QVERIFY(standIn.isConnected());
    // The object is registered before the service name is taken, so nobody can find the name and
    // call an object that is not there yet.
    QVERIFY(standIn.registerObject(
        QStringLiteral("/org/freedesktop/Notifications"), &m_server, QDBusConnection::ExportAllSlots));
    QVERIFY(standIn.registerService(DBusDesktopSignals::kNotificationsService));
    // The empty service and path match any sender and any object path;
    // progress_reachesTheLauncherEntry checks the path itself.
    QVERIFY(standIn.connect(QString(), QString(), DBusDesktopSignals::kLauncherInterface, QStringLiteral("Update"),
        &m_dock, SLOT(update(QString, QVariantMap, QDBusMessage))));
}

void TestDesktopSignals::cleanupTestCase()
{
    if (noBus())
        return;
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
    // Waiting after the kill lets the process end before its QProcess is destroyed.
    m_daemon.kill();
    m_daemon.waitForFinished();
}

void TestDesktopSignals::init()
{
    // Skips when the mode and the test do not belong together. With a bus, noBus() is false, so
    // the test without a bus gives false != true and is skipped, while the others give false !=
    // false and run.
    if (noBus() != (QTest::currentTestFunction() == QLatin1String("noBus_nothingSentNothingFails")))
        QSKIP(noBus() ? "runs with a bus" : "runs without a bus (tst_desktopsignals_nobus)");
    m_server.calls.clear();
    m_dock.updates.clear();
}

void TestDesktopSignals::notify_reachesTheNotificationServer()
{
    DBusDesktopSignals desktop(kAppId);
    desktop.notify(QStringLiteral("Gatelark finished: 1,234 working, 5 not working"));
    // The receivers live in this thread, so a message is delivered only while the event loop
    // turns, as it does inside the QTRY macros.
    QTRY_COMPARE(m_server.calls.size(), 1);
    const NotificationServer::Call &call = m_server.calls.constFirst();
    QCOMPARE(call.app, QStringLiteral("Gatelark"));
    QCOMPARE(call.replaces, 0u);
    QCOMPARE(call.icon, kAppId);
    QCOMPARE(call.summary, QStringLiteral("Gatelark finished: 1,234 working, 5 not working"));
    QCOMPARE(call.body, QString());
    QCOMPARE(call.actions, QStringList());
    // The whole map is compared, so a further hint fails the test as a missing one does.
    QCOMPARE(call.hints, (QVariantMap{{QStringLiteral("desktop-entry"), kAppId}}));
    QCOMPARE(call.timeout, -1);
}

void TestDesktopSignals::progress_reachesTheLauncherEntry()
{
    DBusDesktopSignals desktop(kAppId);
    desktop.showProgress(0.25, 3);
    desktop.hideProgress();
    // Both updates come from one sender and so arrive in order: index 0 is from showProgress,
    // index 1 from hideProgress.
    QTRY_COMPARE(m_dock.updates.size(), 2);
    for (const LauncherListener::Update &update : m_dock.updates) {
        // A D-Bus object path may not contain dots, so the id's dots become underscores here,
        // while the URI below keeps them.
        QCOMPARE(update.path, QStringLiteral("/com/canonical/unity/launcherentry/example_gatelark_Gatelark"));
        QCOMPARE(update.appUri, QStringLiteral("application://example.gatelark.Gatelark.desktop"));
    }
    const QVariantMap shown = m_dock.updates[0].properties;
    QCOMPARE(shown.value(QStringLiteral("progress")), QVariant(0.25));
    QCOMPARE(shown.value(QStringLiteral("progress-visible")), QVariant(true));
    QCOMPARE(shown.value(QStringLiteral("count")), QVariant(qint64(3)));
    QCOMPARE(shown.value(QStringLiteral("count-visible")), QVariant(true));
    const QVariantMap hidden = m_dock.updates[1].properties;
    QCOMPARE(hidden.value(QStringLiteral("progress-visible")), QVariant(false));
    QCOMPARE(hidden.value(QStringLiteral("count-visible")), QVariant(false));
    QVERIFY(m_server.calls.isEmpty());
}

void TestDesktopSignals::window_runEnd_toldOnTheBus_data()
{
    QTest::addColumn<bool>("stop"); // Stop pressed during the run
    QTest::newRow("queue emptied") << false;
    QTest::newRow("stopped") << true;
}

void TestDesktopSignals::window_runEnd_toldOnTheBus()
{
    QFETCH(bool, stop);
    ScriptedFileDialog dialog;
    RecordingMessageBox messages;
    frmproxy window(&dialog, &messages); // the real desktop signals
    window.show();
    QWidget other; // the active window when the run ends
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    // Neither entry has a port, and both end as not working: hence the count of 2 in the first
    // update and "0 working, 2 not working" at the end.
    window.lists().List1.append(QStringLiteral("no-port"));
    window.lists().List1.append(QStringLiteral("no-port-either"));
    window.lblstart_Click();
    if (stop)
        window.lblstop_Click();
    QTRY_VERIFY(!window.runStatus().isRunning());
    // The run being over does not mean its messages have arrived. This wait also keeps constLast()
    // below from being called on an empty list.
    QTRY_VERIFY(!m_dock.updates.isEmpty());
    QTRY_COMPARE(m_dock.updates.constLast().properties.value(QStringLiteral("progress-visible")), QVariant(false));
    QCOMPARE(m_dock.updates.constFirst().properties.value(QStringLiteral("progress-visible")), QVariant(true));
    QCOMPARE(m_dock.updates.constFirst().properties.value(QStringLiteral("count")), QVariant(qint64(2)));
    if (stop) {
        // Messages from one sender arrive in order: a notification of the
        // run would come before this one.
        DBusDesktopSignals(kAppId).notify(QStringLiteral("marker"));
        // Were a notification of the run to arrive first, the size could still be 1 for a moment,
        // but the summary would then not be the marker.
        QTRY_COMPARE(m_server.calls.size(), 1);
        QCOMPARE(m_server.calls[0].summary, QStringLiteral("marker"));
        return;
    }
    QTRY_COMPARE(m_server.calls.size(), 1);
    QCOMPARE(m_server.calls[0].summary, QStringLiteral("Gatelark finished: 0 working, 2 not working"));
}

void TestDesktopSignals::noBus_nothingSentNothingFails()
{
    DBusDesktopSignals desktop(kAppId);
    desktop.showProgress(0.5, 1);
    desktop.hideProgress();
    desktop.notify(QStringLiteral("Gatelark finished: 0 working, 0 not working"));
    QVERIFY(!QDBusConnection::sessionBus().isConnected());

    // A whole run to its end, with the window inactive.
    ScriptedFileDialog dialog;
    RecordingMessageBox messages;
    frmproxy window(&dialog, &messages);
    window.show();
    window.lists().List1.append(QStringLiteral("no-port"));
    window.lblstart_Click();
    QTRY_VERIFY(!window.runStatus().isRunning());
    QCOMPARE(window.windowTitle(), QStringLiteral("Gatelark - By Marrowby"));
    QCOMPARE(window.lists().List3.count(), 1);
    QVERIFY(messages.shown.isEmpty());
}

QTEST_MAIN(TestDesktopSignals)
#include "tst_desktopsignals.moc"
