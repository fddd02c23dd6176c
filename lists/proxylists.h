// SPDX-License-Identifier: MIT
#pragma once

#include "proxylist.h"

// The three lists of the tool. The user edits them through the window's
// Clear labels and a double-click in the queue (frmproxy); none of the edits
// asks for confirmation, and each works during a run.
struct ProxyLists
{
    ProxyList List1; // the queue still to be checked
    ProxyList List2; // found working
    ProxyList List3; // found not working
};
