// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The one way every mode tells a command line it cannot take.
namespace UsageError {

// grep's and the shells' status for a usage error.
constexpr int kStatus = 2;

// Prints "gatelark: REASON" and a hint to --help on standard error, with or
// without a display, and gives kStatus. REASON is one line; each of its
// characters goes out as one byte, so what it quotes of the arguments goes
// back out as the bytes they were.
int print(const QString &reason);

} // namespace UsageError
