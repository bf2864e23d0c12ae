#pragma once

#include <cstddef>

namespace ml {

// Where a model may run, with the platform's raw values. Here every unit is the CPU: the choice
// sets how many threads an operator may use.
enum class MLComputeUnits : int {
    cpuOnly = 0,            // one thread: the caller's
    cpuAndGPU = 1,          // all threads
    all = 2,                // all threads
    cpuAndNeuralEngine = 3, // all threads
};

// The threads a model loaded with `units` runs on: 1 for cpuOnly, else the processors the process
// may run on (more threads than those only wait for each other), at most kMaximumThreads (more
// threads than that only add hand-over cost for models of this size).
std::size_t threadCount(MLComputeUnits units);
inline constexpr std::size_t kMaximumThreads = 8;

struct MLModelConfiguration {
    MLComputeUnits computeUnits = MLComputeUnits::all;
};

} // namespace ml
