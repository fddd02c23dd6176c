// SPDX-License-Identifier: MIT
#pragma once

#include <exception>

// One step of a routine that goes on past a step that fails: whatever
// standard exception the step throws (most likely std::bad_alloc, a list
// that cannot take another entry), the step is skipped and the routine goes
// on with its next one. Returns whether the step was done.
template <typename Step> bool skipOnFailure(Step &&step)
{
    try {
        step();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}
