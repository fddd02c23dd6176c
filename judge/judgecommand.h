// SPDX-License-Identifier: MIT
#pragma once

struct JudgeSettings;

// gatelark --judge [ADDRESS:]PORT [--verbose]: serves the judge's echo page
// (JudgeServer) until SIGINT or SIGTERM, without a display.
namespace JudgeCommand {

// Serves until a termination signal and gives the exit status: 0 then; 2,
// with one line on standard error, for an address it does not take or a
// socket it cannot listen on. argc and argv are for the application object.
int run(int argc, char **argv, const JudgeSettings &settings);

} // namespace JudgeCommand
