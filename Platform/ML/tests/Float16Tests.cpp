/*
 * Tests the half-precision conversions in both directions. Fixed encodings must widen bit-exactly
 * and narrow back to the same bits. NaNs must stay NaN with the quiet bit set and their sign kept.
 * Narrowing must round to nearest even, including into the subnormals and up to infinity. The bulk
 * converters must agree with the scalar ones over all 65536 half bit patterns.
 */
#include "Platform/ML/Float16.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {

struct HalfCase {
    std::uint16_t bits;
    float value;
};

// Representative encodings: signed zeros, the subnormal range, normals, the largest half and
// the infinities.
const HalfCase halfCases[] = {
    {0x0000, 0.0f},
    {0x8000, -0.0f},
    {0x0001, 5.9604645e-08f},  // smallest subnormal, 2^-24
    {0x03ff, 6.0975552e-05f},  // largest subnormal
    {0x0400, 6.1035156e-05f},  // smallest normal, 2^-14
    {0x3c00, 1.0f},
    {0xc000, -2.0f},
    {0x3555, 0.33325195f},
    {0x7bff, 65504.0f},        // largest finite
    {0x7c00, std::numeric_limits<float>::infinity()},
    {0xfc00, -std::numeric_limits<float>::infinity()},
};

TEST(Float16Test, WidensEveryKindOfValueExactly) {
    for (const auto& c : halfCases) {
        const float widened = ml::halfToFloat(c.bits);
        // Bits are compared rather than values, so -0.0 must differ from 0.0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(widened), std::bit_cast<std::uint32_t>(c.value)) << std::hex << c.bits;
        EXPECT_EQ(ml::floatToHalf(c.value), c.bits) << std::hex << c.bits;
    }
}

TEST(Float16Test, NaNStaysNaNWithTheQuietBitSet) {
    for (const std::uint16_t nan : {std::uint16_t{0x7c01}, std::uint16_t{0x7e00}, std::uint16_t{0xfd00}}) {
        const float widened = ml::halfToFloat(nan);
        EXPECT_TRUE(std::isnan(widened));
        // The float quiet bit must be set even for 0x7c01, whose half quiet bit is clear.
        EXPECT_NE(std::bit_cast<std::uint32_t>(widened) & 0x00400000u, 0u);
        EXPECT_EQ(std::signbit(widened), (nan & 0x8000) != 0);
        // Narrowing back must keep an all-ones exponent and set the half quiet bit, together
        // 0x7e00.
        EXPECT_EQ(ml::floatToHalf(widened) & 0x7e00u, 0x7e00u);
    }
}

TEST(Float16Test, NarrowingRoundsToNearestEvenAndOverflowsToInfinity) {
    // Near 1 the half spacing is 1/1024, so 1/2048 lies exactly halfway between neighbours. 65520
    // is halfway between 65504 and the first value past the range, and it rounds to infinity.
    const struct {
        float value;
        std::uint16_t bits;
    } cases[] = {
        {1.0f + 1.0f / 2048, 0x3c00},          // halfway between 1 and the next half: even is 1
        {1.0f + 3.0f / 2048, 0x3c02},          // halfway, rounds up to even
        {1.0f + 1.0f / 2048 + 1e-7f, 0x3c01},  // past halfway
        {65519.0f, 0x7bff},
        {65520.0f, 0x7c00},
        {1e10f, 0x7c00},
        {2.9802322e-08f, 0x0000},              // 2^-25: halfway to the smallest subnormal, even is 0
        {2.9802326e-08f, 0x0001},
        {1e-10f, 0x0000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ml::floatToHalf(c.value), c.bits) << c.value;
    }
}

TEST(Float16Test, BulkConversionsAgreeWithTheScalarOnesForEveryHalf) {
    // Every possible 16-bit pattern, including all NaNs and subnormals.
    std::vector<std::uint16_t> halves(65536);
    for (std::size_t i = 0; i < halves.size(); ++i) {
        halves[i] = static_cast<std::uint16_t>(i);
    }
    std::vector<float> widened(halves.size());
    ml::convertHalfToFloat(halves.data(), widened.data(), halves.size());
    std::vector<std::uint16_t> narrowed(halves.size());
    // Narrows the widened values, so each half goes through a full round trip.
    ml::convertFloatToHalf(widened.data(), narrowed.data(), widened.size());
    for (std::size_t i = 0; i < halves.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(widened[i]), std::bit_cast<std::uint32_t>(ml::halfToFloat(halves[i])))
            << std::hex << i;
        ASSERT_EQ(narrowed[i], ml::floatToHalf(widened[i])) << std::hex << i;
    }
}

} // namespace
