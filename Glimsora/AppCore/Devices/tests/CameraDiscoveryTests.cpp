/*
 * Checks how CameraDiscovery::snapshot turns capture devices, an authorization status and a time
 * into a payload. The checks cover device order, which cameras are eligible, readable pixel
 * formats and format ids, rounded frame rates, and per-size resolution summaries. The helpers
 * build described external cameras from formats and frame-rate ranges, then snapshot them at one
 * fixed time so that generatedAt can be compared exactly. The last test instead runs discover() on
 * the machine, with one synthetic camera switched on through the environment.
 */
#include "Glimsora/AppCore/Devices/CameraDiscovery.hpp"
#include "Platform/Capture/SyntheticCameras.hpp"
#include "Platform/Capture/tests/DescribedCamera.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace glimsora;
using capture::DevicePosition;

namespace {

// Dereferences the parsed optional, so the literal must parse. The fraction of a second is given
// here so that the tests can show generatedAt drops it.
const foundation::Date snapshotTime = *foundation::parseISO8601("2026-03-01T09:30:05.7Z");

// A range from `slowest` to `fastest` frames per second, followed by frame durations in a
// nanosecond timescale: 1/fastest, then 1/slowest. For example, rates(7.5, 30) gives durations of
// 1/30 s and 1/7.5 s (about 0.133 s).
capture::FrameRateRange rates(double slowest, double fastest) {
    return {slowest, fastest, video::MediaTime::fromSeconds(1 / fastest, 1'000'000'000),
            video::MediaTime::fromSeconds(1 / slowest, 1'000'000'000)};
}

// Defaults to YUYV, which is why format ids such as "320x240-YUYV-0" appear in later expectations.
capture::DeviceFormat format(int width, int height, std::vector<capture::FrameRateRange> ranges,
                             video::OSType subType = capture::kMediaSubTypeYUYV) {
    return {width, height, subType, std::move(ranges)};
}

// Every camera built here is of type external, so a device's deviceType reads "external".
capture::CaptureDeviceRef camera(std::string id, std::string name,
                                 DevicePosition position = DevicePosition::unspecified,
                                 std::vector<capture::DeviceFormat> formats = {}) {
    return capture::testing::describedCamera(
        {std::move(id), std::move(name), position, capture::DeviceType::external, std::move(formats)});
}

// Snapshots are authorized unless a test asks otherwise.
CameraProbePayload snapshotOf(const std::vector<capture::CaptureDeviceRef>& devices,
                              capture::AuthorizationStatus status = capture::AuthorizationStatus::authorized) {
    return CameraDiscovery::snapshot(devices, status, snapshotTime);
}

std::vector<std::string> namesOf(const CameraProbePayload& payload) {
    std::vector<std::string> names;
    for (const auto& device : payload.devices) {
        names.push_back(device.name);
    }
    return names;
}

// The one device of a snapshot of one camera with these formats.
CameraDevice deviceWith(std::vector<capture::DeviceFormat> formats) {
    return snapshotOf({camera("cam", "Camera", DevicePosition::unspecified, std::move(formats))}).devices.at(0);
}

} // namespace

// Even with no devices, the payload carries the platform, the status and the time, with the time
// trimmed to whole seconds.
TEST(CameraDiscovery, AnEmptyMachineStillHasStatusAndTime) {
    const auto payload = snapshotOf({}, capture::AuthorizationStatus::denied);
    EXPECT_TRUE(payload.devices.empty());
    EXPECT_EQ(payload.platform, "linux");
    EXPECT_EQ(payload.authorizationStatus, CameraAuthorizationStatus::denied);
    EXPECT_EQ(payload.generatedAt, "2026-03-01T09:30:05Z");

    // An undecided authorization still lists the cameras.
    const auto undecided = snapshotOf({camera("a", "A")}, capture::AuthorizationStatus::notDetermined);
    EXPECT_EQ(undecided.authorizationStatus, CameraAuthorizationStatus::notDetermined);
    EXPECT_EQ(undecided.devices.size(), 1u);
}

TEST(CameraDiscovery, OurOwnVirtualCameraIsListedButNeverEligible) {
    struct Case {
        const char* id;
        const char* name;
        bool eligible;
    };
    // A name is refused only when it equals one of the app's own names as a whole, whatever its
    // case. "Glimsora Camera" merely contains the name, so it stays eligible. An id is refused
    // when it holds such a name anywhere, in any case, or names a loopback device.
    const Case cases[] = {
        {"platform:v4l2loopback-000-index0", "GLIMSORA", false},
        {"usb-1", "Pallavorn Camera", false},
        {"usb-2", "Glimsora Camera", true}, // names must match whole
        {"usb-3-glimsora", "Webcam", false},
        {"usb-4-PallavornCamera", "Webcam", false},
        {"usb-QUENNIVAL-5", "Webcam", false},
        {"usb-6", "Logitech Webcam", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snapshotOf({camera(c.id, c.name)}).devices.at(0).eligibleSource, c.eligible) << c.id;
    }
    // Not eligible sorts after every eligible camera, whatever the position and name.
    const auto payload =
        snapshotOf({camera("loop", "Glimsora", DevicePosition::front), camera("usb", "Zebra Camera")});
    EXPECT_EQ(namesOf(payload), (std::vector<std::string>{"Zebra Camera", "Glimsora"}));
}

TEST(CameraDiscovery, SortsByPositionThenNameIgnoringCase) {
    const auto payload = snapshotOf({camera("1", "b camera"), camera("2", "A camera"),
                                     camera("3", "z camera", DevicePosition::front),
                                     camera("4", "c camera", DevicePosition::back)});
    // Back comes before front, and front before unspecified. Within one position, names compare
    // without case, so "A camera" precedes "b camera" even though 'b' sorts before 'A' in ASCII.
    EXPECT_EQ(namesOf(payload), (std::vector<std::string>{"c camera", "z camera", "A camera", "b camera"}));
    EXPECT_EQ(payload.devices[0].position, "back");
    EXPECT_EQ(payload.devices[2].position, "unspecified");
    EXPECT_EQ(payload.devices[2].deviceType, "external");
}

TEST(CameraDiscovery, FormatsKeepTheirOrderWithReadablePixelFormats) {
    // Formats stay in input order. A pixel format reads as its four characters when readable, and
    // otherwise as the decimal value of the number. The id is width x height, pixel format, then
    // the format's index in the input.
    const auto device = deviceWith({format(1280, 720, {rates(1, 30)}, video::fourCC("420v")),
                                    format(640, 480, {}, 32), format(640, 480, {}, 0x4A50477F),
                                    format(320, 240, {rates(29.97, 29.97)}, capture::kMediaSubTypeMJPEG)});
    ASSERT_EQ(device.formats.size(), 4u);
    EXPECT_EQ(device.formats[0].pixelFormat, "420v");
    EXPECT_EQ(device.formats[0].id, "1280x720-420v-0");
    EXPECT_EQ(device.formats[1].pixelFormat, "32");
    EXPECT_EQ(device.formats[2].pixelFormat, std::to_string(0x4A50477Fu));
    EXPECT_EQ(device.formats[3].id, "320x240-MJPG-3");
    EXPECT_EQ(device.formats[3].frameRateRanges, (std::vector<FrameRateRange>{{29.97, 29.97}}));
}

TEST(CameraDiscovery, RatesAreRoundedAndOfferedPerSize) {
    struct Case {
        const char* name;
        std::vector<capture::DeviceFormat> formats;
        double maxFps;
        std::vector<double> options;
    };
    // A range offers its two ends plus the common rates that fall inside it. For example, 7.5–30
    // yields 7.5, 10, 15, 24, 25 and 30, while 1–30 also picks up 5. Rates round to hundredths. A
    // format with no ranges gives a maxFps of 0 and no options.
    const Case cases[] = {
        {"aRangeOffersItsEndsAndTheCommonRatesInside", {format(640, 480, {rates(7.5, 30)})}, 30,
         {7.5, 10, 15, 24, 25, 30}},
        {"aFixedOddRate", {format(640, 480, {rates(29.97, 29.97)})}, 29.97, {29.97}},
        {"roundedToHundredths", {format(640, 480, {rates(59.94005994, 59.94005994)})}, 59.94, {59.94}},
        {"noRanges", {format(640, 480, {})}, 0, {}},
        {"formatsOfOneSizeJoin",
         {format(640, 480, {rates(1, 30)}), format(640, 480, {rates(60, 60)}, capture::kMediaSubTypeMJPEG)},
         60,
         {1, 5, 10, 15, 24, 25, 30, 60}},
    };
    for (const Case& c : cases) {
        const auto device = deviceWith(c.formats);
        ASSERT_EQ(device.resolutions.size(), 1u) << c.name;
        EXPECT_EQ(device.resolutions[0].maxFps, c.maxFps) << c.name;
        EXPECT_EQ(device.resolutions[0].fpsOptions, c.options) << c.name;
    }
    // The same rounding to hundredths applies to the format's own ranges, not only to the
    // summaries.
    EXPECT_EQ(deviceWith({format(640, 480, {rates(59.94005994, 59.94005994)})}).formats[0].frameRateRanges[0].max,
              59.94);
}

TEST(CameraDiscovery, SummariesListLargerSizesFirstWithTheirFormatIds) {
    std::vector<capture::DeviceFormat> formats;
    // Eleven formats of 320x240. Indexes 4–6 are then replaced, which leaves eight at 320x240
    // (indexes 0–3 and 7–10).
    for (int i = 0; i < 11; ++i) {
        formats.push_back(format(320, 240, {rates(1, 30)}));
    }
    formats[4] = format(1280, 720, {rates(1, 60)});
    formats[5] = format(1920, 1080, {rates(1, 30)});
    formats[6] = format(720, 1280, {rates(1, 90)});
    const auto device = deviceWith(formats);

    // 1920x1080 has the largest area (2,073,600 pixels). 720x1280 and 1280x720 tie at 921,600, and
    // 720x1280 wins the tie with its top rate of 90 against 60.
    ASSERT_EQ(device.resolutions.size(), 4u);
    // Larger area first, whatever the rate; equal areas: the higher top rate first.
    EXPECT_EQ(device.resolutions[0].width, 1920);
    EXPECT_EQ(device.resolutions[1].width, 720);
    EXPECT_EQ(device.resolutions[2].width, 1280);
    EXPECT_EQ(device.resolutions[3].width, 320);
    // Ids by plain text: index 10 before index 2.
    const auto& ids = device.resolutions[3].formatIds;
    // The ids are sorted as text, so "…-10" lands before "…-2" because '1' sorts below '2'.
    ASSERT_EQ(ids.size(), 8u);
    EXPECT_EQ(ids[0], "320x240-YUYV-0");
    EXPECT_EQ(ids[1], "320x240-YUYV-1");
    EXPECT_EQ(ids[2], "320x240-YUYV-10");
    EXPECT_EQ(ids[3], "320x240-YUYV-2");
}

TEST(CameraDiscovery, DiscoversTheCamerasOfThisMachine) {
    // The variable is set only for the duration of discover() and cleared right after, so no other
    // test sees the synthetic camera.
    setenv(capture::syntheticCamerasVariable, "pattern:640x480@30", 1);
    const auto payload = CameraDiscovery::discover();
    unsetenv(capture::syntheticCamerasVariable);
    const auto synthetic = std::find_if(payload.devices.begin(), payload.devices.end(),
                                        [](const CameraDevice& d) { return d.id == "synthetic-0-pattern"; });
    ASSERT_NE(synthetic, payload.devices.end());
    EXPECT_TRUE(synthetic->eligibleSource);
    EXPECT_EQ(synthetic->formats.at(0).id, "640x480-YUYV-0");
    // A 640x480@30 pattern gives one YUYV format at index 0, with rate options 1 to 30.
    EXPECT_EQ(synthetic->resolutions.at(0).fpsOptions, (std::vector<double>{1, 5, 10, 15, 24, 25, 30}));
    EXPECT_EQ(payload.platform, "linux");
    EXPECT_FALSE(payload.generatedAt.empty());
}
