// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

// Turning the event loop of the benchmark's main thread while the program
// under measurement works.
namespace EventLoop {

// Turns the event loop until done() holds, checking after every event;
// false if it did not within limitMs.
bool turnUntil(const std::function<bool()> &done, int limitMs);
// Turns the event loop for so long.
void turnFor(int milliseconds);

} // namespace EventLoop
