// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// Qt ends the program with abort() (status 134) and several lines of its
// own when the window's platform cannot start, most often for want of a
// display. While a guard lives, around the making of the application
// object, Qt's messages are held: a fatal one ends the program at once with
// one line saying why and the usage error's status (2); when the guard goes,
// the messages it held are passed on as they came.
class PlatformStartGuard
{
public:
    PlatformStartGuard();
    ~PlatformStartGuard();
    Q_DISABLE_COPY_MOVE(PlatformStartGuard)
};
