#pragma once

#include <cstddef>
#include <vector>

namespace ml {

// When a tensor computed while running is needed: written by step `firstUse` (-1 for the graph's
// inputs) and read for the last time by step `lastUse`.
struct TensorLifetime {
    std::size_t bytes = 0;
    int firstUse = 0;
    int lastUse = 0;
};

struct MemoryPlan {
    std::vector<std::size_t> offsets; // one per lifetime, in bytes, each a multiple of kAlignment
    std::size_t totalBytes = 0;

    static constexpr std::size_t kAlignment = 64;
};

// Places the tensors in one arena so that tensors alive at the same step never overlap and the
// others share memory: each tensor, in order of first use, takes the lowest gap between the
// tensors still alive. Every tensor is followed by `trailingBytes` that no other tensor uses
// (XNNPACK reads a little past the end of its inputs).
MemoryPlan planMemory(const std::vector<TensorLifetime>& lifetimes, std::size_t trailingBytes);

} // namespace ml
