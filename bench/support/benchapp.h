// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <string>

class XServer;

namespace BenchApp {

// Whole-program benchmarks run offscreen unless a platform is chosen; call
// before the application object is made.
void useOffscreenUnlessSet();

// The window platform --platform names: xcb, the default, on an X server
// of the benchmark's own (started here), or offscreen. Call first in main,
// before any thread starts. Empty, with a message on stderr, when the
// platform is unknown or the server did not start.
std::string setUpPlatform(int argc, char **argv, XServer &server);

inline double secondsSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e9;
}

// The value after the option name, or null.
const char *argument(int argc, char **argv, const char *name);
int argument(int argc, char **argv, const char *name, int fallback);
// Whether the option is given, without a value.
bool flag(int argc, char **argv, const char *name);

// Raises the soft limit of open files to the hard one: the descriptors
// left for the proxies, past 2,048 kept for the benchmark itself (0 when
// there are no more).
qsizetype raiseOpenFileLimit();

// A list file of count distinct entries such as 10.1.2.3:8080, each ended by
// CR LF, as a large real list looks.
QByteArray proxyListBytes(int count);

} // namespace BenchApp
