#include "Platform/ML/MLModelConfiguration.hpp"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace ml {

namespace {

// The processors this process may run on: those of its affinity mask, which a container or
// `taskset` narrows below the machine's count.
std::size_t availableProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

std::size_t threadCount(MLComputeUnits units) {
    if (units == MLComputeUnits::cpuOnly) {
        return 1;
    }
    return std::min(availableProcessors(), kMaximumThreads);
}

} // namespace ml
