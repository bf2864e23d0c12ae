/*
 * Reads CLOCK_MONOTONIC as one count of nanoseconds and measures elapsed milliseconds from such a
 * count.
 */
#include "Platform/Foundation/HostClock.hpp"

#include <ctime>

namespace foundation {

std::uint64_t hostTimeNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 5 s and 20 ns give 5000000020.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

double millisecondsSince(std::uint64_t startNanoseconds) {
    return static_cast<double>(hostTimeNanoseconds() - startNanoseconds) / 1e6;
}

} // namespace foundation
