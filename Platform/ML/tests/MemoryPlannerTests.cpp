#include "Platform/ML/MemoryPlanner.hpp"

#include <gtest/gtest.h>

namespace {

using ml::TensorLifetime;

bool overlaps(std::size_t offsetA, std::size_t sizeA, std::size_t offsetB, std::size_t sizeB) {
    return offsetA < offsetB + sizeB && offsetB < offsetA + sizeA;
}

TEST(MemoryPlannerTest, TensorsAliveTogetherNeverShareMemory) {
    // A chain with a skip connection: 0 -> 1 -> 2 -> 3, where 3 also reads 0; a graph input and
    // an output that lives to the end.
    const std::vector<TensorLifetime> lifetimes = {
        {1000, -1, 3}, {400, 0, 1}, {4000, 1, 2}, {100, 2, 3}, {700, 3, 1 << 30}, {64, 0, 0},
    };
    const std::size_t trailing = 16;
    const auto plan = ml::planMemory(lifetimes, trailing);
    ASSERT_EQ(plan.offsets.size(), lifetimes.size());
    for (std::size_t a = 0; a < lifetimes.size(); ++a) {
        EXPECT_EQ(plan.offsets[a] % ml::MemoryPlan::kAlignment, 0u);
        EXPECT_LE(plan.offsets[a] + lifetimes[a].bytes + trailing, plan.totalBytes);
        for (std::size_t b = a + 1; b < lifetimes.size(); ++b) {
            const bool together = lifetimes[a].firstUse <= lifetimes[b].lastUse && lifetimes[b].firstUse <= lifetimes[a].lastUse;
            if (together) {
                EXPECT_FALSE(overlaps(plan.offsets[a], lifetimes[a].bytes + trailing, plan.offsets[b],
                                      lifetimes[b].bytes + trailing))
                    << a << " and " << b;
            }
        }
    }
}

TEST(MemoryPlannerTest, TensorsThatFollowEachOtherReuseMemory) {
    // Five steps, each reading the previous tensor only: two slots of the largest size suffice.
    std::vector<TensorLifetime> lifetimes;
    for (int step = 0; step < 5; ++step) {
        lifetimes.push_back({1024, step, step + 1});
    }
    const auto plan = ml::planMemory(lifetimes, 0);
    EXPECT_EQ(plan.totalBytes, 2048u);
}

} // namespace
