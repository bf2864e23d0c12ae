#include "Platform/ML/MLModelConfiguration.hpp"

#include <algorithm>
#include <thread>

namespace ml {

std::size_t threadCount(MLComputeUnits units) {
    if (units == MLComputeUnits::cpuOnly) {
        return 1;
    }
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    return std::min(hardware, kMaximumThreads);
}

} // namespace ml
