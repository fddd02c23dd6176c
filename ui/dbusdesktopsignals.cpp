// SPDX-License-Identifier: MIT
#include "dbusdesktopsignals.h"

#include "product.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

QString objectPathPart(const QString &name)
{
    // An object path element holds only letters, digits and underscores.
    QString part = name;
    for (QChar &c : part) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80))
            c = u'_';
    }
    return part;
}

} // namespace

DBusDesktopSignals::DBusDesktopSignals(const QString &desktopEntry)
    : m_desktopEntry(desktopEntry)
    , m_launcherPath(QStringLiteral("/com/canonical/unity/launcherentry/") + objectPathPart(desktopEntry))
{
}

void DBusDesktopSignals::showProgress(double progress, qint64 count)
{
    sendUpdate({{QStringLiteral("progress"), progress}, {QStringLiteral("progress-visible"), true},
        {QStringLiteral("count"), count}, {QStringLiteral("count-visible"), true}});
}

void DBusDesktopSignals::hideProgress()
{
    sendUpdate({{QStringLiteral("progress"), 0.0}, {QStringLiteral("progress-visible"), false},
        {QStringLiteral("count"), qint64(0)}, {QStringLiteral("count-visible"), false}});
}

void DBusDesktopSignals::sendUpdate(const QVariantMap &properties)
{
    // Connected the first time a message goes out.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(m_launcherPath, kLauncherInterface, QStringLiteral("Update"));
    update << QStringLiteral("application://%1.desktop").arg(m_desktopEntry) << properties;
    bus.send(update);
}

void DBusDesktopSignals::notify(const QString &summary)
{
    // Connected the first time a message goes out.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService,
        QStringLiteral("/org/freedesktop/Notifications"), kNotificationsService, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), m_desktopEntry}};
    call << Product::kName << uint(0) << m_desktopEntry << summary << QString() << QStringList() << hints << qint32(-1);
    // The reply (the notification's id) is of no use: nothing waits for it.
    bus.send(call);
}
