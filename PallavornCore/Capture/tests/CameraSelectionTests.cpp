/*
 * Checks camera format choice and camera choice by table. Each FormatCase gives bestFormatAndFPS
 * some YUYV formats and a requested width, height and rate. It names the expected winner by index,
 * reported rate and exact frame duration, and each instance takes its test name from the case's
 * name field. A second test checks matchingCamera's preference: the requested identifier, then a
 * front-facing camera, then a camera picked by its name, and otherwise none.
 */
#include "PallavornCore/Capture/CameraSelection.hpp"
#include "Platform/Capture/tests/DescribedCamera.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace pallavorn;
using capture::DeviceFormat;
using capture::FrameRateRange;
using video::MediaTime;

namespace {

// Rates are in frames per second and go in as frame durations, the shorter 1/fastest first;
// rates(5, 30) spans 1/30 s to 1/5 s.
FrameRateRange rates(int slowest, int fastest) {
    return capture::frameRateRange(MediaTime::make(1, fastest), MediaTime::make(1, slowest));
}

DeviceFormat format(int width, int height, std::vector<FrameRateRange> ranges) {
    return DeviceFormat{width, height, capture::kMediaSubTypeYUYV, std::move(ranges)};
}

// When expectedIndex is -1 the test stops after checking that nothing was chosen, so expectedFPS
// and expectedDuration are not read.
struct FormatCase {
    const char* name;
    std::vector<DeviceFormat> formats;
    int width, height, fps;
    int expectedIndex; // -1: no choice
    double expectedFPS;
    MediaTime expectedDuration;
};

class FormatChoice : public ::testing::TestWithParam<FormatCase> {};

} // namespace

TEST_P(FormatChoice, PicksTheBestFormatRateAndDuration) {
    const FormatCase& c = GetParam();
    const auto choice = bestFormatAndFPS(c.formats, c.width, c.height, c.fps);
    if (c.expectedIndex < 0) {
        EXPECT_FALSE(choice.has_value());
        return;
    }
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->format, c.formats[static_cast<std::size_t>(c.expectedIndex)]);
    EXPECT_DOUBLE_EQ(choice->fps, c.expectedFPS);
    // A rate of 25 inside a 1–60 range must come back as 1'000'000/25'000'000, so value and
    // timescale are also checked on their own below.
    EXPECT_EQ(choice->frameDuration, c.expectedDuration);
    // The exact duration, not just an equal instant.
    EXPECT_EQ(choice->frameDuration.value, c.expectedDuration.value);
    EXPECT_EQ(choice->frameDuration.timescale, c.expectedDuration.timescale);
}

// Traces: with ranges 60–90 and 60–120 and a request of 30, no range reaches down to 30, so the
// reported rate stays 30 while the duration is 1/60; a request of 0 against 5–30 becomes 1 with
// the range's longest duration, 1/5. A 1920x1080 format at 30 beats 1280x720 at 10 because both
// meet the size and the rate decides before the area.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatChoice,
    ::testing::Values(
        FormatCase{"onlyASmallerFormat", {format(640, 480, {rates(1, 30)})}, 1280, 720, 30, 0, 30,
                   MediaTime::make(1, 30)},
        FormatCase{"meetingTheSizeBeatsAHigherRate",
                   {format(640, 480, {rates(1, 30)}), format(1280, 720, {rates(1, 15)})}, 1280, 720, 30, 1, 15,
                   MediaTime::make(1, 15)},
        FormatCase{"higherRateBeatsSmallerArea",
                   {format(1920, 1080, {rates(1, 30)}), format(1280, 720, {rates(1, 10)})}, 1280, 720, 30, 0, 30,
                   MediaTime::make(1, 30)},
        FormatCase{"smallerAreaWinsAtEqualRate",
                   {format(1920, 1080, {rates(1, 30)}), format(1280, 720, {rates(1, 30)})}, 1280, 720, 30, 1, 30,
                   MediaTime::make(1, 30)},
        FormatCase{"equalAreasKeepTheDeviceOrder",
                   {format(1280, 960, {rates(1, 30)}), format(1280, 960, {rates(5, 30)})}, 1280, 720, 30, 0, 30,
                   MediaTime::make(1, 30)},
        FormatCase{"rangesAboveTheRequestUseTheFastestRangeAtItsSlowestDuration",
                   {format(1280, 720, {rates(60, 90), rates(60, 120)})}, 1280, 720, 30, 0, 30,
                   MediaTime::make(1, 60)},
        FormatCase{"aRangeReachingDownToTheRequestBeatsAFasterOne",
                   {format(1280, 720, {rates(60, 120), rates(1, 15), rates(5, 30)})}, 1280, 720, 30, 0, 30,
                   MediaTime::make(1, 30)},
        FormatCase{"aRateInsideARangeGetsAnExactDuration", {format(1280, 720, {rates(1, 60)})}, 1280, 720, 25, 0,
                   25, MediaTime::make(1'000'000, 25'000'000)},
        FormatCase{"aRequestOfZeroIsRaisedToOne", {format(1280, 720, {rates(5, 30)})}, 1280, 720, 0, 0, 1,
                   MediaTime::make(1, 5)},
        FormatCase{"formatsWithoutRangesAreNoCandidates",
                   {format(1920, 1080, {}), format(640, 480, {rates(1, 30)})}, 1280, 720, 30, 1, 30,
                   MediaTime::make(1, 30)},
        FormatCase{"noRangesAtAll", {format(1280, 720, {})}, 1280, 720, 30, -1, 0, MediaTime::invalid()},
        FormatCase{"noFormats", {}, 1280, 720, 30, -1, 0, MediaTime::invalid()}),
    [](const auto& info) { return info.param.name; });

namespace {

// Builds an external camera with the given identifier, name and position, unspecified by default,
// and an empty last field.
capture::CaptureDeviceRef camera(std::string id, std::string name,
                                 capture::DevicePosition position = capture::DevicePosition::unspecified) {
    return capture::testing::describedCamera({std::move(id), std::move(name), position, capture::DeviceType::external, {}});
}

} // namespace

TEST(CameraChoice, TheRequestedCameraThenOneFacingTheUser) {
    const auto usb = camera("usb-1", "USB Camera");
    const auto named = camera("usb-2", "FaceTime HD Camera");
    const auto front = camera("usb-3", "Side Camera", capture::DevicePosition::front);
    const std::vector devices{usb, named, front};

    EXPECT_EQ(matchingCamera(devices, "usb-1"), usb);
    // An identifier that no camera has falls back to the rules without an error.
    EXPECT_EQ(matchingCamera(devices, "gone"), front);
    EXPECT_EQ(matchingCamera(devices, std::nullopt), front);
    // With no front-facing camera, the second camera's name alone makes it win over "USB Camera".
    EXPECT_EQ(matchingCamera({usb, named}, std::nullopt), named);
    // A camera whose name contains FRONT in capitals is picked although its position is
    // unspecified.
    EXPECT_EQ(matchingCamera({usb, camera("usb-4", "Logitech FRONT cam")}, "gone")->uniqueID(), "usb-4");
    // A lone camera matching no rule is not returned as a fallback; the result is null, as for an
    // empty list.
    EXPECT_EQ(matchingCamera({usb}, "gone"), nullptr);
    EXPECT_EQ(matchingCamera({}, "usb-1"), nullptr);
}
