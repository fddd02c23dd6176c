// SPDX-License-Identifier: MIT
#pragma once

#include "anonymity.h"
#include "checkoutcome.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

// What a judge's page told of a proxy.
struct JudgeFindings
{
    QByteArray exitAddress; // the address the proxy reached the judge from
    AnonymityLevel level = AnonymityLevel::Elite;
    QByteArrayList addedHeaders; // added or changed on the way, names only
};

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
    // With a judge for a target: what its page told, for a proxy that
    // answered with it.
    std::optional<JudgeFindings> judged;

    bool working() const { return outcome.working; }
};
