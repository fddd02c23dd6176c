// SPDX-License-Identifier: MIT
#pragma once

class CommandLine;

// Loads the window's module and runs the window (WindowEntry). The module's
// place is fixed when the program is built, relative to the program's own
// file, so that it is found in the build tree and once installed alike,
// and nothing from outside (the environment, the current folder) can
// change what code runs. A module that cannot be loaded is told in one
// line, with the usage error's status (2), as a window without a display.
namespace WindowModule {

int run(int argc, char *argv[], const CommandLine &commandLine);

} // namespace WindowModule
