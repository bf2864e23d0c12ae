#include "Platform/Capture/CaptureDevice.hpp"
#include "Platform/Capture/tests/DescribedCamera.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace capture;

namespace {

DeviceFormat format(int width, int height, int slowest, int fastest) {
    return DeviceFormat{width, height, kMediaSubTypeYUYV,
                        {frameRateRange(video::MediaTime::make(1, fastest), video::MediaTime::make(1, slowest))}};
}

CaptureDeviceRef camera(std::vector<DeviceFormat> formats) {
    return capture::testing::describedCamera(
        {"cam", "Camera", DevicePosition::unspecified, DeviceType::external, std::move(formats)});
}

} // namespace

TEST(CaptureDevice, ActiveFormatAndDurationsFollowTheConfiguration) {
    const auto camera480 = camera({format(640, 480, 5, 30), format(1280, 720, 1, 10)});
    CaptureDevice& device = *camera480;
    EXPECT_EQ(device.activeFormat(), device.formats()[0]);
    EXPECT_FALSE(device.activeFormatWasChosen());
    EXPECT_EQ(device.activeVideoMinFrameDuration(), video::MediaTime::make(1, 30));

    // Changes need the lock, and only the device's own formats are accepted.
    EXPECT_THROW(device.setActiveFormat(device.formats()[1]), std::logic_error);
    device.lockForConfiguration();
    EXPECT_THROW(device.setActiveFormat(format(320, 240, 1, 30)), std::logic_error);
    device.setActiveVideoMinFrameDuration(video::MediaTime::make(1, 20));
    device.setActiveFormat(device.formats()[1]);
    device.unlockForConfiguration();
    EXPECT_TRUE(device.activeFormatWasChosen());
    EXPECT_EQ(device.activeFormat(), device.formats()[1]);
    // A new format starts at its fastest rate.
    EXPECT_EQ(device.activeVideoMinFrameDuration(), video::MediaTime::make(1, 10));
    EXPECT_EQ(device.activeVideoMaxFrameDuration(), video::MediaTime::make(1, 10));

    EXPECT_FALSE(camera({})->activeFormat().has_value());
    EXPECT_FALSE(camera({})->activeVideoMaxFrameDuration().isValid());
}
