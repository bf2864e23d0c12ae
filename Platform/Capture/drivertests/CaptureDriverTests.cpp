// Capture against the kernel's own virtual camera driver, vivid. These run only inside the test
// virtual machine (scripts/vm-run), where vivid gives /dev/video0 (capture), /dev/video1
// (output) and two metadata nodes, and v4l2loopback gives an output-only node while nobody
// writes to it. No udev runs there, so there are no /dev/v4l/by-id links.
#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/DeviceDiscovery.hpp"
#include "Platform/Capture/tests/FrameRecorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace capture;
using capture::testing::Capture;
using namespace std::chrono_literals;

namespace {

constexpr int width = 640;
constexpr int height = 360;

std::vector<CaptureDeviceRef> cameras() {
    return DiscoverySession({DeviceType::builtInWideAngleCamera, DeviceType::external}, DevicePosition::unspecified)
        .devices();
}

CaptureDeviceRef vividCamera() {
    for (const auto& camera : cameras()) {
        if (camera->localizedName().find("vivid") != std::string::npos) {
            return camera;
        }
    }
    return nullptr;
}

std::optional<DeviceFormat> formatOf(const CaptureDevice& camera, video::OSType mediaSubType) {
    for (const auto& format : camera.formats()) {
        if (format.mediaSubType == mediaSubType && format.width == width && format.height == height) {
            return format;
        }
    }
    return std::nullopt;
}

// The mean of the blue, green and red bytes of a BGRA frame.
double meanLevel(video::PixelBuffer& buffer) {
    video::PixelBufferLock lock(buffer, video::LockFlags::readOnly);
    if (!lock.locked()) {
        return 0;
    }
    double sum = 0;
    for (int y = 0; y < buffer.height(); ++y) {
        const auto* row = lock.data<const std::uint8_t>() + y * buffer.bytesPerRow();
        for (int x = 0; x < buffer.width(); ++x) {
            sum += row[4 * x] + row[4 * x + 1] + row[4 * x + 2];
        }
    }
    return sum / (3.0 * buffer.width() * buffer.height());
}

} // namespace

TEST(VividDriver, DiscoveryListsOnlyTheCaptureNodeWithItsFormats) {
    const auto found = cameras();
    // Not vivid's output or metadata nodes, nor the loopback device's output node.
    ASSERT_EQ(found.size(), 1u);
    const auto& camera = *found.front();
    EXPECT_NE(camera.localizedName().find("vivid"), std::string::npos) << camera.localizedName();
    EXPECT_FALSE(camera.uniqueID().empty());
    EXPECT_TRUE(formatOf(camera, kMediaSubTypeYUYV).has_value());
    EXPECT_TRUE(formatOf(camera, kMediaSubTypeNV12).has_value());
    for (const auto& format : camera.formats()) {
        EXPECT_TRUE(isConvertibleMediaSubType(format.mediaSubType));
        EXPECT_FALSE(format.videoSupportedFrameRateRanges.empty());
    }
    // The same camera is listed under the same identifier every time.
    EXPECT_EQ(cameras().front()->uniqueID(), camera.uniqueID());
}

class VividStreaming : public ::testing::TestWithParam<video::OSType> {};

TEST_P(VividStreaming, DeliversBGRAFramesOfTheAskedSize) {
    auto camera = vividCamera();
    ASSERT_NE(camera, nullptr);
    const auto format = formatOf(*camera, GetParam());
    ASSERT_TRUE(format.has_value());
    camera->lockForConfiguration();
    camera->setActiveFormat(*format);
    camera->unlockForConfiguration();

    Capture capture(camera);
    capture.recorder->keepBuffers();
    capture.session.startRunning();
    // Generous: user code runs some twenty times slower inside the emulated machine.
    ASSERT_TRUE(capture.recorder->waitForFrames(3, 60s));
    capture.session.stopRunning();

    const auto frame = capture.recorder->frames().back();
    EXPECT_EQ(frame.width, width);
    EXPECT_EQ(frame.height, height);
    EXPECT_EQ(frame.pixelFormat, video::kPixelFormat32BGRA);
    // vivid draws colour bars: neither black nor a flat grey.
    EXPECT_GT(meanLevel(*frame.buffer), 40.0);
}

INSTANTIATE_TEST_SUITE_P(FromEachLayout, VividStreaming, ::testing::Values(kMediaSubTypeYUYV, kMediaSubTypeNV12),
                         [](const auto& info) { return video::fourCCText(info.param); });

TEST(VividDriver, ASecondOpenerIsToldTheCameraIsBusy) {
    auto camera = vividCamera();
    ASSERT_NE(camera, nullptr);
    Capture first(camera);
    first.session.startRunning();
    ASSERT_TRUE(first.recorder->waitForFrames(1, 60s));

    Capture second(vividCamera());
    try {
        second.session.startRunning();
        FAIL() << "the second session started while the first streams";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.code(), CaptureError::Code::deviceBusy) << error.what();
    }
    first.session.stopRunning();
}
