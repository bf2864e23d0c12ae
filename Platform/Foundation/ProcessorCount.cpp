/*
 * Counts the processors in this process's affinity mask, or else the machine's hardware count when
 * the mask cannot be read; never below 1.
 */
#include "Platform/Foundation/ProcessorCount.hpp"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace foundation {

std::size_t activeProcessorCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace foundation
