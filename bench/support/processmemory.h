// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The process's resident memory as the kernel counts it, in bytes.
namespace ProcessMemory {

std::int64_t residentBytes(); // VmRSS
std::int64_t peakBytes(); // VmHWM, the most resident since start or reset
// Lowers the peak to what is resident now; false where the kernel cannot.
bool resetPeak();
// Hands freed heap memory back to the system, so that what an earlier step
// freed does not hide the growth of the next one.
void releaseFreed();

} // namespace ProcessMemory
