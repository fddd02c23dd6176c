// SPDX-License-Identifier: MIT
#pragma once

#include "hostlookup.h"

#include <QMap>
#include <QPointer>

// A name lookup that answers only when the test says so, like a resolver
// that hangs until then.
class FakeHostLookup final : public HostLookup
{
public:
    int start(const QString &host, QObject *context, Done done) override
    {
        hosts.append(host);
        m_pending.insert(++m_lastId, {QPointer<QObject>(context), std::move(done)});
        return m_lastId;
    }
    void abort(int id) override
    {
        if (m_pending.remove(id) > 0)
            ++aborted;
    }

    // Lookups started and neither answered nor given up.
    qsizetype outstanding() const { return m_pending.size(); }

    // Answers the latest lookup from the event loop, as a resolver would.
    bool answerLatest(const QList<QHostAddress> &addresses)
    {
        if (m_pending.isEmpty())
            return false;
        Pending pending = m_pending.take(m_pending.lastKey());
        if (!pending.context)
            return false;
        QMetaObject::invokeMethod(
            pending.context,
            [done = std::move(pending.done), addresses] {
                done(addresses, addresses.isEmpty() ? Failure::NotFound : Failure::None);
            },
            Qt::QueuedConnection);
        return true;
    }

    QStringList hosts;
    int aborted = 0;

private:
    struct Pending
    {
        QPointer<QObject> context;
        Done done;
    };
    QMap<int, Pending> m_pending;
    int m_lastId = 0;
};
