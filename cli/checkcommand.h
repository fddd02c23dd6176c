// SPDX-License-Identifier: MIT
#pragma once

// gatelark --check [OPTION]... FILE...: checks the files' entries without a
// window, and without a display: the application object is Qt Core's.
namespace CheckCommand {

// Runs the whole check and gives the exit status.
int run(int argc, char **argv);

} // namespace CheckCommand
