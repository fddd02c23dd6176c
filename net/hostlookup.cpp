// SPDX-License-Identifier: MIT
#include "hostlookup.h"

#include <QHostInfo>

// Wraps QHostInfo so that done gets either addresses or an error text; a lookup that ends without
// any address counts as failed too.
int QtHostLookup::start(const QString &host, QObject *context, Done done)
{
    return QHostInfo::lookupHost(host, context, [done = std::move(done)](const QHostInfo &info) {
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            done({}, info.errorString());
        else
            done(info.addresses(), QString());
    });
}

void QtHostLookup::abort(int id)
{
    QHostInfo::abortHostLookup(id);
}
