// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The open files a run of the window takes beyond those the window holds
// before it starts. At the limit, a thread Qt starts on the way cannot make
// its event loop's wakeup and the process ends in GLib's abort, so the
// window makes sure of them before a run and starts none without them.
namespace RunDescriptors {

// The TCP client's slot and the stand-in it holds between connections, the
// socket being connected, c-ares' socket for a host name, the file the
// load worker reads and the one the save worker writes, and the wakeup and
// the session bus connection of the thread Qt starts for the launcher entry.
constexpr int kNeeded = 8;

// True when that many more descriptors can be opened now, raising the soft
// limit (RLIMIT_NOFILE) towards the hard one when it must. False, with the
// reason in words for the user, when the hard limit leaves too few.
bool makeRoom(QString &problem, int needed = kNeeded);

// How many more descriptors can be opened now, counted up to atMost.
int available(int atMost);

} // namespace RunDescriptors
