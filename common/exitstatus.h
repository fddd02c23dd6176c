// SPDX-License-Identifier: MIT
#pragma once

// The program's exit statuses, grep's: 0 when something was found, 1 when
// nothing was (the check mode), 2 for trouble in every mode (a usage error,
// a file that cannot be read or written, a port the judge cannot listen
// on, a window without a display); a run stopped by a signal ends with 128
// and the signal's number, as a shell reports a program the signal ended.
namespace ExitStatus {

constexpr int kSomeWorking = 0;
constexpr int kNoneWorking = 1;
constexpr int kTrouble = 2;

constexpr int stoppedBy(int signalNumber)
{
    return 128 + signalNumber;
}

} // namespace ExitStatus
