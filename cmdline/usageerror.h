// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The one way every mode tells a command line it cannot take.
namespace UsageError {

// Prints "gatelark: REASON" and a hint to --help on standard error, with or
// without a display, as a Complaint, and gives ExitStatus::kTrouble, grep's
// and the shells' status for a usage error. REASON is one line.
int print(const QString &reason);

} // namespace UsageError
