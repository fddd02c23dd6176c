// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

class QObject;

// Looks up a host name's addresses without making the event loop wait.
class HostLookup
{
public:
    // The addresses, or an empty list and the reason.
    using Done = std::function<void(const QList<QHostAddress> &addresses, const QString &error)>;

    virtual ~HostLookup() = default;

    // done comes from the event loop, unless context is destroyed first.
    // The id is for abort().
    virtual int start(const QString &host, QObject *context, Done done) = 0;
    // Gives up a lookup; done never comes for it.
    virtual void abort(int id) = 0;
};

// Qt's lookups, on its own lookup threads. A lookup of a name already being
// looked up waits for that one rather than taking another thread, so a
// resolver that hangs holds one thread however often the same check is
// restarted.
class QtHostLookup final : public HostLookup
{
public:
    int start(const QString &host, QObject *context, Done done) override;
    void abort(int id) override;
};
