/*
 * A greedy first-fit arena planner. Tensors are visited in order of first use, and each takes the
 * lowest offset that fits among the blocks still alive at that step. Placements never move, and
 * the total only grows.
 */
#include "Platform/ML/MemoryPlanner.hpp"

#include <algorithm>
#include <numeric>

namespace ml {

namespace {

std::size_t alignUp(std::size_t value) {
    // Rounds up to a multiple of 64, so 65 becomes 128 and 64 stays 64.
    return (value + MemoryPlan::kAlignment - 1) / MemoryPlan::kAlignment * MemoryPlan::kAlignment;
}

struct Placed {
    std::size_t offset;
    std::size_t end;
    int lastUse;
};

} // namespace

MemoryPlan planMemory(const std::vector<TensorLifetime>& lifetimes, std::size_t trailingBytes) {
    MemoryPlan plan;
    plan.offsets.assign(lifetimes.size(), 0);
    std::vector<std::size_t> order(lifetimes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return lifetimes[a].firstUse < lifetimes[b].firstUse; });

    std::vector<Placed> placed;
    for (const auto index : order) {
        const auto& lifetime = lifetimes[index];
        const std::size_t size = alignUp(lifetime.bytes + trailingBytes);
        // Tensors placed earlier that are still alive when this one is written.
        std::vector<Placed> alive;
        for (const auto& block : placed) {
            // The test uses >=, so a block read by the very step that writes this tensor counts as
            // alive. A step's output never shares memory with its inputs.
            if (block.lastUse >= lifetime.firstUse) {
                alive.push_back(block);
            }
        }
        std::sort(alive.begin(), alive.end(), [](const Placed& a, const Placed& b) { return a.offset < b.offset; });
        std::size_t offset = 0;
        for (const auto& block : alive) {
            // alive is sorted by offset, and the first gap at least size long wins. For example,
            // with blocks [0, 128) and [256, 384) and a size of 128, offset moves to 128, and 256
            // >= 256 stops the search.
            if (block.offset >= offset + size) {
                break;
            }
            offset = std::max(offset, block.end);
        }
        plan.offsets[index] = offset;
        placed.push_back({offset, offset + size, lifetime.lastUse});
        plan.totalBytes = std::max(plan.totalBytes, offset + size);
    }
    return plan;
}

} // namespace ml
