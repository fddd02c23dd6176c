// SPDX-License-Identifier: MIT
#pragma once

class CommandLine;

// The window's one way in: all of it (Qt Widgets, Qt Gui and what they
// bring) lives in a module of its own that the program loads only when the
// window is asked for (WindowModule), so that the check mode and the judge
// map none of it. Given main()'s arguments and their reading, it runs the
// window to its end and gives the exit status.
extern "C" int gatelark_window_main(int argc, char *argv[], const CommandLine &commandLine);

using WindowEntry = decltype(&gatelark_window_main);

// The entry's name in the module's symbol table.
inline constexpr char kWindowEntryName[] = "gatelark_window_main";
