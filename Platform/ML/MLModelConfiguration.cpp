/*
 * Maps a compute-unit choice to a thread count: one for cpuOnly, otherwise the active processors
 * capped at kMaximumThreads.
 */
#include "Platform/ML/MLModelConfiguration.hpp"

#include "Platform/Foundation/ProcessorCount.hpp"

#include <algorithm>

namespace ml {

std::size_t threadCount(MLComputeUnits units) {
    if (units == MLComputeUnits::cpuOnly) {
        return 1;
    }
    return std::min(foundation::activeProcessorCount(), kMaximumThreads);
}

} // namespace ml
