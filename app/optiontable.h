// SPDX-License-Identifier: MIT
#pragma once

#include "optionspec.h"

#include <QByteArray>
#include <QList>

// Every option the program takes, its modes' and Qt's: the one table the
// command line is read against and --help, --help-all, the README and the
// manual page are made from (scripts/check-options.sh holds the last two to
// it).
namespace OptionTable {

inline constexpr char kHelp[] = "help";
inline constexpr char kHelpAll[] = "help-all";
inline constexpr char kVersion[] = "version";
inline constexpr char kJudge[] = "judge";
inline constexpr char kVerbose[] = "verbose";

const QList<OptionSpec> &options();

// What --help (or, with all, --help-all) prints, the program named as it
// was started.
QByteArray help(QByteArrayView program, bool all);

} // namespace OptionTable
