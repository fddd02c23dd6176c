// SPDX-License-Identifier: MIT
#pragma once

// The question the main window asks before it closes with checked results
// that were never saved. The window shows it as a real message box; tests
// answer it from a script.
class CloseQuestion
{
public:
    virtual ~CloseQuestion() = default;
    // True to close anyway, false to keep the window open.
    virtual bool closeAnyway() = 0;
};
