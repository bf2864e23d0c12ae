/*
 * Table tests for choosing a capture format and rate, for turning a rate into a frame duration,
 * and for picking a session preset. Each case lists device formats and a request, then checks the
 * width, height and rate that are chosen.
 */
#include "GlimsoraCameraExtension/FrameSource/CaptureFormatChoice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pallavorn;
using capture::DeviceFormat;
using capture::FrameRateRange;

// A range is built from frame durations, so the shortest duration (1/maxFPS) comes first and the
// longest (1/minFPS) second.
FrameRateRange range(int minFPS, int maxFPS) {
    return capture::frameRateRange(video::MediaTime::make(1, maxFPS), video::MediaTime::make(1, minFPS));
}

DeviceFormat format(int width, int height, std::vector<FrameRateRange> ranges) {
    return DeviceFormat{width, height, capture::kMediaSubTypeYUYV, std::move(ranges)};
}

TEST(CaptureFormatChoice, PrefersTheExactSizeThenTheRateThenTheArea) {
    struct Case {
        std::string name;
        std::vector<DeviceFormat> formats;
        PallavornCaptureSelection request;
        int width;
        int height;
        double fps;
    };
    // The preference order is an exact size, then the closest rate, then the closest area. With a
    // 1280x720 request (921,600 pixels), 1600x900 is off by 518,400, 640x480 by 614,400 and
    // 1920x1080 by 1,152,000, so 1600x900 wins. In the last case, 5–24 reaches within 6 of 30,
    // while 40–60 only gets within 10.
    const std::vector<Case> cases{
        {"exact size wins over a closer rate",
         {format(1920, 1080, {range(1, 60)}), format(1280, 720, {range(1, 15)})},
         {"cam", 1280, 720, 30}, 1280, 720, 15},
        {"without the size, the closest rate",
         {format(640, 480, {range(1, 30)}), format(1920, 1080, {range(1, 15)})},
         {"cam", 1280, 720, 30}, 640, 480, 30},
        {"at equal rates, the closest area",
         {format(640, 480, {range(1, 30)}), format(1600, 900, {range(1, 30)}), format(1920, 1080, {range(1, 30)})},
         {"cam", 1280, 720, 30}, 1600, 900, 30},
        {"a rate above the request is brought down to it",
         {format(1280, 720, {range(1, 60)})},
         {"cam", 1280, 720, 30}, 1280, 720, 30},
        {"a range that starts above the request is the fallback",
         {format(1280, 720, {range(50, 60)})},
         {"cam", 1280, 720, 30}, 1280, 720, 50},
        {"of two ranges the one reaching closest to the request",
         {format(1280, 720, {range(1, 10), range(5, 24), range(40, 60)})},
         {"cam", 1280, 720, 30}, 1280, 720, 24},
    };
    for (const auto& c : cases) {
        const auto best = bestFormatAndFPS(c.formats, c.request);
        ASSERT_TRUE(best) << c.name;
        EXPECT_EQ(best->format.width, c.width) << c.name;
        EXPECT_EQ(best->format.height, c.height) << c.name;
        EXPECT_DOUBLE_EQ(best->fps, c.fps) << c.name;
    }
}

// A format with no rate ranges gives no choice, and so does an empty list of formats.
TEST(CaptureFormatChoice, NothingWithoutFrameRateRanges) {
    EXPECT_FALSE(bestFormatAndFPS({format(1280, 720, {})}, {"cam", 1280, 720, 30}));
    EXPECT_FALSE(bestFormatAndFPS({}, {"cam", 1280, 720, 30}));
}

// At a range's limit, the limit's own duration is used: 30 gives 1/30, and 1.005 is taken as the 1
// fps minimum. Other rates become 1,000,000 over the rate times 1,000,000. For example, 15 gives
// 1,000,000/15,000,000 and 29.97 gives a timescale of 29,970,000.
TEST(CaptureFormatChoice, FrameDurationsUseTheRangesOwnLimits) {
    const FrameRateRange oneToThirty = range(1, 30);
    EXPECT_EQ(frameDuration(oneToThirty, 30), video::MediaTime::make(1, 30));
    EXPECT_EQ(frameDuration(oneToThirty, 1.005), video::MediaTime::make(1, 1));
    const auto fifteen = frameDuration(oneToThirty, 15);
    EXPECT_EQ(fifteen.value, 1'000'000);
    EXPECT_EQ(fifteen.timescale, 15'000'000);
    EXPECT_EQ(frameDuration(oneToThirty, 29.97).timescale, 29'970'000);
}

// Only the landscape 1920x1080 and 1280x720 sizes get their own presets. Portrait 1080x1920 and
// 640x480 fall back to high.
TEST(CaptureFormatChoice, PresetsFollowTheTwoHDSizes) {
    EXPECT_EQ(sessionPreset({"cam", 1920, 1080, 30}), capture::SessionPreset::hd1920x1080);
    EXPECT_EQ(sessionPreset({"cam", 1280, 720, 15}), capture::SessionPreset::hd1280x720);
    EXPECT_EQ(sessionPreset({"cam", 640, 480, 30}), capture::SessionPreset::high);
    EXPECT_EQ(sessionPreset({"cam", 1080, 1920, 30}), capture::SessionPreset::high);
}

} // namespace
