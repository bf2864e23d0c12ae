/*
 * Tests how cameras are recognized, chosen and listed. The first test checks that the virtual
 * camera knows itself by exact name, ignoring case, or by a marker in the identifier. The second
 * checks that choose picks the configured camera first, then a front one, then a name mentioning
 * front or FaceTime, then the first, and null when there are none. The last lists the cameras set
 * in the synthetic environment variable and picks one by identifier. The camera helper builds
 * devices that carry only an identifier, a name and a position.
 */
#include "GlimsoraCameraExtension/Provider/PallavornCameraDiscovery.hpp"

#include "Platform/Capture/SyntheticCameras.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pallavorn {
namespace {

capture::CaptureDeviceRef camera(const std::string& uniqueID, const std::string& name,
                                 capture::DevicePosition position = capture::DevicePosition::unspecified) {
    // Only these three fields are set, so the rules under test can look only at them.
    capture::CaptureDevice::Description description;
    description.uniqueID = uniqueID;
    description.localizedName = name;
    description.position = position;
    return std::make_shared<capture::CaptureDevice>(std::move(description), nullptr);
}

// Matching by name needs the whole name: GLIMSORA matches regardless of case, but Glimsora Webcam
// does not. An identifier can match on its own, whatever the name.
TEST(PallavornCameraDiscoveryTest, OurOwnCameraIsKnownByItsNameOrIdentifier) {
    const struct {
        const char* uniqueID;
        const char* name;
        bool own;
    } cases[] = {
        {"platform:v4l2loopback-000-index0", "Glimsora", true},
        {"usb-1", "GLIMSORA", true},
        {"usb-1", "Pallavorn Camera", true},
        {"usb-Glimsora-Cam", "Webcam", true},
        {"PallavornCamera.Device", "Webcam", true},
        {"quennival-1", "Webcam", true},
        {"usb-1", "Glimsora Webcam", false}, // the name is not exactly ours and the identifier is another
        {"usb-1", "Integrated Camera", false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(PallavornCameraDiscovery::isOwnVirtualCamera(*camera(testCase.uniqueID, testCase.name)), testCase.own)
            << testCase.uniqueID << " / " << testCase.name;
    }
}

TEST(PallavornCameraDiscoveryTest, TheChosenCameraWinsThenFrontThenANameThenTheFirst) {
    // Three cameras, each set up to meet just one rule: first in the list, a FaceTime name, and a
    // front position.
    const auto first = camera("usb-1", "USB Camera");
    const auto facetime = camera("usb-2", "FaceTime HD Camera");
    const auto front = camera("usb-3", "Integrated", capture::DevicePosition::front);
    const struct {
        const char* name;
        std::optional<std::string> cameraID;
        std::vector<capture::CaptureDeviceRef> devices;
        capture::CaptureDeviceRef expected;
    } cases[] = {
        {"the chosen camera", "usb-2", {first, facetime, front}, facetime},
        {"a chosen camera that is gone gives the front one", "usb-9", {first, facetime, front}, front},
        {"no choice gives the front one", std::nullopt, {first, facetime, front}, front},
        {"no front camera gives a name with front or facetime", std::nullopt, {first, facetime}, facetime},
        {"otherwise the first", std::nullopt, {first}, first},
        {"no camera at all", "usb-1", {}, nullptr},
    };
    // The result is compared by pointer, so the very device passed in must come back.
    for (const auto& testCase : cases) {
        EXPECT_EQ(PallavornCameraDiscovery::choose(testCase.cameraID, testCase.devices), testCase.expected)
            << testCase.name;
    }
}

TEST(PallavornCameraDiscoveryTest, TheSystemsCamerasAreListedAndChosen) {
    // Two synthetic cameras are set; the check asks for at least two, so the list may hold more
    // than these.
    setenv(capture::syntheticCamerasVariable, "pattern:640x480@30;pattern:320x240@15", 1);
    const auto devices = PallavornCameraDiscovery::devices();
    ASSERT_GE(devices.size(), 2u);
    // The last listed camera is chosen, which shows that preferredCamera honours the identifier
    // rather than returning the first.
    const auto chosen = PallavornCameraDiscovery::preferredCamera(devices.back()->uniqueID());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->uniqueID(), devices.back()->uniqueID());
    unsetenv(capture::syntheticCamerasVariable);
}

} // namespace
} // namespace pallavorn
