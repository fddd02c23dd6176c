// SPDX-License-Identifier: MIT
#pragma once

#include "desktopsignals.h"

#include <QString>

// The desktop signals over the session bus: the launcher entry's Update
// signal (com.canonical.Unity.LauncherEntry, which GNOME's docks and KDE's
// task manager follow) and a notification through
// org.freedesktop.Notifications. Nothing waits for an answer; with no
// session bus nothing is sent.
class DBusDesktopSignals final : public DesktopSignals
{
public:
    // desktopEntry is the desktop file's name without ".desktop", which
    // names the launcher entry, the notification's sender and its icon.
    explicit DBusDesktopSignals(const QString &desktopEntry);

    void showProgress(double progress, qint64 count) override;
    void hideProgress() override;
    void notify(const QString &summary) override;

    static inline const QString kLauncherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
    static inline const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");

private:
    void sendUpdate(const QVariantMap &properties);

    QString m_desktopEntry;
    QString m_launcherPath;
};
