// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QList>

#include <functional>

class QObject;

// Looks up a host name's addresses without making the event loop wait.
class HostLookup
{
public:
    // Why a lookup gave no address.
    enum class Failure {
        None,
        NotFound, // no such name, no address of it, or the resolver refused
        TimedOut, // the resolver gave up waiting for an answer
    };
    // The addresses, or an empty list and the reason.
    using Done = std::function<void(const QList<QHostAddress> &addresses, Failure failure)>;

    virtual ~HostLookup() = default;

    // done comes from the event loop, never from inside start(), unless
    // context is destroyed first. The id is for abort().
    virtual int start(const QString &host, QObject *context, Done done) = 0;
    // Gives up a lookup; done never comes for it.
    virtual void abort(int id) = 0;
};
