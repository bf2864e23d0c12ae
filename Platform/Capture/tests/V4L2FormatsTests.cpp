#include "Platform/Capture/V4L2Formats.hpp"

#include <gtest/gtest.h>

using namespace capture;
using namespace capture::v4l2;

TEST(V4L2Formats, FourCharacterCodesKeepTheirCharacters) {
    // V4L2 puts the first character in the lowest byte, Core Video in the highest.
    EXPECT_EQ(V4L2_PIX_FMT_YUYV, 0x56595559u);
    EXPECT_EQ(fourCCFromV4L2(V4L2_PIX_FMT_YUYV), 0x59555956u);
    EXPECT_EQ(fourCCFromV4L2(V4L2_PIX_FMT_YUYV), kMediaSubTypeYUYV);
    EXPECT_EQ(video::fourCCText(fourCCFromV4L2(V4L2_PIX_FMT_MJPEG)), "MJPG");
    EXPECT_EQ(fourCCFromV4L2(V4L2_PIX_FMT_NV12), kMediaSubTypeNV12);
    EXPECT_EQ(v4l2FromFourCC(kMediaSubTypeMJPEG), static_cast<std::uint32_t>(V4L2_PIX_FMT_MJPEG));
}

TEST(V4L2Formats, IntervalsBecomeExactDurations) {
    EXPECT_EQ(frameDuration({1, 30}), video::MediaTime::make(1, 30));
    const auto ntsc = frameDuration({1001, 30000});
    EXPECT_EQ(ntsc, video::MediaTime::make(1001, 30000));
    EXPECT_NEAR(1 / ntsc.seconds(), 29.97, 0.001);
    EXPECT_FALSE(frameDuration({0, 30}).isValid());
    EXPECT_FALSE(frameDuration({1, 0}).isValid());
    // A denominator beyond a media time's scale still gives the right duration.
    EXPECT_NEAR(frameDuration({333'333'333, 4'000'000'001u}).seconds(), 333'333'333 / 4'000'000'001.0, 1e-9);

    const v4l2_fract interval = frameInterval(video::MediaTime::make(1, 15));
    EXPECT_EQ(interval.numerator, 1u);
    EXPECT_EQ(interval.denominator, 15u);
    EXPECT_EQ(frameInterval(video::MediaTime::invalid()).denominator, 0u);
}

namespace {

v4l2_frmsizeenum discreteSize(__u32 width, __u32 height) {
    v4l2_frmsizeenum entry{};
    entry.type = V4L2_FRMSIZE_TYPE_DISCRETE;
    entry.discrete = {width, height};
    return entry;
}

v4l2_frmsizeenum spanOfSizes(__u32 type, v4l2_frmsize_stepwise span) {
    v4l2_frmsizeenum entry{};
    entry.type = type;
    entry.stepwise = span;
    return entry;
}

v4l2_frmivalenum discreteInterval(__u32 numerator, __u32 denominator) {
    v4l2_frmivalenum entry{};
    entry.type = V4L2_FRMIVAL_TYPE_DISCRETE;
    entry.discrete = {numerator, denominator};
    return entry;
}

v4l2_frmivalenum spanOfIntervals(v4l2_fract shortest, v4l2_fract longest) {
    v4l2_frmivalenum entry{};
    entry.type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
    entry.stepwise = {shortest, longest, {1, 1}};
    return entry;
}

} // namespace

TEST(V4L2Formats, SizesFromEveryKindOfEnumeration) {
    EXPECT_EQ(frameSizes({discreteSize(1280, 720), discreteSize(640, 480), discreteSize(0, 480)}),
              (std::vector<FrameSize>{{1280, 720}, {640, 480}}));

    // A stepwise span offers its ends and the common sizes on its grid, smallest first: 960x540
    // is left out because 540 is not a whole number of 8-pixel steps above 240.
    EXPECT_EQ(frameSizes({spanOfSizes(V4L2_FRMSIZE_TYPE_STEPWISE, {320, 1280, 16, 240, 720, 8})}),
              (std::vector<FrameSize>{{320, 240}, {352, 288}, {640, 360}, {640, 480}, {800, 600}, {1280, 720}}));

    const auto continuous = frameSizes({spanOfSizes(V4L2_FRMSIZE_TYPE_CONTINUOUS, {2, 1920, 1, 2, 1080, 1})});
    EXPECT_EQ(continuous.front(), (FrameSize{2, 2}));
    EXPECT_EQ(continuous.back(), (FrameSize{1920, 1080}));
    EXPECT_NE(std::find(continuous.begin(), continuous.end(), FrameSize{1280, 720}), continuous.end());
}

TEST(V4L2Formats, RateRangesFromDiscreteAndContinuousIntervals) {
    const auto discrete = frameRateRanges({discreteInterval(1, 30), discreteInterval(1001, 30000),
                                           discreteInterval(0, 1), discreteInterval(1, 5)});
    ASSERT_EQ(discrete.size(), 3u);
    EXPECT_EQ(discrete[0].minFrameRate, 30);
    EXPECT_EQ(discrete[0].maxFrameRate, 30);
    EXPECT_EQ(discrete[0].minFrameDuration, video::MediaTime::make(1, 30));
    EXPECT_NEAR(discrete[1].maxFrameRate, 29.97, 0.001);
    EXPECT_EQ(discrete[2].maxFrameDuration, video::MediaTime::make(1, 5));

    const auto continuous = frameRateRanges({spanOfIntervals({1, 60}, {1, 1})});
    ASSERT_EQ(continuous.size(), 1u);
    EXPECT_EQ(continuous[0].minFrameRate, 1);
    EXPECT_EQ(continuous[0].maxFrameRate, 60);
    EXPECT_EQ(continuous[0].minFrameDuration, video::MediaTime::make(1, 60));
    EXPECT_EQ(continuous[0].maxFrameDuration, video::MediaTime::make(1, 1));
}
