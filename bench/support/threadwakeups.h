// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// How often the threads of this process other than the main one have gone
// to sleep so far: their voluntary context switches, from
// /proc/self/task/*/status. A thread sleeps once for every time it is woken,
// so the difference over a stretch of work counts the wake-ups the work
// caused. A thread that ends within the stretch takes its count along.
namespace ThreadWakeups {

std::uint64_t ofOtherThreads();

} // namespace ThreadWakeups
