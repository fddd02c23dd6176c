// SPDX-License-Identifier: MIT
#pragma once

struct CheckSettings;

// gatelark --check [OPTION]... FILE...: checks the files' entries without a
// window, and without a display: the application object is Qt Core's.
namespace CheckCommand {

// Runs the whole check the settings ask for, read from the command line
// before (argc and argv are for the application object alone), and gives
// the exit status.
int run(int argc, char **argv, const CheckSettings &settings);

} // namespace CheckCommand
