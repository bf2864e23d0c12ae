#pragma once

#include <cstdint>

namespace foundation {

// The monotonic host clock in nanoseconds: never jumps with wall-clock changes, comparable
// between processes on one machine (both read CLOCK_MONOTONIC).
std::uint64_t hostTimeNanoseconds();

// Milliseconds elapsed since `startNanoseconds` on the host clock.
double millisecondsSince(std::uint64_t startNanoseconds);

} // namespace foundation
