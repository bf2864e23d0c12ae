#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/DeviceDiscovery.hpp"
#include "Platform/Capture/SyntheticCameras.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace capture;
using Kind = SyntheticCameraEntry::Kind;

TEST(SyntheticCameras, ParsesEntriesAndSkipsBadOnes) {
    const auto entries = parseSyntheticCameras(
        " pattern:1280x720@30 ; photo:640x480@15:/tmp/a:b.jpg;;pattern:640x480;photo:640x480@15;"
        "pattern:640x480@15:/tmp/x.jpg;movie:640x480@30;pattern:1x480@30;pattern:640x480@0;pattern:64x48@241;"
        "pattern:640x480@30x;pattern:640x480,@30;pattern:640x480,32x@30;photo:640x480,320x240@30:/tmp/c.jpg");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (SyntheticCameraEntry{Kind::pattern, 1280, 720, 30, {}, {}}));
    // Everything after the rate is the path, colons included.
    EXPECT_EQ(entries[1], (SyntheticCameraEntry{Kind::photo, 640, 480, 15, "/tmp/a:b.jpg", {}}));
    EXPECT_EQ(entries[2], (SyntheticCameraEntry{Kind::photo, 640, 480, 30, "/tmp/c.jpg", {{320, 240}}}));
    EXPECT_TRUE(parseSyntheticCameras("").empty());
}

TEST(SyntheticCameras, OfferOneFormatOfTheirSizeFromOneFrameASecond) {
    const auto camera = makeSyntheticCamera({Kind::pattern, 320, 240, 25, {}, {}}, 2);
    EXPECT_EQ(camera->uniqueID(), "synthetic-2-pattern");
    EXPECT_EQ(camera->localizedName(), "Synthetic pattern camera 3");
    EXPECT_EQ(camera->position(), DevicePosition::unspecified);
    EXPECT_EQ(camera->deviceType(), DeviceType::external);
    ASSERT_EQ(camera->formats().size(), 1u);
    const DeviceFormat& format = camera->formats().front();
    EXPECT_EQ(format.width, 320);
    EXPECT_EQ(format.height, 240);
    EXPECT_EQ(format.mediaSubType, kMediaSubTypeYUYV);
    ASSERT_EQ(format.videoSupportedFrameRateRanges.size(), 1u);
    EXPECT_EQ(format.videoSupportedFrameRateRanges[0].minFrameRate, 1);
    EXPECT_EQ(format.videoSupportedFrameRateRanges[0].maxFrameRate, 25);

    const auto photo = makeSyntheticCamera({Kind::photo, 320, 240, 25, "/nonexistent.jpg", {{160, 120}}}, 0);
    ASSERT_EQ(photo->formats().size(), 2u);
    EXPECT_EQ(photo->formats().front().mediaSubType, kMediaSubTypeBGRA);
    EXPECT_EQ(photo->formats().back().width, 160);
    EXPECT_EQ(photo->formats().back().height, 120);
    EXPECT_THROW(photo->lockForConfiguration(), CaptureError);
}

TEST(SyntheticCameras, AreListedOnlyWhenTheEnvironmentAsksForThem) {
    unsetenv(syntheticCamerasVariable);
    const auto countSynthetic = [] {
        const DiscoverySession session({DeviceType::builtInWideAngleCamera, DeviceType::external},
                                       DevicePosition::unspecified);
        return std::count_if(session.devices().begin(), session.devices().end(),
                             [](const CaptureDeviceRef& device) { return device->uniqueID().starts_with("synthetic-"); });
    };
    EXPECT_EQ(countSynthetic(), 0);

    const std::string value = "pattern:320x240@30;photo:320x240@30:" + graphics::graceHopperPhotoPath.string();
    setenv(syntheticCamerasVariable, value.c_str(), 1);
    EXPECT_EQ(countSynthetic(), 2);
    EXPECT_TRUE(DiscoverySession({DeviceType::builtInWideAngleCamera}, DevicePosition::unspecified).devices().empty());
    EXPECT_TRUE(DiscoverySession({DeviceType::external}, DevicePosition::front).devices().empty());
    ASSERT_NE(defaultDevice(), nullptr);
    unsetenv(syntheticCamerasVariable);
}
