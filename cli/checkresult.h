// SPDX-License-Identifier: MIT
#pragma once

#include "checkoutcome.h"

#include <QByteArray>
#include <QString>

// How one entry's check ended.
struct CheckResult
{
    QByteArray entry; // as the list holds it: UTF-8, a long one shared with the list
    // What goes into the result list: as the entry's form says
    // (CheckEntry::filed), or the entry as written when it could not even
    // be tried.
    QByteArray filed;
    // The entry could be tried: outcome is that of its last check, the
    // working one if any. Otherwise outcome.error says why not.
    bool tried = false;
    CheckOutcome outcome;

    bool working() const { return outcome.working; }
};
