/*
 * Round-trips a one-device camera probe payload through JSON. It then checks that strict decoding
 * refuses an unknown status, a missing member, a fractional integer and a number written as text.
 */
#include "Glimsora/AppCore/Model/CameraRecords.hpp"
#include "Glimsora/AppCore/Model/JSONCoding.hpp"

#include <gtest/gtest.h>

using namespace glimsora;

namespace {

// The format's id is repeated in the resolution summary's formatIds, so the summary refers to the
// one format in the sample.
CameraProbePayload samplePayload() {
    const CameraFormat format{.id = "1280x720-YUYV-0", .width = 1280, .height = 720, .pixelFormat = "YUYV",
                              .frameRateRanges = {{.min = 7.5, .max = 30}}};
    const ResolutionSummary summary{.width = 1280, .height = 720, .maxFps = 30,
                                    .fpsOptions = {7.5, 10, 15, 24, 25, 30}, .formatIds = {"1280x720-YUYV-0"}};
    const CameraDevice device{.id = "usb-0000:00:14.0-1", .name = "Webcam", .position = "front",
                              .deviceType = "external", .eligibleSource = true, .formats = {format},
                              .resolutions = {summary}};
    return CameraProbePayload{.platform = "linux", .authorizationStatus = CameraAuthorizationStatus::notDetermined,
                              .generatedAt = "2026-03-01T09:30:05Z", .devices = {device}};
}

} // namespace

TEST(CameraRecords, RoundTripThroughJSON) {
    const auto payload = samplePayload();
    // Dumping and parsing sends every number through text, as reading a file would, before the
    // payloads are compared.
    const auto json = nlohmann::json::parse(toJSON(payload).dump());
    // The status enumeration is written as its raw value.
    EXPECT_EQ(json.at("authorizationStatus"), "notDetermined");
    EXPECT_EQ(json.at("devices").at(0).at("formats").at(0).at("width"), 1280);
    EXPECT_EQ(cameraProbePayloadFromJSON(json), payload);
}

TEST(CameraRecords, DecodingRequiresEveryKeyAndAKnownStatus) {
    // Each case starts from a fresh valid payload and makes one edit, so the expected throw is due
    // to that edit alone.
    auto unknownStatus = toJSON(samplePayload());
    unknownStatus["authorizationStatus"] = "granted";
    EXPECT_THROW(cameraProbePayloadFromJSON(unknownStatus), DecodingError);

    auto noEligibility = toJSON(samplePayload());
    noEligibility["devices"][0].erase("eligibleSource");
    EXPECT_THROW(cameraProbePayloadFromJSON(noEligibility), DecodingError);

    auto fractionalWidth = toJSON(samplePayload());
    // A fractional number is refused where an integer is expected.
    fractionalWidth["devices"][0]["formats"][0]["width"] = 1280.5;
    EXPECT_THROW(cameraProbePayloadFromJSON(fractionalWidth), DecodingError);

    auto textOption = toJSON(samplePayload());
    // Frame rates must be JSON numbers; text that spells one is refused.
    textOption["devices"][0]["resolutions"][0]["fpsOptions"][0] = "30";
    EXPECT_THROW(cameraProbePayloadFromJSON(textOption), DecodingError);
}
