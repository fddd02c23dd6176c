// SPDX-License-Identifier: MIT
#pragma once

// gatelark --judge [ADDRESS:]PORT [--verbose]: serves the judge's echo page
// (JudgeServer) until SIGINT or SIGTERM, without a display.
namespace JudgeCommand {

// Whether the arguments, as main() gets them, ask for the judge (--judge,
// with one dash or two, before any --).
bool requested(int argc, char **argv);

// Serves until a termination signal and gives the exit status: 0 then; 2,
// with one line on standard error, for an option it does not take or a
// socket it cannot listen on.
int run(int argc, char **argv);

} // namespace JudgeCommand
