/*
 * Checks MediaTime's ordering, its handling of invalid times and its conversions, and that a
 * sample buffer keeps the image reference and timing it was given.
 */
#include "Platform/CoreVideo/MediaTime.hpp"
#include "Platform/CoreVideo/SampleBuffer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using video::MediaTime;

TEST(MediaTime, ComparesByTheInstantDenoted) {
    EXPECT_EQ(MediaTime::make(1, 2), MediaTime::make(2, 4));
    EXPECT_LT(MediaTime::make(1, 3), MediaTime::make(1, 2));
    // For 1001/30000 against 1/30 the cross products are 30030 and 30000, so the first is later.
    EXPECT_GT(MediaTime::make(1001, 30000), MediaTime::make(1, 30));
    // Cross products beyond 64 bits still compare correctly.
    EXPECT_LT(MediaTime::make(std::numeric_limits<std::int64_t>::max() - 1, 1'000'000'000),
              MediaTime::make(std::numeric_limits<std::int64_t>::max(), 1'000'000'000));
}

TEST(MediaTime, InvalidEqualsOnlyInvalidAndSortsLast) {
    EXPECT_EQ(MediaTime::invalid(), MediaTime::invalid());
    EXPECT_NE(MediaTime::invalid(), MediaTime::make(0, 1));
    // Even the largest valid time sorts before an invalid one.
    EXPECT_GT(MediaTime::invalid(), MediaTime::make(std::numeric_limits<std::int64_t>::max(), 1));
    EXPECT_FALSE(MediaTime::make(5, 0).isValid());
    EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
}

TEST(MediaTime, FromSecondsRoundsToTheTimescaleAndRefusesNonFiniteValues) {
    // 1.5 times 600 gives 900 ticks.
    EXPECT_EQ(MediaTime::fromSeconds(1.5, 600).value, 900);
    EXPECT_DOUBLE_EQ(MediaTime::fromSeconds(0.25, 1000).seconds(), 0.25);
    EXPECT_FALSE(MediaTime::fromSeconds(std::nan(""), 600).isValid());
    EXPECT_FALSE(MediaTime::fromSeconds(INFINITY, 600).isValid());
    // 1e30 times 600 lies beyond the int64 range, so the time is invalid.
    EXPECT_FALSE(MediaTime::fromSeconds(1e30, 600).isValid());
    // 2500000000 over 1e9 equals 5/2 because both cross products are 5e9.
    EXPECT_EQ(MediaTime::fromHostNanoseconds(2'500'000'000ULL), MediaTime::make(5, 2));
}

TEST(SampleBuffer, CarriesTheImageAndItsTiming) {
    auto image = video::PixelBuffer::create(2, 2, video::kPixelFormat32BGRA).buffer;
    const auto sample = video::makeSampleBuffer(image, MediaTime::make(3, 30), MediaTime::make(1, 30));
    EXPECT_EQ(sample->imageBuffer, image);
    // 3/30 equals 1/10 because 3 times 10 and 1 times 30 are both 30.
    EXPECT_EQ(sample->presentationTimeStamp, MediaTime::make(1, 10));
}
