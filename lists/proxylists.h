// SPDX-License-Identifier: MIT
#pragma once

#include "proxylist.h"

// The three lists of the tool and the ways the user edits them directly.
// None of the edits asks for confirmation, and each works during a run.
struct ProxyLists
{
    ProxyList List1; // the queue still to be checked
    ProxyList List2; // found working
    ProxyList List3; // found not working

    void lblclear_Click() { List1.clear(); }
    void lblclearw_Click() { List2.clear(); }
    void lblclearnw_Click() { List3.clear(); }
    void List1_DblClick() { List1.removeSelected(); }
};
