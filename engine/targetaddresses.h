// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class HostLookup;

// The target's addresses, for the checks that hand a proxy the target's
// address rather than its name (SOCKS4, SOCKS5): looked up once, when the
// first such check asks, and kept for the run, so that a run of thousands
// of checks asks the resolver once.
class TargetAddresses final : public QObject
{
    Q_OBJECT

public:
    // The addresses, or none, why, and whether the lookup ran out of time.
    using Done = std::function<void(const QList<QHostAddress> &addresses, const QString &error, bool timedOut)>;

    // host: the target's host as a tunnel names it (CheckTarget::host()).
    TargetAddresses(HostLookup &lookup, const QByteArray &host, int timeoutMs, QObject *parent = nullptr);
    ~TargetAddresses() override;

    // done comes from the event loop with the addresses, or none and why,
    // unless context is destroyed first.
    void get(QObject *context, Done done);
    // The addresses once looked up and found, without a turn of the event
    // loop; empty before, or when none was found.
    QList<QHostAddress> known() const { return m_addresses.value_or(QList<QHostAddress>()); }

private:
    void onLookedUp(const QList<QHostAddress> &addresses, const QString &error, bool timedOut);
    void tellWaiting();

    struct Waiting
    {
        QPointer<QObject> context;
        Done done;
    };

    HostLookup &m_lookup;
    const QByteArray m_host;
    const int m_timeoutMs;
    std::optional<QList<QHostAddress>> m_addresses; // once looked up
    QString m_error;
    bool m_timedOut = false;
    std::vector<Waiting> m_waiting;
    QTimer m_timeout;
    int m_lookupId = -1;
};
